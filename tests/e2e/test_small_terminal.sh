#!/usr/bin/env bash
# A terminal smaller than 80 x 25 gets a one-line notice instead of a
# clipped screen; grown to 80 x 25 while the door waits, it gets the local
# screen at once.
source "$(dirname "$0")/lib.sh" "$1"

port=$(free_port)
# The failed line keeps the door waiting about 1.5 s with its message shown.
start_door 70x20 "VEXOCHAT_LINK=tcp:127.0.0.1:$port" -- /B2400 /P1
wait_for_text "needs 80 x 25" 5
screen | grep -qF "Error initing fossil" && fail "the local screen was drawn clipped"

resize_window 80x25
wait_for_text "■ Error initing fossil" 5
door_ended && fail "the door had already ended when the screen was drawn"
[ "$(alternate_on)" = 1 ] || fail "the message is not on the door's own screen"
screen | grep -qF "needs 80 x 25" && fail "the notice stayed after the terminal grew"

wait_for_exit 10
[ "$DOOR_RC" = 0 ] || fail "exit code $DOOR_RC"
wait_for_text "DOOR-ENDED"
expect_terminal_restored
echo "ok"
