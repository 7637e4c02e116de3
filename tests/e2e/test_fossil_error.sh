#!/usr/bin/env bash
# A line that cannot be opened is a driver that does not answer: the local
# screen shows the fatal message and the reason for about a second and a
# half, the door ends with exit code 1 (the start failed) and the message
# stays on the terminal.
source "$(dirname "$0")/lib.sh" "$1"

port=$(free_port)
start_door "VEXOCHAT_LINK=tcp:127.0.0.1:$port" -- /B2400 /P1
wait_for_text "■ Error initing fossil"
door_ended && fail "the door had already ended when its message appeared"
[ "$(alternate_on)" = 1 ] || fail "the message is not on the door's own screen"

wait_for_exit
[ "$DOOR_RC" = 1 ] || fail "exit code $DOOR_RC"
# The upper bound leaves room for a loaded machine.
[ "$DOOR_MS" -ge 1200 ] && [ "$DOOR_MS" -le 10000 ] || fail "the door ran ${DOOR_MS} ms, not about 1.5 s"
wait_for_text "DOOR-ENDED"
expect_terminal_restored
screen | grep -qF "■ Error initing fossil" || fail "the message did not stay on the terminal"
screen | grep -qF "The line to the caller (port 1) cannot be opened" || fail "no reason below the message"
echo "ok (${DOOR_MS} ms)"
