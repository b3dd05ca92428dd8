#!/usr/bin/env bash
# The preview window through the accessibility tree, under its own Xvfb
# server and D-Bus session (at-spi): preview_atspi.py finds every toolbar
# action by name, enabled as it should be (Edit disabled), and drives Quick
# export, Tools > Properties, the outline and page setup (landscape makes the
# report again). Then Ctrl+wheel zooms (xdotool). With a second argument a
# screenshot of the page setup dialog goes into that folder. Exits 77 (skipped) when
# the accessibility packages are missing.
set -euo pipefail
pruh=$(realpath "$1")
shots=${2:+$(realpath "$2")}
here=$(cd "$(dirname "$0")" && pwd)

if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || ! command -v dbus-run-session >/dev/null; then
  echo "python3-pyatspi or dbus-run-session missing (scripts/install-deps)"
  exit 77
fi
if [ -z "${KANVO_IN_DBUS:-}" ]; then
  export KANVO_IN_DBUS=1
  exec dbus-run-session -- "$0" "$@"
fi

root=$(mktemp -d /tmp/kanvo-atspi.XXXXXX)
. "$here/../support/xvfb.sh"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$root"
}
trap cleanup EXIT
fail() { exec 1>&2; echo "FAIL: $*"; echo "--- trace:"; cat "$root/trace" || true; exit 1; }

cat > "$root/two.fr3" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.5" PreviewOptions.OutlineVisible="True" ReportOptions.Name="Ukazka">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" OutlineText="'Prvni strana'">
    <TfrxReportTitle Name="T1" Height="60" Width="700">
      <TfrxMemoView Name="M1" Width="500" Height="24" Font.Height="-20" Text="Prvni strana"/>
    </TfrxReportTitle>
  </TfrxReportPage>
  <TfrxReportPage Name="Page2" PaperWidth="210" PaperHeight="297" PaperSize="9" OutlineText="'Druha strana'">
    <TfrxReportTitle Name="T2" Height="300" Width="700">
      <TfrxMemoView Name="M2" Width="500" Height="24" Font.Height="-20" Text="Druha strana"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
XML

start_xvfb "$root"
cd "$root" # Quick export of pruh writes into the working folder
export HOME="$root" GSETTINGS_BACKEND=memory
unset NO_AT_BRIDGE
export GTK_A11Y=atk
: > "$root/trace"
KANVO_PREVIEW_TRACE=1 "$pruh" preview "$root/two.fr3" 2> "$root/trace" &
pid=$!
timeout 240 /usr/bin/python3 "$here/preview_atspi.py" "$root/trace" "$root/Ukazka.pdf" $shots ||
  fail "the accessibility checks failed"
qpdf --check "$root/Ukazka.pdf" >/dev/null || fail "qpdf rejects the quick export"
[ "$(pdfinfo "$root/Ukazka.pdf" | awk '/^Pages:/ {print $2}')" = 2 ] || fail "quick export has not 2 pages"

# Ctrl+wheel: up zooms in, down zooms out.
wid=$(xdotool search --name '^Ukazka$' | head -n1)
zoom() { grep -E '^preview: page ' "$root/trace" | tail -n1 | sed -E 's/.*zoom ([0-9]+) %.*/\1/'; }
wait_zoom() {
  for _ in $(seq 100); do [ "$(zoom)" = "$1" ] && return 0; sleep 0.1; done
  fail "zoom is $(zoom) %, not $1 %"
}
before=$(zoom)
xdotool mousemove --window "$wid" 500 400
xdotool keydown ctrl click 4 keyup ctrl
wait_zoom 125
xdotool keydown ctrl click 5 click 5 keyup ctrl
wait_zoom 75
echo "ctrl+wheel: $before % -> 125 % -> 75 %"

for _ in $(seq 20); do
  kill -0 "$pid" 2>/dev/null || break
  xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key Escape 2>/dev/null || true
  sleep 0.5
done
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "accessibility: toolbar, quick export, properties, outline, page setup; ctrl+wheel zoom"
