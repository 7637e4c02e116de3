#!/usr/bin/env bash
# A start that fails says so: a non-zero exit code (2 for a command line
# that lacks the speed or the port, 1 for the host's files, the error's
# number for a run-time error), the kit's own message, and the file and the
# reason on a line of their own, on the sysop's terminal or, where that is
# the caller's line, in the event log.
source "$(dirname "$0")/lib.sh" "$1"

: "${XDG_STATE_HOME:?run through isolated.sh: the event log goes to the state directory}"
LOG="$XDG_STATE_HOME/vexochat/vexochat.log"

# run_row NAME RC WHERE TEXT... -- ARGS: WHERE is "screen" or "log"; the
# door runs in $E2E_DIR/work, which the row has filled.
run_row() {
    local name=$1 rc=$2 where=$3 shown
    shift 3
    local texts=()
    while [ "$1" != "--" ]; do texts+=("$1"); shift; done
    shift
    tmux_ kill-server 2>/dev/null || true
    rm -f "$E2E_DIR/go" "$E2E_DIR/exit" "$E2E_DIR/pid" "$LOG"
    start_door -- "$@"
    wait_for_exit
    wait_for_text "DOOR-ENDED"
    [ "$DOOR_RC" = "$rc" ] || fail "$name: exit code $DOOR_RC, not $rc"
    # A message longer than a row goes on in the next one: rows are joined.
    if [ "$where" = screen ]; then shown=$(screen | tr -d "\n"); else shown=$(iconv -f CP437 -t UTF-8 "$LOG" 2>/dev/null || true); fi  # the log is code page 437
    for t in "${texts[@]}"; do
        grep -qF -- "$t" <<<"$shown" || fail "$name: the $where lacks \"$t\": $shown"
    done
    echo "ok: $name"
}

work=$E2E_DIR/work
mkdir -p "$work"
door32() { printf '%s\n' "$1" -1 115200 "Test Host" 7 "$2" "$3" 30 546 1 1 >"$work/door32.sys"; }

run_row "/B38400 alone" 2 screen "Usage: vexochat" "No /P<port> given" -- /B38400
run_row "/D naming nothing" 2 screen "Usage: vexochat" \
    "/D names no drop file the door can read: /nonexistent: No such file or directory" -- /D/nonexistent
run_row "no EXITINFO.BBS and no drop file" 1 screen "■ Error EXITINFO.BBS not found, ARE U STUPID ?!" \
    "$work/EXITINFO.BBS: No such file or directory; no drop file" "$work/DOOR32.SYS" -- /B0 /P0
door32 0 "" ""
run_row "a local DOOR32.SYS with no caller" 1 screen "■ Error DOOR32.SYS holds no caller, halting!" \
    "$work/door32.sys: no name in line 6 or 7" -- /N1
# An endless file: read only as far as the bound, no caller in it. The
# settings are read first, so the event log has the message too.
rm -f "$work/door32.sys"
run_row "/D/dev/zero on the screen" 1 screen "■ Error DOOR32.SYS holds no caller, halting!" \
    "/dev/zero: no name in line 6 or 7" -- /D/dev/zero /L
run_row "/D/dev/zero in the event log" 1 log "■ Error DOOR32.SYS holds no caller, halting!" \
    "/dev/zero: no name in line 6 or 7" -- /D/dev/zero /L
door32 0 "Jan Jansen" jj
run_row "no Macro.lst" 2 screen "Runtime error 2" "$(dirname "$VEXO_BIN")/Macro.lst: No such file or directory" -- /N1
