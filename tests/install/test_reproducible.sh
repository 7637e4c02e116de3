#!/usr/bin/env bash
# Two builds of one commit give the same packages, byte for byte: those of
# BUILD_DIR against those of a second build made now, from a copy of the
# sources in another directory, into a build directory laid out otherwise,
# under another umask, time zone and locale.
#
#   tests/install/test_reproducible.sh BUILD_DIR   (a configured build)
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
build=$(cd "${1:?usage: tests/install/test_reproducible.sh BUILD_DIR}" && pwd)
for cmd in dpkg-deb git tar; do
    command -v "$cmd" >/dev/null || { echo "test_reproducible: $cmd is missing; skipped"; exit 0; }
done
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "test_reproducible: not a git checkout; skipped"; exit 0; }
jobs=$(nproc 2>/dev/null || echo 2)

work=$(mktemp -d "${TMPDIR:-/tmp}/vexo-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

packages() { grep '\.deb$' "$1"; }

cmake --build "$build" --target deb -j"$jobs" >"$work/first.log" 2>&1 ||
    { tail -30 "$work/first.log" >&2; echo "FAIL: the first build failed" >&2; exit 1; }
mapfile -t first < <(packages "$work/first.log")

# The checkout's files as they are (the tracked ones and new ones not
# ignored), without its build directories; the commit's date comes from
# the same repository.
copy=$work/somewhere/else/entirely/vexochat
mkdir -p "$copy"
git -C "$src" ls-files -z --cached --others --exclude-standard |
    (cd "$src" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$copy"
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# The same settings as the first build; a cross build's toolchain file is
# the copy's own.
settings=(-DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" -DBUILD_TESTING=OFF -DVEXO_HARDEN="$(cache VEXO_HARDEN)")
toolchain=$(cache CMAKE_TOOLCHAIN_FILE)
[ -n "$toolchain" ] && settings+=(-DCMAKE_TOOLCHAIN_FILE="$copy/${toolchain#"$src"/}")
(
    umask 077
    export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
    GIT_DIR=$(git -C "$src" rev-parse --absolute-git-dir)
    export GIT_DIR
    cmake -S "$copy" -B "$work/b" "${settings[@]}" >/dev/null
    cmake --build "$work/b" --target deb -j"$jobs"
) >"$work/second.log" 2>&1 || { tail -30 "$work/second.log" >&2; echo "FAIL: the second build failed" >&2; exit 1; }
mapfile -t second < <(packages "$work/second.log")

failures=0
for i in "${!first[@]}"; do
    a=${first[$i]}
    b=${second[$i]:-}
    name=$(basename "$a")
    if [ "$(basename "$b")" != "$name" ]; then
        echo "FAIL: the second build made $(basename "$b") for $name" >&2
        failures=$((failures + 1))
    elif cmp -s "$a" "$b"; then
        echo "   $name: the same $(stat -c %s "$a") bytes"
    else
        echo "FAIL: $name differs between the builds" >&2
        mkdir -p "$work/x/a" "$work/x/b"
        dpkg-deb -R "$a" "$work/x/a"
        dpkg-deb -R "$b" "$work/x/b"
        diff -rq "$work/x/a" "$work/x/b" | sed "s|$work/x/||g" >&2 || true
        rm -rf "$work/x"
        failures=$((failures + 1))
    fi
done
if [ "$failures" = 0 ]; then
    echo "1 passed, 0 failed"
else
    echo "0 passed, 1 failed"
    exit 1
fi
