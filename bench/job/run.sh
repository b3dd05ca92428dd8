#!/usr/bin/env bash
# Times the contract job on an order with many rows.
#   bench/job/run.sh [--rows N] [--runs R] [--kanvo PATH] [--keep DIR] [--callgrind]
# Starts a throwaway MariaDB with the demo data (scripts/test-db), gives order
# 1001 N rows in "obj" (the rows the contract's detail band lists, grouped by
# delivery date: 20 dates), lays out a program folder as the host system has
# it (<root>/mervik05.ini, <root>/app/kanvo/ with the demo template and
# clauses) and runs kanvo R times without a display, each through GNU time.
# Prints every run and the medians of wall time, CPU time (user + system) and
# peak RSS, the pages and the sizes of both PDFs (akt.pdf as archived).
# With --callgrind one more run goes through valgrind and the script prints
# where the instructions go (the report run, the export, the archive); with
# --keep DIR the PDFs (and callgrind's file) are copied to DIR.
# Defaults: 10,000 rows, 5 runs, build/app/kanvo.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
rows=10000; runs=5; kanvo="$top/build/app/kanvo"; keep=""; callgrind=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rows) rows=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --kanvo) kanvo=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$kanvo" ] || { echo "run.sh: no kanvo at $kanvo (build it first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "run.sh: GNU time is missing (scripts/install-deps --bench)" >&2; exit 2; }

work=$(mktemp -d /tmp/kanvo-job-bench.XXXXXX)
db="$work/db"
cleanup() { "$top/scripts/test-db" stop "$db" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

"$top/scripts/test-db" start "$db" >/dev/null
port=$(cat "$db/port")
sql() { mariadb --no-defaults -h127.0.0.1 -P"$port" -ukanvo -pkanvo mervik --default-character-set=utf8mb4 "$@"; }

# The order's rows: Czech texts (the code page matters to the writer), a
# second text line on every third row, 20 delivery dates in blocks.
sql <<SQL
DELETE FROM obj WHERE dispozice = '1001';
INSERT INTO obj (dispozice, fak_ico, datum, predmet, mnozstvi, cena, poznamka)
SELECT '1001', '12345678', DATE '2026-11-01' + INTERVAL (seq * 20 DIV ($rows + 1)) DAY,
       CONCAT('Položka č. ', seq, ' – cihly plné, pálené'), 1 + seq % 997,
       ROUND(10 + (seq * 7919 % 100000) / 100, 2),
       IF(seq % 3 = 0, CONCAT('Doprava na stavbu, úsek ', seq % 41), NULL)
FROM seq_1_to_$rows;
SQL
echo "job bench: order 1001 has $(sql -N -e "select count(*) from obj where dispozice='1001'") rows"

root="$work/root"
program="$root/app/kanvo"
mkdir -p "$program"
cp "$kanvo" "$program/kanvo"
printf '[LogOn]\r\nIP=127.0.0.1\r\nUser=kanvo\r\nPassword=kanvo\r\nSQLport=%s\r\nDatabase=mervik\r\n' \
  "$port" > "$root/mervik05.ini"
printf '1001\r\nnazevpodni\r\n' > "$program/doklad.txt"
cp "$top/tests/fixtures/kanvo.fr3" "$program/kanvo.fr3"
cp "$top/tests/fixtures/kanvo.rtf" "$program/kanvo.rtf"

run_once() {
  rm -rf "$program/pdf" "$program/akt.pdf"
  env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
    "$program/kanvo" >"$work/out" 2>&1 || { echo "run.sh: kanvo failed:" >&2; cat "$work/out" >&2; exit 1; }
  cat "$work/time"
}

run_once >/dev/null # warm the server's caches and the file system
results=()
for i in $(seq "$runs"); do
  read -r wall user sys rss < <(run_once)
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  printf 'run %d: wall %.2f s, CPU %s s, peak RSS %d MB\n' "$i" "$wall" "$cpu" $((rss / 1024))
  results+=("$wall $cpu $rss")
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mw=$(printf '%s\n' "${results[@]}" | awk '{ print $1 }' | median)
mc=$(printf '%s\n' "${results[@]}" | awk '{ print $2 }' | median)
mr=$(printf '%s\n' "${results[@]}" | awk '{ print $3 }' | median)
# akt.pdf goes into the archive and is deleted; the archived bytes are it.
dated=$(ls "$program"/pdf/*.pdf | head -n 1)
archived="$work/archived.pdf"
sql -N --raw -e "select hex(obsah) from doklady where typ = 81 and objedavka = '1001'" |
  python3 -c 'import binascii, sys; sys.stdout.buffer.write(binascii.unhexlify(sys.stdin.read().strip()))' > "$archived"
pages=$(pdfinfo "$dated" | awk '/^Pages:/ { print $2 }')
echo "job bench: $rows rows, $pages pages, dated copy $(stat -c %s "$dated") bytes, archived akt.pdf $(stat -c %s "$archived") bytes"
printf 'job bench: median of %d runs: wall %.2f s, CPU %.2f s, peak RSS %d MB\n' "$runs" "$mw" "$mc" $((${mr%.*} / 1024))

if [ "$callgrind" = 1 ]; then
  command -v valgrind >/dev/null || { echo "run.sh: valgrind is missing" >&2; exit 2; }
  rm -rf "$program/pdf" "$program/akt.pdf"
  env -u DISPLAY -u WAYLAND_DISPLAY valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    "$program/kanvo" >/dev/null 2>&1
  callgrind_annotate --inclusive=yes "$work/cg.out" 2>/dev/null | awk '
    /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1; printf "instructions: %d M\n", total / 1e6 }
    function show(label, pattern) { if ($0 ~ pattern && !(label in seen)) { seen[label] = 1;
      v = $1; gsub(",", "", v); printf "  %-38s %6d M  %5.1f %%\n", label, v / 1e6, 100 * v / total } }
    { show("report run (BuildReport)", "TfrxReportRun::BuildReport")
      show("exports (ExportTo)", "TfrxPreviewPages::ExportTo")
      show("  rebuilding pages (BuildPage)", "TfrxPreviewPages::BuildPage\\(")
      show("  content writer (AddObject)", "TfrxPDFPage::AddObject")
      show("  deflate (PdfPageCache::EndPage)", "PdfPageCache::EndPage")
      show("file writes (TfrxPDFFile::SaveToStream)", "TfrxPDFFile::SaveToStream")
      show("archive (ArchiveDocument)", "ArchiveDocument")
      show("queries (TZQuery::Open)", "TZQuery::Open\\(") }'
fi
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$archived" "$dated" "$keep/"
  [ -f "$work/cg.out" ] && cp "$work/cg.out" "$keep/callgrind.out"
  echo "job bench: PDFs kept in $keep"
fi
