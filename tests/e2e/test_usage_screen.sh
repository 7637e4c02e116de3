#!/usr/bin/env bash
# Without a port the door shows its usage screen with the reason below it
# and ends with exit code 2 (a start that failed); the screen stays
# readable on the terminal and the terminal is as it was.
source "$(dirname "$0")/lib.sh" "$1"

start_door -- /B2400
wait_for_exit
[ "$DOOR_RC" = 2 ] || fail "exit code $DOOR_RC"
wait_for_text "DOOR-ENDED"
expect_terminal_restored

shown=$(screen)
first=$(head -n 1 <<<"$shown")
[ -n "${first// /}" ] || fail "the first row is empty: the usage screen does not start at the top"
grep -qF "Usage: vexochat /B<speed> /P<port>" <<<"$shown" || fail "no usage line"
grep -qF "/P<port>" <<<"$shown" || fail "the port switch is not explained"
grep -qF "vexochat /D<DOOR32.SYS, DOOR.SYS" <<<"$shown" || fail "the usage screen does not list /D"
grep -qF "No /P<port> given" <<<"$shown" || fail "no reason below the usage screen"
# The usage screen's text, its empty lines included, comes before the
# wrapper's own line.
rows=$(grep -n -m1 'DOOR-ENDED' <<<"$shown" | cut -d: -f1)
[ "$rows" -ge 15 ] || fail "only $((rows - 1)) rows before the end"
# Its colours are kept: the text starts on an explicitly black background.
screen_with_colours | head -n 1 | grep -qF $'\e[40m' || fail "the last screen lost its colours"
echo "ok"
