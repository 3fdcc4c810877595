#!/usr/bin/env bash
# Tests what users install: the install rules under other prefixes and DESTDIR, then the Debian
# package, installed into this machine with apt, used as a user would use it, and removed again,
# which must leave none of its files. Installing needs root (or sudo).
# Usage: tests/package/test_package.sh build/package/qerith_<version>_<arch>.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "$1")
build=$(dirname "$deb")  # the build folder the package was made from

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }
installed() { dpkg-query -W -f='${Status}' qerith 2>/dev/null | grep -q "ok installed"; }

work=$(mktemp -d)
we_installed=
cleanup() {
  if [ -n "$we_installed" ] && installed; then apt_get remove qerith >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "test_package.sh: FAILED: $*" >&2; exit 1; }
pass() { echo "  ok: $*"; }

# desktop-file-validate reports errors, warnings and hints; an entry passes only with none.
validate_entry() {
  local report
  report=$(desktop-file-validate "$1" 2>&1) || true
  [ -z "$report" ] || fail "desktop-file-validate $1: $report"
}

# Starts a menu entry as the desktop does (GLib reads it, unquotes Exec and starts the program)
# on a virtual display, in a home of its own, and waits until the program has written its
# settings file, which it does once Qt has opened the display. Closing the display ends the
# program; it is stopped by its process id when it outlives the display.
launch_entry() {
  local entry=$1 program=$2 home=$3 pid
  mkdir -p "$home"
  HOME=$home "$here/../qt/with_xvfb.sh" bash -c '
    gio launch "$1" || exit 1
    for _ in $(seq 150); do
      [ -e "$HOME/Documents/tovrel/soft/pz.ini" ] && break
      sleep 0.2
    done
    for proc in /proc/[0-9]*; do
      [ "$(readlink "$proc/exe" 2>/dev/null)" = "$2" ] || continue
      tr "\0" "\n" <"$proc/environ" 2>/dev/null | grep -qxF "HOME=$HOME" && echo "${proc#/proc/}" >"$HOME/pid"
    done
    [ -s "$HOME/pid" ]' launch_entry "$entry" "$program" 2>"$work/launch.log" ||
    fail "the menu entry $entry did not start $program: $(cat "$work/launch.log")"
  pid=$(cat "$home/pid")
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.2
  done
  kill "$pid" 2>/dev/null || true
}

echo "== the install rules: the menu entry names the program where it was installed"
# The prefix has characters that an Exec key must quote or escape.
prefix="$work/pre fix \$HOME \"q\" \`x\` (1)"
cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/qerith.desktop"
[ -x "$prefix/bin/qerith" ] && [ -x "$prefix/bin/qerith-cli" ] || fail "the programs are not in $prefix/bin"
validate_entry "$entry"
launch_entry "$entry" "$prefix/bin/qerith" "$work/home-prefix"
pass "cmake --install --prefix: the entry validates and starts $prefix/bin/qerith"

# DESTDIR stages the files; the entry names the program where it will finally be.
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/qerith >/dev/null
exec_line=$(grep '^Exec=' "$work/stage/opt/qerith/share/applications/qerith.desktop")
[ "$exec_line" = "Exec=/opt/qerith/bin/qerith" ] || fail "with DESTDIR the entry says $exec_line"
pass "DESTDIR: $exec_line"

echo "== the package $(basename "$deb")"
if installed; then
  fail "qerith is installed on this machine already: remove it first (apt-get remove qerith)," \
    "as this test installs the package and removes it at its end"
fi
# Its files, as the package lists them; folders may be shared with other packages.
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|')
for f in /usr/bin/qerith /usr/bin/qerith-cli /usr/share/applications/qerith.desktop \
  /usr/share/icons/hicolor/scalable/apps/qerith.svg /usr/share/man/man1/qerith.1.gz \
  /usr/share/man/man1/qerith-cli.1.gz /usr/share/doc/qerith/copyright; do
  grep -qx "$f" <<<"$files" || fail "the package lacks $f"
done
pass "the package holds both programs, the menu entry, the icon, both manual pages and its copyright"

# The manual page of qerith-cli explains every option that its help names.
mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb"
page=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$work/deb/usr/share/man/man1/qerith-cli.1.gz" 2>&1)
options=$("$work/deb/usr/bin/qerith-cli" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' |
  tr -d ' ,' | sort -u)
[ -n "$options" ] || fail "qerith-cli --help names no option"
for option in $options; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$page" ||
    fail "the manual page of qerith-cli does not explain $option"
done
pass "the manual page of qerith-cli explains $(echo $options)"

# Without recommended packages: what the package depends on must be enough.
apt_get install --no-install-recommends "$deb" >/dev/null
we_installed=1
installed || fail "apt-get installed no qerith"
pass "apt-get install"

[ "$(command -v qerith-cli)" = /usr/bin/qerith-cli ] || fail "PATH finds no /usr/bin/qerith-cli"
/usr/bin/qerith-cli --help | grep -q '^Usage: qerith-cli' || fail "qerith-cli --help shows no usage"
pass "qerith-cli --help"

# A round trip in a home of its own: encrypt, rename the encrypted file, decrypt.
home="$work/home-cli"
mkdir -p "$home/files"
name="报告 1.bin"
head -c 100000 /dev/urandom >"$work/original"
cp "$work/original" "$home/files/$name"
(cd "$home/files" && HOME=$home /usr/bin/qerith-cli -q -d "$name") || fail "qerith-cli did not encrypt"
[ ! -e "$home/files/$name" ] && [ -f "$home/files/$name.dlx" ] ||
  fail "encrypting left $(ls "$home/files")"
[ "$(stat -c %s "$home/files/$name.dlx")" = 100000 ] || fail "the encrypted file's length differs"
! cmp -s "$work/original" "$home/files/$name.dlx" || fail "the encrypted file holds the plain bytes"
mv "$home/files/$name.dlx" "$home/files/x.dlx"
(cd "$home/files" && HOME=$home /usr/bin/qerith-cli -q -d x.dlx) || fail "qerith-cli did not decrypt"
[ "$(ls "$home/files")" = "$name" ] || fail "decrypting left $(ls "$home/files")"
cmp -s "$work/original" "$home/files/$name" || fail "the decrypted file differs from the original"
pass "qerith-cli encrypts \"$name\" and restores it from x.dlx under its name"

entry=/usr/share/applications/qerith.desktop
validate_entry "$entry"
exec_line=$(grep '^Exec=' "$entry")
[ "$exec_line" = "Exec=/usr/bin/qerith" ] || fail "the installed entry says $exec_line"
launch_entry "$entry" /usr/bin/qerith "$work/home-menu"
pass "the menu entry validates and starts /usr/bin/qerith"

apt_get remove qerith >/dev/null
we_installed=
[ -z "$(dpkg-query -W -f='${Status}' qerith 2>/dev/null | grep -v not-installed)" ] ||
  fail "dpkg still knows qerith after its removal: $(dpkg-query -W -f='${Status}' qerith)"
left=()
for f in $files /usr/share/doc/qerith; do [ -e "$f" ] && left+=("$f"); done
[ ${#left[@]} -eq 0 ] || fail "the removal left ${left[*]}"
pass "apt-get remove leaves none of the package's files"
echo "test_package.sh: all tests passed"
