#!/usr/bin/env bash
# The Debian package, end to end: built with cpack from a fresh build
# directory, installed with dpkg, the usage screen run from PATH, the manual
# pages read with man, the installed door run in the sample system (its
# macros and pictures found in /usr/share/vexochat), then removed with
# nothing of it left behind.
#
# It installs into the system, so it needs root and runs only when asked:
#   sudo tests/install/test_deb.sh          or   VEXO_TEST_DEB=1 ./run-tests
# A vexochat package already installed is left alone: the test stops.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

[ "$(id -u)" = 0 ] || { echo "test_deb: needs root (dpkg -i); skipped" >&2; exit 0; }
if dpkg-query -W -f='${Status}' vexochat 2>/dev/null | grep -q "ok installed"; then
    echo "test_deb: a vexochat package is installed already; not touching it" >&2
    exit 1
fi
for cmd in cpack dpkg-shlibdeps man tmux; do
    command -v "$cmd" >/dev/null || { echo "test_deb: $cmd is missing (scripts/install-deps brings it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vexo-deb.XXXXXX")
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then dpkg -r vexochat >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== building the package"
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" -j"$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log" >&2; fail "the build failed"; }
(cd "$work/build" && cpack -G DEB >/dev/null)
deb=$(ls "$work"/build/vexochat_*.deb)
echo "   $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents"
for f in ./usr/bin/vexochat ./usr/bin/vexohost ./usr/share/man/man1/vexochat.1.gz ./usr/share/man/man1/vexohost.1.gz \
         ./usr/share/vexochat/Macro.lst ./usr/share/vexochat/VC-CHAT.ANS ./usr/share/vexochat/VC-WCHAT.ANS \
         ./usr/share/doc/vexochat/examples/scripts/make-sample-system; do
    grep -qxF "$f" "$work/contents" || fail "the package has no $f"
done
# The attachable console goes in as well, where it is built.
if [ -x "$work/build/vexochat-console" ]; then
    grep -qxF ./usr/bin/vexochat-console "$work/contents" || fail "the package has no ./usr/bin/vexochat-console"
fi
for page in man/*.1; do
    grep -qxF "./usr/share/man/man1/$(basename "$page").gz" "$work/contents" || fail "the package has no manual page $(basename "$page")"
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q "libncursesw6\|libncurses6" <<<"$depends" || fail "the package does not depend on the curses library: $depends"

echo "== dpkg -i"
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
installed=1
dpkg-query -W -f='${Status}' vexochat | grep -q "ok installed" || fail "dpkg does not show the package installed"

echo "== the usage screen from PATH"
[ "$(command -v vexochat)" = /usr/bin/vexochat ] || fail "vexochat on PATH is $(command -v vexochat)"
# A command line without a port is a start that failed: exit code 2.
rc=0
usage=$(cd "$work" && VEXOCHAT_CONSOLE=none vexochat /B2400 </dev/null 2>&1) || rc=$?
[ "$rc" = 2 ] || fail "the usage screen ended with $rc, not 2"
grep -qF "Usage: vexochat /B<speed> /P<port>" <<<"$usage" || fail "no usage screen: $usage"

echo "== man vexochat, man vexohost"
[ "$(man -w vexochat)" = /usr/share/man/man1/vexochat.1.gz ] || fail "man finds $(man -w vexochat)"
MANPAGER=cat man vexochat 2>/dev/null | grep -q "VEXOCHAT_LINK" || fail "man vexochat does not show the page"
MANPAGER=cat man vexohost 2>/dev/null | grep -q "vexohost build" || fail "man vexohost does not show the page"

echo "== the installed door in the sample system"
(
    source "$root/tests/e2e/lib.sh" /usr/bin/vexochat
    mkdir -p "$E2E_DIR/work"
    # The installed script has no pictures or macros beside it to copy: the
    # picture's key box comes only from /usr/share/vexochat, and a Macro.lst
    # not found would stop the door with run-time error 2.
    bash /usr/share/doc/vexochat/examples/scripts/make-sample-system vexohost "$E2E_DIR/work" >/dev/null
    [ -s "$E2E_DIR/work/EXITINFO.BBS" ] || fail "the sample system was not made in $E2E_DIR/work"
    start_door "RA=$E2E_DIR/work" -- /B0 /P0 /N1
    wait_for_text "CTRL-W"
    tmux_ send-keys -t door Escape
    wait_for_exit
    [ "$DOOR_RC" = 0 ] || fail "the installed door ended with $DOOR_RC"
    echo "   chat shown, ended with ESC, exit code 0"
)

echo "== dpkg -r"
dpkg -L vexochat > "$work/files"
dpkg -r vexochat >/dev/null || fail "dpkg -r failed"
installed=0
dpkg-query -W -f='${Status}' vexochat 2>/dev/null | grep -q "ok installed" && fail "the package is still installed"
while read -r f; do
    [ -d "$f" ] && continue
    [ -e "$f" ] && fail "$f is left after the removal"
done < "$work/files"
[ -e /usr/share/vexochat ] && fail "/usr/share/vexochat is left after the removal"
command -v vexochat >/dev/null && fail "vexochat is still on PATH"
echo "1 passed, 0 failed"
