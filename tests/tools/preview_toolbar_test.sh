#!/usr/bin/env bash
# The preview window's toolbar under its own Xvfb server, driven by keys with
# xdotool on `pruh preview` of a two-page report: every button is there and
# enabled (Edit disabled), Ctrl+S writes a prepared report, Ctrl+E a PDF that
# qpdf accepts, Ctrl+F finds a word on page 2 and goes there, Ctrl+O reads the
# saved report back with its two pages, Ctrl+P prints both pages to a PDF
# file through the print dialog. The window writes its page changes to
# standard error (KANVO_PREVIEW_TRACE). With a second argument, screenshots
# of the window go into that folder.
set -euo pipefail
pruh=$(realpath "$1")
shots=${2:+$(realpath "$2")}

root=$(mktemp -d /tmp/kanvo-toolbar.XXXXXX)
. "$(dirname "$0")/../support/xvfb.sh"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  exec 1>&2
  echo "FAIL: $*"
  echo "--- trace:"
  cat "$root/trace" || true
  [ -z "$shots" ] || { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$shots/failure.png"; } || true
  exit 1
}

# Two pages, each with an outline entry; the word "Hledane" only on page 2.
cat > "$root/two.fr3" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.5" PreviewOptions.OutlineVisible="True" ReportOptions.Name="Ukazka">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" OutlineText="'Prvni strana'">
    <TfrxReportTitle Name="T1" Height="60" Width="700">
      <TfrxMemoView Name="M1" Width="500" Height="24" Font.Height="-20" Text="Prvni strana ukazky"/>
    </TfrxReportTitle>
  </TfrxReportPage>
  <TfrxReportPage Name="Page2" PaperWidth="210" PaperHeight="297" PaperSize="9" OutlineText="'Druha strana'">
    <TfrxReportTitle Name="T2" Height="300" Width="700">
      <TfrxMemoView Name="M2" Width="500" Height="24" Font.Height="-20" Text="Druha strana"/>
      <TfrxMemoView Name="M3" Top="200" Width="500" Height="24" Font.Height="-20" Text="Hledane slovo je tady"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
XML

start_xvfb "$root"
cd "$root"
export HOME="$root" # the print dialog's file printer writes into the home folder
export GSETTINGS_BACKEND=memory # the file dialogs keep no settings
# No printer here: the print dialog offers only its file printer.
mkdir -p "$root/.config/gtk-3.0"
printf '[Settings]\ngtk-print-backends=file\n' > "$root/.config/gtk-3.0/settings.ini"
: > "$root/trace"
KANVO_PREVIEW_TRACE=1 "$pruh" preview "$root/two.fr3" 2> "$root/trace" &
pid=$!
wid=$(timeout 60 xdotool search --sync --name '^Ukazka$' | head -n1) || true
[ -n "$wid" ] || fail "no preview window appeared"

# Waits until the trace's last page line reads $1.
wait_page() {
  for _ in $(seq 100); do
    [ "$(grep -E '^preview: page ' "$root/trace" | tail -n1 | cut -d, -f1)" = "preview: page $1" ] && return 0
    sleep 0.1
  done
  fail "the window did not show page $1"
}
# Waits for a window whose name matches $1 and gives its id.
dialog() {
  local id
  id=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n1) || true
  [ -n "$id" ] || fail "no window named '$1'"
  sleep 1
  xdotool windowfocus "$id" 2>/dev/null || true # no window manager gives it the keys
  echo "$id"
}
# Presses the keys $1 in the preview until the dialog $2 shows (keys sent
# while a slow build still starts the window can be lost) and gives its id.
dialog_by() {
  local id=""
  for _ in 1 2 3; do
    keys "$1"
    id=$(timeout 15 xdotool search --sync --onlyvisible --name "$2" | head -n1) || true
    [ -n "$id" ] && break
  done
  [ -n "$id" ] || fail "no window named '$2'"
  sleep 1
  xdotool windowfocus "$id" 2>/dev/null || true
  echo "$id"
}
# Presses Return until the dialog $1 is gone (a first Return may only take
# the file name's completion).
confirm() {
  for _ in $(seq 5); do
    sleep 0.5
    xdotool key Return
    for _ in $(seq 30); do
      sleep 0.1
      xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    done
  done
  fail "the dialog '$1' stayed open"
}
keys() {
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}
shot() {
  [ -n "$shots" ] || return 0
  sleep 0.7
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$shots/$1.png"
}
wait_file() {
  for _ in $(seq 150); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "$1 was not written"
}

