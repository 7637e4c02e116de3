#!/usr/bin/env bash
# What the door leaves on the sysop's terminal, on a terminal that switches
# to a screen of its own for the door and on one that does not (the Linux
# console; a multiplexer with that switch off, under its own description
# and under the Linux console's): the last screen once, the wrapper's next
# line right below its last row, and a fatal report with the status bar up
# still there, right above that line, with the bar gone.
source "$(dirname "$0")/lib.sh" "$1"

SAMPLE=$(dirname "$0")/../../scripts/make-sample-system
VEXOHOST=$(dirname "$VEXO_BIN")/vexohost

# The row of the screen holding TEXT (the first), or nothing.
row_of() { grep -n -m1 -F -- "$1" <<<"$2" | cut -d: -f1; }
count_of() { grep -c -F -- "$1" <<<"$2" || true; }

# run_case NAME ALTERNATE TERM WHAT: WHAT is "usage" or "fatal".
run_case() {
    local name=$1 alt=$2 term=$3 what=$4 shown envs=() args=()
    tmux_ kill-server 2>/dev/null || true
    rm -rf "$E2E_DIR/work" "$E2E_DIR/go" "$E2E_DIR/exit" "$E2E_DIR/pid" "$E2E_DIR"/stty.*
    mkdir -p "$E2E_DIR/work"
    [ -n "$term" ] && envs+=("TERM=$term")
    if [ "$what" = fatal ]; then
        # The sample system draws the status bar; no Macro.lst is beside
        # the program, which stops with run-time error 2.
        bash "$SAMPLE" "$VEXOHOST" "$E2E_DIR/work" >/dev/null
        envs+=("RA=$E2E_DIR/work")
        args=(/B0 /P0 /N1)
    else
        args=(/B2400)
    fi
    E2E_ALTERNATE_SCREEN=$alt start_door "${envs[@]}" -- "${args[@]}"
    wait_for_exit
    wait_for_text "DOOR-ENDED"
    expect_terminal_restored
    shown=$(screen)
    local ended last
    ended=$(row_of "DOOR-ENDED" "$shown")
    if [ "$what" = usage ]; then
        [ "$(count_of "Usage: vexochat" "$shown")" = 1 ] || fail "$name: the usage screen is not shown exactly once"
        [ "$(row_of "Usage: vexochat" "$shown")" -le 2 ] || fail "$name: the usage screen does not start at the top"
        # The reason is the last line, below the screen's own.
        [ "$(row_of "No /P<port> given" "$shown")" -gt "$(row_of "/R         page mode" "$shown")" ] ||
            fail "$name: no reason below the usage screen"
        last=$(row_of "No /P<port> given" "$shown")
    else
        [ "$DOOR_RC" = 2 ] || fail "$name: exit code $DOOR_RC, not 2"
        [ "$(count_of "Runtime error 2" "$shown")" = 1 ] || fail "$name: \"Runtime error 2\" is not on the screen once"
        # The file and the reason on the line below the report.
        [ "$(row_of "Macro.lst: No such file or directory" "$shown")" = $(( $(row_of "Runtime error 2" "$shown") + 1 )) ] ||
            fail "$name: the missing file is not named below the report"
        last=$(row_of "Macro.lst: No such file or directory" "$shown")
        grep -qF "T:" <<<"$shown" && fail "$name: the status bar stayed"
    fi
    [ -n "$last" ] && [ "$ended" = $((last + 1)) ] ||
        fail "$name: the wrapper's line is on row $ended, not right below the last screen's last row ($last)"
    echo "ok: $name"
}

run_case "own screen: usage" on "" usage
run_case "own screen: fatal report" on "" fatal
run_case "no own screen: usage" off "" usage
run_case "no own screen: fatal report" off "" fatal
run_case "Linux console description: usage" off linux usage
run_case "Linux console description: fatal report" off linux fatal
