#!/usr/bin/env bash
# The zip for DOS: cpack makes tolv_up-1.0-dos.zip with TOLV_UP.EXE, README.TXT, LICENSE.TXT and
# FILE_ID.DIZ at its top (8.3 names), the texts in CR LF and no line wider than a DOS screen, the
# readme written for DOS and DOSBox with every exit code, the description as archive lists show
# it (the name and version first, at most 10 lines of 45 characters, plain ASCII), the program in
# it the one the build made (an MZ .EXE whose header gives its size), and the zip the same each
# time it is packed.
set -euo pipefail
build=$1
scratch=$(mktemp -d /tmp/tolv_doszip.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G ZIP -B "$scratch/out" >/dev/null)
zip="$scratch/out/tolv_up-1.0-dos.zip"
[ -f "$zip" ] || { echo "FAIL: cpack made no $zip"; exit 1; }
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$listing" = "FILE_ID.DIZ LICENSE.TXT README.TXT TOLV_UP.EXE " ] ||
  { echo "FAIL: the zip holds '$listing', not FILE_ID.DIZ, LICENSE.TXT, README.TXT and TOLV_UP.EXE at its top"; exit 1; }
dir="$scratch/unpacked"
mkdir "$dir"
(cd "$dir" && cmake -E tar xf "$zip")
cmp "$dir/TOLV_UP.EXE" "$build/TOLV_UP.EXE" || { echo "FAIL: the zip's TOLV_UP.EXE is not the build's"; exit 1; }
size=$(stat -c %s "$dir/TOLV_UP.EXE")
# An MZ program whose header gives its size as it is: pages of 512 bytes, the last one part full.
read -r magic last pages < <(od -An -N6 -tu2 "$dir/TOLV_UP.EXE")
[ "$magic" -eq 23117 ] || { echo "FAIL: TOLV_UP.EXE does not begin with MZ"; exit 1; }
[ $(( (pages - (last != 0)) * 512 + last )) -eq "$size" ] ||
  { echo "FAIL: TOLV_UP.EXE's header says $pages pages ($last in the last), but it has $size bytes"; exit 1; }

for f in README.TXT LICENSE.TXT FILE_ID.DIZ; do
  [ -s "$dir/$f" ] || { echo "FAIL: $f is empty"; exit 1; }
  lines=$(tr -cd '\n' < "$dir/$f" | wc -c)
  crlf=$(grep -c $'\r$' "$dir/$f" || true)
  crs=$(tr -cd '\r' < "$dir/$f" | wc -c)
  [ "$lines" -eq "$crlf" ] && [ "$crs" -eq "$lines" ] ||
    { echo "FAIL: $f has $lines lines, $crlf ending in CR LF, $crs CRs"; exit 1; }
  wide=$(tr -d '\r' < "$dir/$f" | awk 'length > 79' | head -1)
  [ -z "$wide" ] || { echo "FAIL: $f has a line wider than the screen: $wide"; exit 1; }
done
diz=$(tr -d '\r' < "$dir/FILE_ID.DIZ")
rows=$(wc -l <<<"$diz")
[ "$rows" -le 10 ] || { echo "FAIL: FILE_ID.DIZ has $rows lines, more than 10"; exit 1; }
wide=$(awk 'length > 45' <<<"$diz" | head -1)
[ -z "$wide" ] || { echo "FAIL: FILE_ID.DIZ has a line wider than 45 characters: $wide"; exit 1; }
! LC_ALL=C grep -q '[^ -~]' <<<"$diz" || { echo "FAIL: FILE_ID.DIZ holds more than printable ASCII"; exit 1; }
[ "$(head -1 <<<"$diz" | cut -d' ' -f1-2)" = "TOLV_UP 1.0" ] ||
  { echo "FAIL: FILE_ID.DIZ does not begin with the name and version: $(head -1 <<<"$diz")"; exit 1; }
grep -qF 'SCOREDAT.TLV' <<<"$diz" || { echo "FAIL: FILE_ID.DIZ does not say what it converts"; exit 1; }
readme=$(tr -d '\r' < "$dir/README.TXT")
for needle in 'CD \GAMES\TOLVANE' 'TOLV_UP < C:\TOOLS\ENTER.TXT' 'MOUNT C' 'IF ERRORLEVEL 255' 'TOLV_UP /?' 'Ctrl-Break' 'LICENSE.TXT'; do
  grep -qF -- "$needle" <<<"$readme" || { echo "FAIL: README.TXT does not say '$needle'"; exit 1; }
done
for code in 0 1 2 3 255; do
  grep -qE "^  $code +[a-z]" <<<"$readme" || { echo "FAIL: README.TXT does not explain exit code $code"; exit 1; }
done
# The IF ERRORLEVEL example, run as DOS runs it (IF ERRORLEVEL n holds for every code of n or more;
# the first GOTO taken jumps): every code of the table reaches an ECHO of its own.
ladder=$(sed -n '/^  IF ERRORLEVEL /,/^  :END$/p' <<<"$readme")
[ -n "$ladder" ] || { echo "FAIL: README.TXT has no IF ERRORLEVEL example"; exit 1; }
said=""
for code in 0 1 2 3 255; do
  echoed=$(awk -v code="$code" '
    { line[NR] = $0; sub(/^ +/, "", line[NR]) }
    line[NR] ~ /^:/ { label[substr(line[NR], 2)] = NR }
    END {
      # A jump to a label that is not there ends the walk, as it ends a batch file.
      at = 1
      while (at >= 1 && at <= NR && ++steps < 1000) {
        split(line[at], w, " ")
        if (w[1] == "IF" && w[2] == "ERRORLEVEL" && code + 0 >= w[3] + 0 && w[4] == "GOTO") {
          at = label[w[5]]
        } else if (w[1] == "GOTO") {
          at = label[w[2]]
        } else if (w[1] == "ECHO") {
          print substr(line[at], 6)
          exit
        }
        if (at != 0) ++at
      }
    }' <<<"$ladder")
  [ -n "$echoed" ] || { echo "FAIL: README.TXT's IF ERRORLEVEL example echoes nothing for code $code"; exit 1; }
  ! grep -qxF -- "$echoed" <<<"$said" ||
    { echo "FAIL: README.TXT's IF ERRORLEVEL example says '$echoed' for code $code and another"; exit 1; }
  said+="$echoed"$'\n'
done
cmp <(tr -d '\r' < "$dir/LICENSE.TXT") "$(dirname "$0")/../../LICENSE" ||
  { echo "FAIL: LICENSE.TXT is not the licence"; exit 1; }
# The same build gives the same zip whenever it is packed and by whom: the files' own times and
# the builder's user do not reach it.
touch "$build/TOLV_UP.EXE" "$build/README.TXT" "$build/LICENSE.TXT" "$build/FILE_ID.DIZ"
(cd "$build" && cpack -G ZIP -B "$scratch/again" >/dev/null)
cmp "$zip" "$scratch/again/tolv_up-1.0-dos.zip" ||
  { echo "FAIL: packed again after the files were touched, the zip differs"; exit 1; }
owners=$(cmake -E tar tvf "$zip" | awk '{print $2" "$3}' | sort -u)
[ "$owners" = "0 0" ] || { echo "FAIL: the zip's entries are owned by '$owners', not 0 0"; exit 1; }
echo "ok: $zip holds TOLV_UP.EXE ($size bytes), README.TXT, LICENSE.TXT and FILE_ID.DIZ"
