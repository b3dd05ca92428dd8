#!/usr/bin/env bash
# Draws each page of each template through the preview (pruh page-png) and
# through the PDF (pruh pdf, then pdftoppm and mutool draw) at 96 dpi and
# compares them with pruh png-diff. Fails when a page's share of differing ink
# pixels is above the reader's threshold (poppler, MuPDF; percent).
#   wysiwyg.sh PRUH OUT_FOLDER POPPLER_LIMIT MUPDF_LIMIT TEMPLATE...
set -euo pipefail
pruh=$1 out=$2
declare -A limit=([poppler]=$3 [mupdf]=$4)
shift 4
mkdir -p "$out"
status=0
for template in "$@"; do
  name=$(basename "$template" .fr3)
  "$pruh" pdf "$template" "$out/$name.pdf" --deterministic
  qpdf --check "$out/$name.pdf" >/dev/null
  if command -v mutool >/dev/null; then
    warnings=$(mutool clean "$out/$name.pdf" "$out/$name-clean.pdf" 2>&1 || echo "mutool clean failed")
    if [ -n "$warnings" ]; then
      echo "$name: mutool clean: $warnings"
      status=1
    fi
  fi
  pages=$(qpdf --show-npages "$out/$name.pdf")
  for ((page = 1; page <= pages; page++)); do
    "$pruh" page-png "$template" "$page" "$out/$name-$page-preview.png"
    pdftoppm -r 96 -png -f "$page" -l "$page" -singlefile "$out/$name.pdf" "$out/$name-$page-poppler"
    renders=("$out/$name-$page-poppler.png")
    if command -v mutool >/dev/null; then
      mutool draw -q -r 96 -o "$out/$name-$page-mupdf.png" "$out/$name.pdf" "$page" 2>/dev/null
      renders+=("$out/$name-$page-mupdf.png")
    fi
    for render in "${renders[@]}"; do
      reader=${render##*-}
      reader=${reader%.png}
      threshold=${limit[$reader]}
      result=$("$pruh" png-diff "$out/$name-$page-preview.png" "$render" --out "${render%.png}-diff.png")
      share=$(sed -E 's/.*\(([0-9.]+) %\).*/\1/' <<<"$result")
      verdict=ok
      if awk -v s="$share" -v t="$threshold" 'BEGIN { exit !(s > t) }'; then
        verdict=FAIL
        status=1
      fi
      printf '%-10s page %d %-10s %s %s\n' "$name" "$page" "$reader" "$result" "$verdict"
    done
  done
done
exit $status
