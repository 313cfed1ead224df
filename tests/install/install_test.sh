#!/usr/bin/env bash
# Installs the build into a scratch prefix (the program, its manual page, the copyright file and
# the changelog), then runs the installed program through a pipe on a sample score file and checks
# that it converts and says farewell. Any further arguments are the emulator that runs the
# installed program of a cross build (qemu-run).
set -euo pipefail
build=$1
shift
emulator=("$@")
scratch=$(mktemp -d /tmp/tolv_install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
bin="$scratch/prefix/bin/tolv_up"
manual="$scratch/prefix/share/man/man1/tolv_up.1.gz"
[ -x "$bin" ] || { echo "FAIL: no program at $bin"; exit 1; }
[ -s "$manual" ] || { echo "FAIL: no manual page at $manual"; exit 1; }
zcat "$manual" | grep -q '^\.TH TOLV_UP 1' || { echo "FAIL: $manual is not the manual page"; exit 1; }
doc="$scratch/prefix/share/doc/tolv-up"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
  { echo "FAIL: no machine-readable copyright file at $doc/copyright"; exit 1; }
zcat "$doc/changelog.gz" | sed -n 1p | grep -q '^tolv-up (' || { echo "FAIL: no changelog at $doc/changelog.gz"; exit 1; }

mkdir "$scratch/game"
for k in 1 2 3 4 5 6 7 8 9 10; do printf 'Player %d\r\n%d\r\n0\r\n' "$k" "$((k * 10))"; done > "$scratch/game/scoredat.tlv"
out=$(cd "$scratch/game" && printf '\n' | "${emulator[@]}" "$bin")
case "$out" in
  *$'Thank you for using TOLVANE!\r') ;;
  *) echo "FAIL: the installed program did not end with the farewell"; printf '%s\n' "$out" | tail -3; exit 1 ;;
esac
lines=$(tr -cd '\n' < "$scratch/game/scoredat.tlv" | wc -c)
[ "$lines" -eq 40 ] || { echo "FAIL: the score file has $lines lines, not 40"; exit 1; }
grep -q $'^Player 1\r$' "$scratch/game/scoredat.tlv" || { echo "FAIL: names lost"; exit 1; }
echo "installed program and manual page work"
