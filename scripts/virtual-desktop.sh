# Sourced by the scripts that need an X desktop of their own: Xvfb on a free
# display plus openbox with a configuration that binds no keys (the stock one
# takes Print; VD_OPENBOX_RC names another).
#   start_virtual_desktop WORK_DIR SCREEN   e.g. 3840x1080x24; exports DISPLAY
#   stop_virtual_desktop
#   run_in_virtual_session SCREEN COMMAND...  all of it around one command
#   start_tray WORK_DIR                     a tray (tint2's), where there is one
vd_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

start_virtual_desktop() {
  local work=$1 screen=$2
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  vd_xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
  openbox --sm-disable --config-file "${VD_OPENBOX_RC:-$vd_root/tests/platform/openbox-rc.xml}" >"$work/openbox.log" 2>&1 &
  vd_wm_pid=$!
  for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
}

# A tray, so that a main window closed hides there as on a usual desktop
# (without one it is minimised); ends with the display.
start_tray() {
  local rc=/usr/share/tint2/horizontal-dark-opaque.tint2rc
  command -v tint2 >/dev/null && [ -f "$rc" ] || return 0
  sed -e 's/^panel_items = .*/panel_items = S/' -e '/^launcher_item_app/d' "$rc" >"$1/tint2rc"
  tint2 -c "$1/tint2rc" >"$1/tint2.log" 2>&1 </dev/null &
}

stop_virtual_desktop() {
  [ -n "${vd_wm_pid:-}" ] && kill "$vd_wm_pid" 2>/dev/null || true
  [ -n "${vd_xvfb_pid:-}" ] && kill "$vd_xvfb_pid" 2>/dev/null || true
}

# Runs COMMAND... on a virtual desktop of its own, in a private session bus,
# with a fresh work folder (exported as VD_WORK, removed afterwards) holding
# the logs and HOME; VD_XVFB_PID names the X server. The command's output is ours; what the bus and the
# services it starts print goes to $VD_WORK/session.log. Returns the
# command's status.
run_in_virtual_session() {
  local screen=$1 rc=0
  shift
  vd_work=$(mktemp -d /tmp/ostrel-session.XXXXXX)
  trap vd_cleanup EXIT
  start_virtual_desktop "$vd_work" "$screen"
  mkdir -p "$vd_work/home"
  # fds 4 and 5 carry our stderr and stdout past the session's log.
  VD_WORK=$vd_work VD_XVFB_PID=$vd_xvfb_pid HOME=$vd_work/home NO_AT_BRIDGE=1 PYTHONDONTWRITEBYTECODE=1 \
    dbus-run-session -- bash -c 'exec 1>&5 2>&4 4>&- 5>&-; exec "$@"' session "$@" \
    4>&2 5>&1 >"$vd_work/session.log" 2>&1 || rc=$?
  vd_cleanup
  trap - EXIT
  return "$rc"
}

vd_cleanup() {
  stop_virtual_desktop
  [ -n "${vd_work:-}" ] && rm -rf "$vd_work"
  vd_work=
}
