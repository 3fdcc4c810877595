#!/usr/bin/env bash
# Files that travel between Windows and Linux: what the Windows qerith-cli.exe encrypts under
# Wine (code page 936), the Linux qerith-cli restores from the same name log, and the other way
# round; with an ASCII and a Chinese password, and names of Chinese characters, of characters
# whose second byte in code page 936 is a backslash, with blanks, and long ones. Every name and
# every byte must come back.
#
#   carry_over_test.sh WINE WINDOWS-CLI LINUX-CLI
#
# Runs in the Wine prefix of WINEPREFIX, under the locale of LC_ALL (a Chinese one). Both
# programs share the Windows program's documents folder, and with it the name log, as a disk
# shared between the systems would. Exits 77 (skipped) when the Linux build is missing, unless
# QERITH_REQUIRE_LINUX_CLI is set.
set -uo pipefail

wine=$1 windows_cli=$2 linux_cli=$3

if [ ! -x "$linux_cli" ]; then
  echo "the Linux build's qerith-cli is missing at $linux_cli: build the linux preset first"
  [ -n "${QERITH_REQUIRE_LINUX_CLI:-}" ] && exit 1
  exit 77
fi
: "${WINEPREFIX:?the Wine prefix (WINEPREFIX) is not set: run under scripts/lib/wine.sh}"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d /tmp/qerith-carry.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A Unix path as the Windows program sees it: the whole file system is drive Z.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Both programs get one documents folder of the test's own, where their settings and the name
# log live, as a disk shared between the systems would give them: the Windows program through its
# shell folder "Personal", the Linux program through user-dirs.dirs. The Linux program also gets a
# home of the test's own, so that nothing here depends on the real home or writes into it.
documents="$work/documents"
mkdir -p "$documents" "$work/home" "$work/config"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$documents" >"$work/config/user-dirs.dirs"

