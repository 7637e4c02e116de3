#!/usr/bin/env bash
# Runs one end-to-end test with a runtime and a state directory of its own,
# where the doors it starts put their console sockets, event logs and node
# files by default: tests that run at once, from this tree or another,
# never meet in the user's /tmp/vexochat-<uid> or ~/.local/state/vexochat.
# Usage: isolated.sh COMMAND [ARGS...]
set -euo pipefail
scratch=$(mktemp -d /tmp/vexo-e2e-home.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/run" "$scratch/state"
export XDG_RUNTIME_DIR="$scratch/run" XDG_STATE_HOME="$scratch/state"
"$@"
