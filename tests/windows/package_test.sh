#!/usr/bin/env bash
# The zip for Windows: cpack makes tolv_up-VERSION-win64.zip with the program, README.txt and
# LICENSE.txt at its top, the texts in CR LF and written for Windows (no manual page); the program
# in it needs no DLL beyond the system's and, run under wine through a pipe in a game folder,
# converts the score file and says farewell; it carries its version and manifest, and answers /?
# with the help.
set -euo pipefail
build=$1 wine_run=$2 objdump=$3
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/tolv_zip.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G ZIP -B "$scratch/out" >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "FAIL: $build/CMakeCache.txt gives no project version"; exit 1; }
zip="$scratch/out/tolv_up-$version-win64.zip"
[ -f "$zip" ] || { echo "FAIL: cpack made no $zip"; exit 1; }
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt README.txt tolv_up.exe " ] ||
  { echo "FAIL: the zip holds '$listing', not LICENSE.txt, README.txt and tolv_up.exe at its top"; exit 1; }
dir="$scratch/unpacked"
mkdir "$dir"
(cd "$dir" && cmake -E tar xf "$zip")

# Every line of the texts ends in CR LF, and nothing else holds a CR.
for f in README.txt LICENSE.txt; do
  [ -s "$dir/$f" ] || { echo "FAIL: $f is empty"; exit 1; }
  lines=$(tr -cd '\n' < "$dir/$f" | wc -c)
  crlf=$(grep -c $'\r$' "$dir/$f" || true)
  crs=$(tr -cd '\r' < "$dir/$f" | wc -c)
  [ "$lines" -eq "$crlf" ] && [ "$crs" -eq "$lines" ] && [ "$(tail -c 2 "$dir/$f" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    { echo "FAIL: $f has $lines lines, $crlf ending in CR LF, $crs CRs"; exit 1; }
done
readme=$(tr -d '\r' < "$dir/README.txt")
# Written for Windows: how to unblock a downloaded zip and get past SmartScreen, how to run it in
# cmd and PowerShell, and every exit code; nothing of the Linux manual page.
for needle in 'cd /d C:\Games\Tolvane' 'Set-Location C:\Games\Tolvane' 'C:\Tools\tolv_up.exe' \
              '%ERRORLEVEL%' '$LASTEXITCODE' 'LICENSE.txt' 'double-clicking it in Explorer' \
              'Unblock-File' 'Run anyway'; do
  grep -qF -- "$needle" <<<"$readme" || { echo "FAIL: README.txt does not say '$needle'"; exit 1; }
done
for code in 0 1 2 3 129 143 255; do
  grep -qE "^  $code +[A-Z]" <<<"$readme" || { echo "FAIL: README.txt does not explain exit code $code"; exit 1; }
done
if grep -nE '/dev/|/usr/|SIGTSTP|\.TH |^NAME$' <<<"$readme"; then
  echo "FAIL: README.txt holds Linux manual text"; exit 1
fi
# The files it names are the zip's.
for f in $(grep -oE '^  [A-Za-z_]+\.(exe|txt) ' <<<"$readme"); do
  [ -e "$dir/$f" ] || { echo "FAIL: README.txt lists $f, which the zip lacks"; exit 1; }
done
# The licence is the project's, followed by the notices of the runtime linked into the exe.
license=$(tr -d '\r' < "$dir/LICENSE.txt")
[ "$(head -n "$(wc -l < "$top/LICENSE")" <<<"$license")" = "$(cat "$top/LICENSE")" ] ||
  { echo "FAIL: LICENSE.txt does not begin with the project's LICENSE"; exit 1; }
for needle in 'mingw-w64 project' 'winpthreads' 'Lucent Technologies' 'GCC RUNTIME LIBRARY EXCEPTION'; do
  grep -qF "$needle" <<<"$license" || { echo "FAIL: LICENSE.txt has no notice for '$needle'"; exit 1; }
done

dlls=$("$objdump" -p "$dir/tolv_up.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || { echo "FAIL: no imports read from tolv_up.exe"; exit 1; }
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|winmm.dll|ntdll.dll) ;;
    *) echo "FAIL: tolv_up.exe needs $dll, which Windows does not have"; exit 1 ;;
  esac
done

# The resources: a version (type 16) and a manifest (type 24) that asks for long paths and knows
# Windows 10 and 11; the sound library loaded from System32 only.
exe="$dir/tolv_up.exe"
headers=$("$objdump" -p "$exe")
grep -q 'Entry: ID: 0x000010' <<<"$headers" || { echo "FAIL: tolv_up.exe has no version resource"; exit 1; }
grep -q 'Entry: ID: 0x000018' <<<"$headers" || { echo "FAIL: tolv_up.exe has no manifest"; exit 1; }
grep -q 'LoadLibraryExW' <<<"$headers" || { echo "FAIL: tolv_up.exe does not import LoadLibraryExW"; exit 1; }
wide=$(strings -el -n 3 "$exe")
for pair in "FileVersion:$version" 'ProductName:TOLVANE' "ProductVersion:$version"; do
  grep -A1 -x "${pair%%:*}" <<<"$wide" | grep -qx "${pair#*:}" || { echo "FAIL: the version resource lacks $pair"; exit 1; }
done
grep -q 'FileDescription' <<<"$wide" || { echo "FAIL: the version resource has no description"; exit 1; }
grep -aq '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' "$exe" ||
  { echo "FAIL: the manifest does not ask for long paths"; exit 1; }
grep -aq 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' "$exe" ||
  { echo "FAIL: the manifest does not name Windows 10 and 11"; exit 1; }
out=$("$wine_run" "$exe" '/?')
[[ $out == "Usage: tolv_up [DIRECTORY]"* ]] || { echo "FAIL: /? does not show the help"; exit 1; }

mkdir "$scratch/game"
for k in 1 2 3 4 5 6 7 8 9 10; do printf 'Player %d\r\n%d\r\n0\r\n' "$k" "$((k * 10))"; done > "$scratch/game/SCOREDAT.TLV"
out=$(cd "$scratch/game" && printf '\r\n' | "$wine_run" "$dir/tolv_up.exe")
case "$out" in
  *$'Thank you for using TOLVANE!\r') ;;
  *) echo "FAIL: the program from the zip did not end with the farewell"; printf '%s\n' "$out" | tail -3; exit 1 ;;
esac
lines=$(tr -cd '\n' < "$scratch/game/SCOREDAT.TLV" | wc -c)
[ "$lines" -eq 40 ] || { echo "FAIL: the score file has $lines lines, not 40"; exit 1; }
echo "the zip holds a self-contained program that converts, README.txt and LICENSE.txt for Windows"
