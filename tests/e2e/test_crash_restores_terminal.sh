#!/usr/bin/env bash
# A door that dies of a fault still gives the terminal back: its modes as
# they were, the normal screen, and the signal's own exit status.
source "$(dirname "$0")/lib.sh" "$1"

start_door "VEXOCHAT_LINK=listen:127.0.0.1:0" -- /B2400 /P1
wait_for_text "Waiting for a caller on 127.0.0.1:"
[ "$(alternate_on)" = 1 ] || fail "the door's screen is not up"

kill -SEGV "$(door_pid)"
wait_for_exit
[ "$DOOR_RC" = $((128 + 11)) ] || fail "exit status $DOOR_RC, not death by SIGSEGV"
wait_for_text "DOOR-ENDED"
expect_terminal_restored
echo "ok"
