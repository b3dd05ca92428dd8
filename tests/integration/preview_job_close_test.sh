#!/usr/bin/env bash
# The kanvo job with its preview closed while a long report is still being
# laid out, under its own Xvfb server against the test database: the window
# opens at once, Escape closes it during the build, and the job ends promptly
# with status 0 after writing both PDFs of the pages made so far (the dated
# copy in the folder "pdf", the first one archived in doklady and deleted).
# The window's trace (KANVO_PREVIEW_TRACE) tells the page count.
set -euo pipefail
kanvo=$(realpath "$1")
port=$(cat "$KANVO_TEST_DB_DIR/port")

root=$(mktemp -d /tmp/kanvo-jobclose.XXXXXX)
. "$(dirname "$0")/../support/xvfb.sh"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$root"
}
trap cleanup EXIT
fail() { exec 1>&2; echo "FAIL: $*"; echo "--- trace:"; tail -n 5 "$root/trace" || true; exit 1; }
sql() { mariadb -N -h 127.0.0.1 -P "$port" -u kanvo -pkanvo mervik -e "$1"; }

program="$root/host/kanvo"
mkdir -p "$program"
cp "$kanvo" "$program/kanvo"
printf '[LogOn]\r\nIP=127.0.0.1\r\nUser=kanvo\r\nPassword=kanvo\r\nSQLport=%s\r\nDatabase=mervik\r\n' \
  "$port" > "$root/mervik05.ini"
printf '1001\r\nnazevpodni\r\n' > "$program/doklad.txt"
# A page per row and far more rows than a run finishes before Escape. Each
# row's script keeps the pace near a few hundred pages a second, so however
# late the key is seen the document stays well under what the archive's
# server takes in one statement (the job would rightly stop at its error box).
cat > "$program/kanvo.fr3" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.5" ReportOptions.Name="Smlouva" ScriptLanguage="PascalScript" ScriptText.Text="procedure M1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;var i, s: Integer;&#13;&#10;begin&#13;&#10;  s := 0;&#13;&#10;  for i := 1 to 50000 do s := s + i;&#13;&#10;end;&#13;&#10;&#13;&#10;begin&#13;&#10;end.">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9">
    <TfrxMasterData Name="D1" Height="900" Width="700" RowCount="2000000">
      <TfrxMemoView Name="M1" Width="500" Height="24" OnBeforePrint="M1OnBeforePrint" Text="Strana [Line#]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
XML
sql "delete from doklady where typ = 81 and objedavka = '1001'"

start_xvfb "$root"
export HOME="$root" GSETTINGS_BACKEND=memory
: > "$root/trace"
KANVO_PREVIEW_TRACE=1 "$program/kanvo" 2> "$root/trace" &
pid=$!
wid=$(timeout 60 xdotool search --sync --name '^Smlouva$' | head -n1) || true
[ -n "$wid" ] || fail "no preview window appeared"
count() { grep -E '^preview: page ' "$root/trace" | tail -n1 | sed -E 's/.* of ([0-9]+),.*/\1/'; }
for _ in $(seq 300); do
  [ "$(count || echo 0)" -ge 200 ] 2>/dev/null && break
  sleep 0.1
done
[ "$(count)" -ge 200 ] || fail "the pages did not come while the window was open"
# Escape closes the window; on a starved machine a key sent while the window
# is busy can be lost, so it is pressed again while the window is still there.
# The time is taken from the press that closed it.
press_escape() {
  xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key Escape
  closed=$(date +%s%N)
}
press_escape
for _ in $(seq 1200); do
  kill -0 "$pid" 2>/dev/null || break
  if xdotool search --name '^Smlouva$' >/dev/null 2>&1 &&
     [ $(( ($(date +%s%N) - closed) / 1000000 )) -ge 3000 ]; then
    press_escape
  fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  # A window of the job other than the preview is its error box.
  box=$(xdotool search --name '^kanvo$' 2>/dev/null | head -n1) || true
  [ -n "$box" ] && fail "the job stopped at an error box after the window closed"
  fail "the job did not end within 2 minutes of closing its window"
fi
status=0
wait "$pid" || status=$?
pid=""
ms=$(( ($(date +%s%N) - closed) / 1000000 ))
[ "$status" -eq 0 ] || fail "exit status $status"
pages=$(count)
[ "$pages" -lt 2000000 ] || fail "the run was not stopped"
[ "$ms" -lt 20000 ] || fail "the job took $ms ms to end after the window closed"

dated="$program/pdf/Stavebni_firma_Novak_Brno_$(date +%Y%m%d).pdf"
[ -s "$dated" ] || fail "no dated PDF: $(ls -R "$program")"
qpdf --check "$dated" >/dev/null || fail "qpdf rejects the dated PDF"
# The window counts finished pages; the page under way when it closed is
# finished too.
written=$(pdfinfo "$dated" | awk '/^Pages:/ {print $2}')
[ "$written" -ge "$pages" ] && [ "$written" -le $((pages + 1)) ] ||
  fail "the dated PDF has $written pages, the window showed $pages finished"
[ ! -e "$program/akt.pdf" ] || fail "akt.pdf was not archived and deleted"
archived=$(sql "select left(obsah, 8) from doklady where typ = 81 and objedavka = '1001'")
[ "$archived" = "%PDF-1.5" ] || fail "no archived PDF in doklady: '$archived'"
echo "job: closed at $pages finished pages ($written written), ended ${ms} ms after Escape with both PDFs"
