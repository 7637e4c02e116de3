#!/usr/bin/env bash
# A minute of the soak (bench/soak.mjs) on six nodes of one host directory:
# chat on both sides, online messages between the nodes, a door killed and
# started again every fifteen seconds; no message lost or shown twice, no
# door that ends by itself, no descriptors or memory gained.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec node "$here/../../bench/soak.mjs" "$1" --nodes 6 --minutes 1 --kill-every 15 --seed 4242
