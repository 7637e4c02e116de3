#!/usr/bin/env bash
# A terminal smaller than 80 x 25 gets a one-line notice instead of a
# clipped screen; grown to 80 x 25 while the door waits, it gets the local
# screen at once.
source "$(dirname "$0")/lib.sh" "$1"

port=$(free_port)
# The failed line keeps the door waiting about 1.5 s with its message shown:
# the window grows as soon as the notice is seen.
start_door 70x20 "VEXOCHAT_LINK=tcp:127.0.0.1:$port" -- /B2400 /P1
wait_for_text "needs 80 x 25"
screen | grep -qF "Error initing fossil" && fail "the local screen was drawn clipped"
resize_window 80x25

# The local screen, drawn while the door still runs on its own screen.
deadline=$(deadline_in "$E2E_DEADLINE_S")
while :; do
    before_deadline "$deadline" || fail "the local screen was never drawn"
    shown=$(screen)
    up=$(alternate_on)
    if grep -qF "■ Error initing fossil" <<<"$shown" && [ "$up" = 1 ]; then break; fi
    door_ended && fail "the door ended before the grown terminal got its screen"
    sleep 0.02
done
grep -qF "needs 80 x 25" <<<"$shown" && fail "the notice stayed after the terminal grew"

wait_for_exit
[ "$DOOR_RC" = 1 ] || fail "exit code $DOOR_RC"
wait_for_text "DOOR-ENDED"
expect_terminal_restored
echo "ok"
