#!/usr/bin/env bash
# What qerith-cli.exe shows on a console: under Wine, a console on a pseudo-terminal, as a
# terminal window gives one. A name with characters that no single code page has (Chinese,
# accented Latin, Cyrillic) must read right there, whatever the console's code page; the same
# name in a pipe comes in that code page instead (cli_test.cpp).
#
#   console_test.sh WINE WINDOWS-CLI
#
# Runs in the Wine prefix of WINEPREFIX under the locale of LC_ALL, which must be UTF-8: Wine's
# console writes to the terminal in it. Exits 77 (skipped) without `script` (util-linux), which
# makes the pseudo-terminal.
set -uo pipefail

wine=$1 cli=$2
command -v script >/dev/null || { echo "script (util-linux) is missing"; exit 77; }
: "${WINEPREFIX:?the Wine prefix (WINEPREFIX) is not set: run under scripts/lib/wine.sh}"

work=$(mktemp -d /tmp/qerith-console.XXXXXX)
trap 'rm -rf "$work"' EXIT
name="报告 été отчёт.txt"
missing="Z:${work//\//\\}\\$name"

# stdin, stdout and stderr are the pseudo-terminal: qerith-cli.exe gets Wine's console.
script -qec "'$wine' '$cli' '$missing'" "$work/typescript" >/dev/null 2>&1 </dev/null
seen=$(tr -d '\r' <"$work/typescript")
if ! grep -qF "$name: not found" <<<"$seen"; then
  echo "FAILED: the console did not show \"$name: not found\"; it showed:"
  printf '%s\n' "$seen" | sed -n '1,20p' | cat -v
  exit 1
fi
echo "the console showed the name whole"
