# Sourced by the scripts that need an X desktop of their own: Xvfb on a free
# display plus openbox with a configuration that binds no keys (the stock one
# takes Print).
#   start_virtual_desktop WORK_DIR SCREEN   e.g. 3840x1080x24; exports DISPLAY
#   stop_virtual_desktop
vd_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

start_virtual_desktop() {
  local work=$1 screen=$2
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  vd_xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
  openbox --sm-disable --config-file "$vd_root/tests/platform/openbox-rc.xml" >"$work/openbox.log" 2>&1 &
  vd_wm_pid=$!
  for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
}

stop_virtual_desktop() {
  [ -n "${vd_wm_pid:-}" ] && kill "$vd_wm_pid" 2>/dev/null || true
  [ -n "${vd_xvfb_pid:-}" ] && kill "$vd_xvfb_pid" 2>/dev/null || true
}
