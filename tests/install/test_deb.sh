#!/usr/bin/env bash
# The Debian package, end to end on this system: installed with dpkg (with
# its debug symbols), the usage screen run from PATH, the manual pages read
# with man, the installed door run in the sample system (its macros and
# pictures found in /usr/share/vexochat), the conffile kept across a removal
# with the sysop's change in it, then purged with nothing of it left behind.
#
#   tests/install/test_deb.sh [BUILD_DIR]
# BUILD_DIR is a configured build whose deb target gives the packages
# (./run-tests passes its own); without it the packages are built in a
# scratch directory. It installs into the system, so it needs root and dpkg;
# without them it says so and passes. A vexochat package already installed
# is left alone: the test stops.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

[ "$(id -u)" = 0 ] || { echo "test_deb: skipped: it installs a package, which needs root"; exit 0; }
command -v dpkg >/dev/null || { echo "test_deb: skipped: no dpkg on this system"; exit 0; }
if dpkg-query -W -f='${Status}' vexochat 2>/dev/null | grep -q "installed"; then
    echo "test_deb: a vexochat package is installed already; not touching it" >&2
    exit 1
fi
for cmd in dpkg-deb dpkg-shlibdeps man tmux; do
    command -v "$cmd" >/dev/null || { echo "test_deb: $cmd is missing (scripts/install-deps brings it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vexo-deb.XXXXXX")
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then dpkg --purge vexochat-dbgsym vexochat >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# What the door keeps for its user (the log of a start without CONFIG.RA)
# goes to the scratch directory, not into root's home.
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"

echo "== the packages"
if [ -n "${1:-}" ]; then
    build=$1
else
    build=$work/build
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target deb -j"$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log" >&2; fail "the packages were not built"; }
mapfile -t debs < <(grep '\.deb$' "$work/build.log")
deb=${debs[0]}
dbgsym=${debs[1]}
echo "   $(basename "$deb") $(basename "$dbgsym")"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for f in ./usr/bin/vexochat ./usr/bin/vexohost ./usr/bin/vexochat-console ./etc/vexochat/vexochat.ini \
         ./usr/share/vexochat/Macro.lst ./usr/share/vexochat/VC-CHAT.ANS ./usr/share/vexochat/VC-WCHAT.ANS \
         ./usr/share/doc/vexochat/copyright ./usr/share/doc/vexochat/changelog.gz \
         ./usr/share/doc/vexochat/examples/scripts/make-sample-system; do
    grep -qxF "$f" "$work/contents" || fail "the package has no $f"
done
for page in man/*.1; do
    grep -qxF "./usr/share/man/man1/$(basename "$page").gz" "$work/contents" || fail "the package has no manual page $(basename "$page")"
done
depends=$(dpkg-deb -f "$deb" Depends)
# The door opens the curses libraries itself, out of dpkg-shlibdeps' sight.
for lib in libncursesw6 libtinfo6; do
    grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib, which the door opens: $depends"
done

# What the door or dpkg leaves anywhere in the system is found by its name
# and by being newer than this.
touch "$work/before"

echo "== dpkg -i"
dpkg -i "$deb" "$dbgsym" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
installed=1
dpkg-query -W -f='${Status}' vexochat | grep -q "ok installed" || fail "dpkg does not show the package installed"
for f in /usr/bin/vexochat /usr/bin/vexohost /usr/bin/vexochat-console; do
    id=$(readelf -n "$f" | awk '/Build ID:/ {print $3}')
    [ -f "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug symbols installed for $f"
done

echo "== the usage screen from PATH"
[ "$(command -v vexochat)" = /usr/bin/vexochat ] || fail "vexochat on PATH is $(command -v vexochat)"
# A command line without a port is a start that failed: exit code 2.
rc=0
usage=$(cd "$work" && VEXOCHAT_CONSOLE=none vexochat /B2400 </dev/null 2>&1) || rc=$?
[ "$rc" = 2 ] || fail "the usage screen ended with $rc, not 2"
grep -qF "Usage: vexochat /B<speed> /P<port>" <<<"$usage" || fail "no usage screen: $usage"
help=$(cd "$work" && vexochat --help </dev/null 2>&1) || fail "vexochat --help ended with $?"
grep -qF "Usage: vexochat /B<speed> /P<port>" <<<"$help" || fail "no usage screen from --help: $help"
console_help=$(vexochat-console --help 2>&1) || true
grep -qi "usage" <<<"$console_help" || fail "vexochat-console --help shows no usage: $console_help"

echo "== man vexochat, man vexohost, man vexochat-console"
for page in vexochat vexohost vexochat-console; do
    [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man finds $(man -w "$page") for $page"
done
MANPAGER=cat man vexochat 2>/dev/null | grep -q "VEXOCHAT_LINK" || fail "man vexochat does not show the page"
MANPAGER=cat man vexohost 2>/dev/null | grep -q "vexohost build" || fail "man vexohost does not show the page"
MANPAGER=cat man vexochat-console 2>/dev/null | grep -q -- "--list" || fail "man vexochat-console does not show the page"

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

echo "== the conffile"
dpkg-query -W -f='${Conffiles}\n' vexochat | grep -q "^ /etc/vexochat/vexochat.ini [0-9a-f]\{32\}" ||
    fail "dpkg does not hold /etc/vexochat/vexochat.ini as a conffile"
grep -q "^# inactivity_timeout = 300$" /etc/vexochat/vexochat.ini || fail "the conffile does not show inactivity_timeout at its default"
# The sysop's change stays through a removal, as conffiles do.
echo "inactivity_timeout = 600" >>/etc/vexochat/vexochat.ini

echo "== dpkg -r"
dpkg -L vexochat vexochat-dbgsym >"$work/files"
dpkg -r vexochat-dbgsym vexochat >/dev/null || fail "dpkg -r failed"
dpkg-query -W -f='${Status}' vexochat 2>/dev/null | grep -q "ok installed" && fail "the package is still installed"
while read -r f; do
    [ -d "$f" ] && continue
    [ "$f" = /etc/vexochat/vexochat.ini ] && continue
    [ -e "$f" ] && fail "$f is left after the removal"
done <"$work/files"
grep -q "^inactivity_timeout = 600$" /etc/vexochat/vexochat.ini || fail "the removal lost the sysop's conffile"
command -v vexochat >/dev/null && fail "vexochat is still on PATH"

echo "== dpkg --purge"
dpkg --purge vexochat >/dev/null || fail "dpkg --purge failed"
installed=0
[ -z "$(dpkg-query -W -f='${Status}' vexochat 2>/dev/null | grep -v "not-installed")" ] ||
    fail "dpkg still knows the package: $(dpkg-query -W -f='${Status}' vexochat)"
for d in /etc/vexochat /usr/share/vexochat /usr/share/doc/vexochat /usr/share/doc/vexochat-dbgsym; do
    [ -e "$d" ] && fail "$d is left after the purge"
done
left=$(find /usr /etc /var /opt /root -xdev -newer "$work/before" -iname '*vexo*' 2>/dev/null |
       grep -v "^/var/lib/dpkg/" || true)
[ -z "$left" ] || fail "left behind: $left"
echo "1 passed, 0 failed"
