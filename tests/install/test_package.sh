#!/usr/bin/env bash
# The Debian packages of one build, looked at as a distribution's packager
# would: lintian finds no error or warning, hardening-check finds the
# hardening flags in every program, the programs are stripped and their
# symbols are in vexochat-dbgsym under their build ids, no path of the
# building machine is left in either package, and the conffile holds every
# key the door reads, commented out.
#
#   tests/install/test_package.sh BUILD_DIR     (a configured build; the deb
#                                                target is built in it)
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
build=$(cd "${1:?usage: tests/install/test_package.sh BUILD_DIR}" && pwd)
for cmd in dpkg-deb dpkg-shlibdeps lintian hardening-check readelf; do
    command -v "$cmd" >/dev/null || { echo "test_package: $cmd is missing (scripts/install-deps brings it); skipped"; exit 0; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vexo-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --build "$build" --target deb -j"$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log" >&2; echo "FAIL: the packages were not built" >&2; exit 1; }
mapfile -t debs < <(grep '\.deb$' "$work/build.log")
[ ${#debs[@]} = 2 ] || { echo "FAIL: expected two packages, got: ${debs[*]}" >&2; exit 1; }
main=${debs[0]}
dbgsym=${debs[1]}
echo "   $(basename "$main") $(basename "$dbgsym")"

echo "== lintian"
if ! lintian --fail-on error,warning "$main" "$dbgsym" >"$work/lintian" 2>&1; then
    cat "$work/lintian" >&2
    fail "lintian found errors or warnings"
fi
grep -v "running with root privileges" "$work/lintian" | sed 's/^/   /' || true

dpkg-deb -x "$main" "$work/main"
dpkg-deb -x "$dbgsym" "$work/dbgsym"

echo "== the programs: hardened, stripped, their symbols in the dbgsym package"
ids=()
for f in "$work"/main/usr/bin/*; do
    name=$(basename "$f")
    # The system's own start files carry no control-flow marks, so no
    # program linked here can have them; vexohost's only fortifiable calls
    # (memcpy, memmove, memset) copy sizes known only at run time.
    skip=(--nocfprotection)
    [ "$name" = vexohost ] && skip+=(--nofortify)
    hardening-check "${skip[@]}" "$f" >"$work/hardening" 2>&1 || { cat "$work/hardening" >&2; fail "$name is not hardened"; }
    sections=$(readelf -S -W "$f")
    grep -q ' \.symtab ' <<<"$sections" && fail "$name keeps its symbol table"
    grep -q ' \.debug_' <<<"$sections" && fail "$name keeps debug sections"
    grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$name has no link to its debug file"
    id=$(readelf -n "$f" | awk '/Build ID:/ {print $3}')
    debug=$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    if [ ! -f "$debug" ]; then
        fail "no debug file for $name (build id $id)"
    else
        readelf -S -W "$debug" 2>/dev/null | grep -q ' \.debug_info ' || fail "the debug file of $name has no .debug_info"
        [ "$(readelf -n "$debug" 2>/dev/null | awk '/Build ID:/ {print $3}')" = "$id" ] || fail "the debug file of $name is another build's"
    fi
    ids+=("$id")
    echo "   $name: $(grep -c ': yes' "$work/hardening") hardening checks yes, stripped, symbols under $id"
done
listed=$(dpkg-deb -f "$dbgsym" Build-Ids)
for id in "${ids[@]}"; do
    grep -qw "$id" <<<"$listed" || fail "Build-Ids does not list $id"
done

echo "== no path of this machine in the packages"
# The debug sections are compressed: look into them uncompressed, with the
# build's own objcopy (a cross build's knows its target).
objcopy=$(sed -n 's/^CMAKE_OBJCOPY:FILEPATH=//p' "$build/CMakeCache.txt")
find "$work/dbgsym" -name '*.debug' -exec "${objcopy:-objcopy}" --decompress-debug-sections {} \; ||
    fail "the debug files could not be decompressed"
for path in "$src" "$build"; do
    left=$(grep -rlaF "$path" "$work/main" "$work/dbgsym" || true)
    [ -z "$left" ] || fail "$path is written in: ${left//$work\//}"
done

echo "== the conffile"
[ "$(dpkg-deb -I "$main" conffiles)" = /etc/vexochat/vexochat.ini ] || fail "conffiles is not /etc/vexochat/vexochat.ini alone"
ini=$work/main/etc/vexochat/vexochat.ini
[ -f "$ini" ] || fail "the package has no /etc/vexochat/vexochat.ini"
# Every key the door reads is there at its default, and none is set.
keys=$(sed -n 's/^ *{"\([a-z_]*\)", K::.*/\1/p' src/door/settings.cpp)
[ -n "$keys" ] || fail "no settings keys found in src/door/settings.cpp"
for key in $keys; do
    grep -qE "^# $key =" "$ini" || fail "the conffile has no '# $key =' line"
done
set_lines=$(grep -vE '^(#|$)' "$ini" || true)
[ -z "$set_lines" ] || fail "the conffile sets something: $set_lines"
echo "   $(wc -w <<<"$keys") keys, each commented at its default"

if [ "$failures" = 0 ]; then
    echo "1 passed, 0 failed"
else
    echo "0 passed, 1 failed ($failures faults)"
    exit 1
fi
