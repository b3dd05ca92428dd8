# Sourced by the display tests: start_xvfb starts a private Xvfb server,
# exports its DISPLAY and stops it when the test's shell exits.
#   . "$(dirname "$0")/../support/xvfb.sh"; start_xvfb "$scratch_folder"; [start_wm]
xvfb_pid=""
wm_pid=""
stop_xvfb() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  wm_pid=""
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
# A window manager on the display (openbox), for tests where maximizing and
# focus matter.
start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
}
start_xvfb() {
  local folder=$1
  exec 3> "$folder/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$folder/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$folder/display")"
  unset WAYLAND_DISPLAY
}