wait_page "1 of 2"
toolbar=$(grep '^preview: toolbar' "$root/trace")
for b in Tisk Otevřít Uložit Export 'Rychlý export' Hledat Zmenšit Zvětšit \
         Osnova 'Vzhled stránky' Nástroje První Předchozí Další Poslední Zavřít; do
  [[ "$toolbar" == *"[$b]"* ]] || fail "button $b missing or disabled: $toolbar"
done
[[ "$toolbar" == *"[Upravit -]"* ]] || fail "Edit is not there disabled: $toolbar"
shot preview-toolbar-outline

# Save the prepared report.
d=$(dialog_by ctrl+s 'Uložit připravenou sestavu')
xdotool key ctrl+a
xdotool type --delay 20 "$root/saved.fp3"
confirm 'Uložit připravenou sestavu'
wait_file "$root/saved.fp3"
grep -q '<preparedreport' "$root/saved.fp3" || fail "saved.fp3 is no prepared report"

# Export to PDF: the file, then the options (all pages), then once more
# with page 2 only.
d=$(dialog_by ctrl+e 'Export do PDF')
xdotool key ctrl+a
xdotool type --delay 20 "$root/export.pdf"
confirm 'Export do PDF'
d=$(dialog 'Možnosti exportu PDF')
[ -z "$shots" ] || { sleep 0.7; xwd -id "$d" -silent | xwdtopnm 2>/dev/null | pnmtopng > "$shots/preview-export-options.png"; }
confirm 'Možnosti exportu PDF'
wait_file "$root/export.pdf"
sleep 0.5
qpdf --check "$root/export.pdf" >/dev/null || fail "qpdf rejects the exported PDF"
[ "$(pdfinfo "$root/export.pdf" | awk '/^Pages:/ {print $2}')" = 2 ] || fail "export has not 2 pages"
d=$(dialog_by ctrl+e 'Export do PDF')
xdotool key ctrl+a
xdotool type --delay 20 "$root/page2.pdf"
confirm 'Export do PDF'
d=$(dialog 'Možnosti exportu PDF')
xdotool type --delay 20 "2"
confirm 'Možnosti exportu PDF'
wait_file "$root/page2.pdf"
sleep 0.5
[ "$(pdfinfo "$root/page2.pdf" | awk '/^Pages:/ {print $2}')" = 1 ] || fail "page range ignored"
pdftotext "$root/page2.pdf" - | grep -q Hledane || fail "page2.pdf does not hold page 2"

# Find a word of page 2.
keys ctrl+f
sleep 0.3
xdotool type --delay 20 "hledane"
xdotool key Return
wait_page "2 of 2"
shot preview-find
keys Escape
sleep 0.3
keys Home
wait_page "1 of 2"

# Open the saved report: two pages again.
d=$(dialog_by ctrl+o 'Otevřít připravenou sestavu')
xdotool key ctrl+l
sleep 0.3
xdotool type --delay 20 "$root/saved.fp3"
confirm 'Otevřít připravenou sestavu'
wait_page "1 of 2"
keys End
wait_page "2 of 2"

# Print to a file through the print dialog (no printer needed).
d=$(dialog_by ctrl+p '^(Print|Tisk)$')
# Its first (only) printer, the file printer, chosen with the mouse; the
# dialog itself is drawn only for a capture of its own window.
xdotool mousemove --window "$d" 80 86 click 1
[ -z "$shots" ] || { sleep 0.7; xwd -id "$d" -silent | xwdtopnm 2>/dev/null | pnmtopng > "$shots/preview-print-dialog.png"; }
confirm '^(Print|Tisk)$'
wait_file "$root/output.pdf"
sleep 1
[ "$(pdfinfo "$root/output.pdf" | awk '/^Pages:/ {print $2}')" = 2 ] || fail "print file has not 2 pages"

# Escape closes the window; the command ends with status 0.
for _ in $(seq 40); do
  kill -0 "$pid" 2>/dev/null || break
  keys Escape 2>/dev/null || true
  sleep 0.5
done
kill -0 "$pid" 2>/dev/null && fail "the window did not close"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "toolbar: saved, exported, found, opened and printed"
