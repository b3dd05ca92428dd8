#!/usr/bin/env bash
# Drill-down groups in the preview window, under its own Xvfb server: a
# report of three collapsed groups of 40 rows (`pruh preview --data`) fits on
# one page; a click on a group's header opens it and the report is made again
# with more pages, the view staying on the clicked page; a second click shuts
# it again. The window's trace (KANVO_PREVIEW_TRACE) names the click areas of
# the shown page and the page count. With a second argument a screenshot of
# the opened group goes into that folder.
set -euo pipefail
pruh=$(realpath "$1")
shots=${2:+$(realpath "$2")}

root=$(mktemp -d /tmp/kanvo-drilldown.XXXXXX)
. "$(dirname "$0")/../support/xvfb.sh"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$root"
}
trap cleanup EXIT
fail() { exec 1>&2; echo "FAIL: $*"; echo "--- trace:"; cat "$root/trace" || true; exit 1; }

{
  echo "skupina,cislo"
  for g in Alfa Beta Gama; do for i in $(seq 40); do echo "$g,$i"; done; done
} > "$root/rows.csv"
cat > "$root/groups.fr3" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.5" ReportOptions.Name="Skupiny">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" TopMargin="10" RightMargin="10" BottomMargin="10">
    <TfrxGroupHeader Name="Skupina" Height="30" Width="680" Condition="radky.&#34;skupina&#34;" DrillDown="True">
      <TfrxMemoView Name="G1" Width="400" Height="26" Font.Height="-18" Font.Style="1" Text="Skupina [radky.&#34;skupina&#34;]"/>
    </TfrxGroupHeader>
    <TfrxMasterData Name="D1" Top="40" Height="26" Width="680" DataSetName="radky">
      <TfrxMemoView Name="M1" Left="30" Width="400" Height="22" Text="Řádek [radky.&#34;cislo&#34;]"/>
    </TfrxMasterData>
    <TfrxGroupFooter Name="Konec" Top="80" Height="26" Width="680">
      <TfrxMemoView Name="F1" Left="30" Width="400" Height="22" Text="Konec skupiny [radky.&#34;skupina&#34;]"/>
    </TfrxGroupFooter>
  </TfrxReportPage>
</TfrxReport>
XML

start_xvfb "$root"
export HOME="$root" GSETTINGS_BACKEND=memory
: > "$root/trace"
KANVO_PREVIEW_TRACE=1 "$pruh" preview "$root/groups.fr3" --data "radky=$root/rows.csv" \
  2> "$root/trace" &
pid=$!
wid=$(timeout 60 xdotool search --sync --name '^Skupiny$' | head -n1) || true
[ -n "$wid" ] || fail "no preview window appeared"

last_page() { grep -E '^preview: page ' "$root/trace" | tail -n1 | cut -d, -f1; }
# Waits until the trace's last page line reads $1 and the click areas of
# that page are traced after it; gives those areas ("x,y x,y ...").
wait_state() {
  local page=${1%% of*} areas
  for _ in $(seq 200); do
    if [ "$(last_page)" = "preview: page $1" ]; then
      areas=$(awk -v want="preview: areas page $page:" '
        /^preview: page / { seen = "" }
        index($0, want) == 1 { seen = substr($0, length(want) + 2) }
        END { print seen }' "$root/trace")
      if [ -n "$areas" ]; then echo "$areas"; return 0; fi
    fi
    sleep 0.1
  done
  fail "the window did not come to page $1 with its click areas"
}
click_area() { # $1: "x,y x,y ...", $2: which (from 1)
  local xy
  xy=$(echo "$1" | tr ' ' '\n' | sed -n "${2}p")
  [ -n "$xy" ] || fail "no click area $2 in '$1'"
  xdotool mousemove --window "$wid" "${xy%,*}" "${xy#*,}" click 1
}
keys() {
  xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}

# Collapsed: the three headers on one page.
areas=$(wait_state "1 of 1")
[ "$(echo "$areas" | wc -w)" -eq 3 ] || fail "three group headers expected, areas: $areas"
# Open Alfa: its 40 rows need a second page; the view stays on page 1.
click_area "$areas" 1
areas=$(wait_state "1 of 2")
[ "$(echo "$areas" | wc -w)" -eq 1 ] || fail "page 1 should hold only Alfa's header: $areas"
keys End
areas=$(wait_state "2 of 2")
[ "$(echo "$areas" | wc -w)" -eq 2 ] || fail "page 2 should hold Beta's and Gama's headers: $areas"
[ -z "$shots" ] || { sleep 0.7; xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$shots/preview-drilldown.png"; }
# Open Gama on page 2: a third page, the view stays on page 2.
click_area "$areas" 2
areas=$(wait_state "2 of 3")
# Shut Alfa again (page 1): Beta's and Gama's headers move up, two pages.
keys Home
areas=$(wait_state "1 of 3")
click_area "$areas" 1
areas=$(wait_state "1 of 2")
[ "$(echo "$areas" | wc -w)" -eq 3 ] || fail "after shutting Alfa page 1 should hold three headers: $areas"

for _ in $(seq 20); do
  kill -0 "$pid" 2>/dev/null || break
  keys Escape 2>/dev/null || true
  sleep 0.5
done
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "drill-down: 1 page collapsed, 2 with Alfa open, 3 with Gama too, 2 with Alfa shut"
