#!/usr/bin/env bash
# The preview window builds the report from inside its loop: under its own
# Xvfb server `pruh preview` of a 2,000,000-page report (an idle machine lays
# out 100,000 pages in about two seconds, too fast to cancel reliably) opens
# the window at once, the page count grows while the window is open, Cancel (Alt+Z) stops
# the build with the window still open, and Escape during a build closes the
# window and ends the run promptly (status 0) with the pages made so far. The window's trace (KANVO_PREVIEW_TRACE) tells the
# counts.
set -euo pipefail
pruh=$(realpath "$1")

root=$(mktemp -d /tmp/kanvo-build.XXXXXX)
. "$(dirname "$0")/../support/xvfb.sh"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; tail -n 5 "$root/trace" || true; exit 1; }

cat > "$root/long.fr3" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.5" ReportOptions.Name="Dlouha">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9">
    <TfrxMasterData Name="D1" Height="900" Width="700" RowCount="2000000">
      <TfrxMemoView Name="M1" Width="500" Height="24" Text="Radek [Line#]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
XML

start_xvfb "$root"
export HOME="$root" GSETTINGS_BACKEND=memory
KANVO_PREVIEW_TRACE=1 "$pruh" preview "$root/long.fr3" 2> "$root/trace" &
pid=$!
wid=$(timeout 60 xdotool search --sync --name '^Dlouha$' | head -n1) || true
[ -n "$wid" ] || fail "no preview window appeared"
count() { grep -E '^preview: page ' "$root/trace" | tail -n1 | sed -E 's/.* of ([0-9]+),.*/\1/'; }
for _ in $(seq 100); do
  [ "$(count || echo 0)" -ge 100 ] 2>/dev/null && break
  sleep 0.1
done
first=$(count)
[ "$first" -ge 100 ] || fail "the pages did not come while the window was open"
[ "$first" -lt 2000000 ] || fail "the report was built before the window showed it"
sleep 0.5
[ "$(count)" -gt "$first" ] || fail "the page count did not grow"
# Cancel (Alt+Z) stops the build and keeps the window open.
xdotool windowfocus "$wid" 2>/dev/null || true
xdotool key alt+z
sleep 1
cancelled=$(count)
sleep 1
[ "$(count)" -eq "$cancelled" ] || fail "the build went on after Cancel"
kill -0 "$pid" || fail "Cancel closed the window"
[ "$cancelled" -lt 2000000 ] || fail "the build had ended before Cancel"
# A second run, closed while it builds.
xdotool key Escape
wait "$pid" || fail "pruh failed after Cancel"
KANVO_PREVIEW_TRACE=1 "$pruh" preview "$root/long.fr3" 2> "$root/trace" &
pid=$!
wid=$(timeout 60 xdotool search --sync --name '^Dlouha$' | head -n1) || true
[ -n "$wid" ] || fail "no preview window appeared the second time"
for _ in $(seq 100); do
  [ "$(count || echo 0)" -ge 100 ] 2>/dev/null && break
  sleep 0.1
done
xdotool windowfocus "$wid" 2>/dev/null || true
xdotool key Escape
closed=$(date +%s%N)
status=0
wait "$pid" || status=$?
pid=""
ms=$(( ($(date +%s%N) - closed) / 1000000 ))
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$ms" -lt 5000 ] || fail "the run took $ms ms to end after the window closed"
last=$(count)
[ "$last" -lt 2000000 ] || fail "the run was not stopped ($last pages)"
echo "preview built $first.. pages while open, cancelled at $cancelled; closed at $last, ended ${ms} ms after Escape"
