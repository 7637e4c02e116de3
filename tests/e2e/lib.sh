# Helpers for the end-to-end tests. Source with the path of the vexochat
# binary as the first argument:  source "$(dirname "$0")/lib.sh" "$1"
#
# The door runs in a detached tmux session of exactly 80 x 25 on a private
# server, through a wrapper that records the terminal's modes before and
# after, the exit code and the run time, and then keeps the pane open so the
# screen the door left behind can still be read. Every wait has a deadline:
# a bound on a hang, long enough for a loaded two-core machine.
set -euo pipefail

VEXO_BIN=$(readlink -f "${1:?usage: $0 path/to/vexochat}")
[ -x "$VEXO_BIN" ] || { echo "no binary at $VEXO_BIN" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

# tmux and the door draw UTF-8 only in a UTF-8 locale.
export LC_ALL=C.UTF-8
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vexo-e2e.XXXXXX")
E2E_SOCKET="vexo-test-$$"
DOOR_RC=""
DOOR_MS=""
E2E_DEADLINE_S=30

tmux_() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

e2e_cleanup() {
    tmux_ kill-server 2>/dev/null || true
    rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

# Seconds since the epoch with fractions, for deadlines.
now() { date +%s.%N; }
before_deadline() { awk -v n="$(now)" -v d="$1" 'BEGIN { exit !(n < d) }'; }
deadline_in() { awk -v n="$(now)" -v s="$1" 'BEGIN { printf "%.3f", n + s }'; }

screen() { tmux_ capture-pane -p -t door; }
screen_with_colours() { tmux_ capture-pane -p -e -t door; }
alternate_on() { tmux_ display-message -p -t door '#{alternate_on}'; }
door_ended() { [ -f "$E2E_DIR/exit" ]; }

fail() {
    echo "FAIL: $*" >&2
    echo "--- the screen:" >&2
    screen >&2 || true
    exit 1
}

# start_door [WIDTHxHEIGHT] [NAME=value ...] -- [door arguments ...]
# Starts the door with the environment additions and arguments.
start_door() {
    local size=80x25
    if [[ "${1:-}" =~ ^[0-9]+x[0-9]+$ ]]; then size=$1; shift; fi
    local envs=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do envs+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    mkdir -p "$E2E_DIR/work"
    local cmd
    cmd=$(printf '%q ' env "${envs[@]}" "$VEXO_BIN" "$@")
    cat >"$E2E_DIR/run.sh" <<WRAP
#!/bin/bash
# Starts only once the test has checked the window.
for i in \$(seq 1 $((E2E_DEADLINE_S * 100))); do [ -f "$E2E_DIR/go" ] && break; sleep 0.01; done
cd "$E2E_DIR/work"
stty -g >"$E2E_DIR/stty.before"
start=\$(date +%s%N)
$cmd &
echo \$! >"$E2E_DIR/pid"
wait \$!
rc=\$?
end=\$(date +%s%N)
stty -g >"$E2E_DIR/stty.after"
echo "\$rc \$(( (end - start) / 1000000 ))" >"$E2E_DIR/exit.tmp"
mv "$E2E_DIR/exit.tmp" "$E2E_DIR/exit"
printf 'DOOR-ENDED\n'
exec sleep 600
WRAP
    tmux_ new-session -d -x "${size%x*}" -y "${size#*x}" -s door "bash $E2E_DIR/run.sh"
    tmux_ set-option -g status off
    # E2E_ALTERNATE_SCREEN=off: the pane's terminal has no screen of its own
    # for full-screen programs, as the Linux console has none.
    tmux_ set-option -g alternate-screen "${E2E_ALTERNATE_SCREEN:-on}"
    tmux_ set-option -g window-size manual 2>/dev/null || true
    local got
    got=$(tmux_ display-message -p -t door '#{window_width}x#{window_height}')
    [ "$got" = "$size" ] || fail "the window is $got, not $size"
    touch "$E2E_DIR/go"
}

door_pid() { cat "$E2E_DIR/pid"; }

resize_window() { tmux_ resize-window -t door -x "${1%x*}" -y "${1#*x}"; }

# wait_for_text TEXT [SECONDS]: until the screen shows TEXT.
wait_for_text() {
    local text=$1 deadline
    deadline=$(deadline_in "${2:-$E2E_DEADLINE_S}")
    while before_deadline "$deadline"; do
        screen | grep -qF -- "$text" && return 0
        sleep 0.05
    done
    fail "the screen never showed: $text"
}

# wait_for_exit [SECONDS]: until the door has ended; sets DOOR_RC and DOOR_MS.
wait_for_exit() {
    local deadline
    deadline=$(deadline_in "${1:-$E2E_DEADLINE_S}")
    while before_deadline "$deadline"; do
        if door_ended; then
            read -r DOOR_RC DOOR_MS <"$E2E_DIR/exit"
            return 0
        fi
        sleep 0.05
    done
    fail "the door did not end"
}

# The terminal is as the door found it: same modes, normal screen.
expect_terminal_restored() {
    cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" ||
        fail "terminal modes changed: $(cat "$E2E_DIR/stty.before") -> $(cat "$E2E_DIR/stty.after")"
    [ "$(alternate_on)" = 0 ] || fail "the terminal was left on the alternate screen"
}

# A local TCP port where nothing listens.
free_port() {
    local p
    for _ in $(seq 1 50); do
        p=$(( 20000 + RANDOM % 40000 ))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return 0
        fi
    done
    fail "no free port found"
}
