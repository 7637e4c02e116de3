#!/usr/bin/env bash
# Asked to end (SIGTERM) while it waits for a caller, the door ends through
# its fatal message with exit code 0; the terminal is as it was found and
# the last screen stays readable.
source "$(dirname "$0")/lib.sh" "$1"

start_door "VEXOCHAT_LINK=listen:127.0.0.1:0" -- /B2400 /P1
wait_for_text "Waiting for a caller on 127.0.0.1:"
[ "$(alternate_on)" = 1 ] || fail "the door's screen is not up"

kill -TERM "$(door_pid)"
wait_for_exit
[ "$DOOR_RC" = 0 ] || fail "exit code $DOOR_RC"
wait_for_text "DOOR-ENDED"
expect_terminal_restored
shown=$(screen)
grep -qF "Waiting for a caller on 127.0.0.1:" <<<"$shown" || fail "the last screen did not stay on the terminal"
grep -qF "■ Error initing fossil" <<<"$shown" || fail "the fatal message did not stay on the terminal"
echo "ok"