# The prefix is shared with the other Windows tests: its shell folders are set back at the end.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
saved_personal=()
save_personal() {
  local key=$1 line
  line=$("$wine" reg query "$shell_folders\\$key" /v Personal 2>/dev/null | tr -d '\r' | grep -m1 ' Personal ')
  saved_personal+=("$key" "$(awk '{print $2}' <<<"$line")" "$(sed 's/^ *Personal *REG_[A-Z_]* *//' <<<"$line")")
}
restore_personal() {
  local i
  for ((i = 0; i < ${#saved_personal[@]}; i += 3)); do
    [ -n "${saved_personal[i + 1]}" ] || continue
    "$wine" reg add "$shell_folders\\${saved_personal[i]}" /v Personal /t "${saved_personal[i + 1]}" \
      /d "${saved_personal[i + 2]}" /f >/dev/null 2>&1
  done
}
trap 'restore_personal; rm -rf "$work"' EXIT
for key in "User Shell Folders" "Shell Folders"; do
  save_personal "$key"
  if ! "$wine" reg add "$shell_folders\\$key" /v Personal /d "$(windows_path "$documents")" /f >/dev/null; then
    echo "cannot set the Windows documents folder"
    exit 1
  fi
done

run_windows() { "$wine" "$windows_cli" "$@"; }
run_linux() { HOME="$work/home" XDG_CONFIG_HOME="$work/config" "$linux_cli" "$@"; }

# Passwords as each program's user writes them: in UTF-8 on Linux, in the ANSI code page (936)
# on Windows. 密码 钥匙 € is C3 DC C2 EB 20 D4 BF B3 D7 20 80 in code page 936.
printf 'carry over\n' >"$work/ascii.linux"
printf 'carry over\r\n' >"$work/ascii.windows"
printf '密码 钥匙 €\n' >"$work/chinese.linux"
printf '\xC3\xDC\xC2\xEB\x20\xD4\xBF\xB3\xD7\x20\x80\r\n' >"$work/chinese.windows"

# Before the round trips: each program really keeps its name log in that folder (and the Linux
# program writes nothing into its home), else the two would restore from two different logs.
keeps_its_log_there() {
  local program=$1 probe="$work/probe"
  rm -rf "${documents:?}"/* "$probe"
  mkdir -p "$probe"
  printf 'probe' >"$probe/probe.txt"
  local path=$probe
  [ "$program" = windows ] && path=$(windows_path "$probe")
  if ! "run_$program" -q -d --password-file "$work/ascii.$program" "$path"; then
    fail "$program: the probe was not encrypted"
  fi
  local logs
  logs=$(find "$documents" -name '加密日志.ini' | wc -l)
  [ "$logs" = 1 ] || fail "$program: $logs name logs in the test's documents folder, not one"
  [ -z "$(ls -A "$work/home")" ] || fail "$program: wrote into its home: $(ls -A "$work/home")"
  rm -rf "${documents:?}"/* "$probe"
}
keeps_its_log_there windows
keeps_its_log_there linux

long_chinese=""
for _ in $(seq 70); do long_chinese+="长"; done
long_ascii=$(printf 'n%.0s' $(seq 180))

# The user's files: names and contents.
make_files() {
  local root=$1
  mkdir -p "$root/文件夹 俓/子 昞"
  printf 'quarterly numbers\n' >"$root/报告.txt"
  printf 'second bytes that are backslashes' >"$root/俓 昞.txt"
  printf 'ends in one' >"$root/a 俓"
  printf 'euro' >"$root/€ 100.txt"  # one byte in code page 936: 0x80
  printf 'blank first' >"$root/ leading blank.txt"
  printf 'blanks' >"$root/two  blanks  inside.doc"
  printf 'long' >"$root/$long_chinese.txt"
  printf 'long ascii' >"$root/$long_ascii.txt"
  printf '分割 ==' >"$root/0123456789abcdef0123456789abcdef==分割.txt"
  : >"$root/文件夹 俓/空.txt"
  head -c 1500000 /dev/urandom >"$root/文件夹 俓/子 昞/大 文件.bin"
  printf 'deep' >"$root/文件夹 俓/子 昞/报告.txt"
}

# Encrypts a tree with one program and restores it with the other; every name and every byte
# must come back, and nothing else.
round_trip() {
  local from=$1 to=$2 password=$3 wrong=$4
  local case="$from to $to, $password password"
  local root="$work/$from-$password"
  echo "== $case"
  make_files "$root"
  cp -a "$root" "$root.expected"

  local from_path="$root" to_path="$root"
  [ "$from" = windows ] && from_path=$(windows_path "$root")
  [ "$to" = windows ] && to_path=$(windows_path "$root")

  if ! "run_$from" -q -d --password-file "$work/$password.$from" "$from_path"; then
    fail "$case: the encryption reported a problem"
  fi
  local left
  left=$(find "$root" -type f ! -name '*.dlx' | wc -l)
  [ "$left" = 0 ] || fail "$case: $left sources were not encrypted and deleted"
  # A renamed encrypted file comes back under its recorded name all the same.
  mv "$root/报告.txt.dlx" "$root/renamed.dlx" || fail "$case: no 报告.txt.dlx"

  # The password check written on one system refuses another password on the other.
  local renamed="$root/renamed.dlx"
  [ "$to" = windows ] && renamed=$(windows_path "$renamed")
  if "run_$to" -q -d --password-file "$work/$wrong.$to" "$renamed"; then
    fail "$case: the wrong password was not refused"
  fi
  [ -f "$root/renamed.dlx" ] && [ ! -e "$root/报告.txt" ] || fail "$case: the wrong password wrote a file"

  if ! "run_$to" -q -d --password-file "$work/$password.$to" "$to_path"; then
    fail "$case: the restoration reported a problem"
  fi
  if ! diff -r "$root.expected" "$root"; then
    fail "$case: the files did not come back as they were"
  fi
}

round_trip windows linux ascii chinese
round_trip windows linux chinese ascii
round_trip linux windows ascii chinese
round_trip linux windows chinese ascii

if [ "$failures" != 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every name and every byte came back in both directions"
