# Sourced by the scripts that drive a headless Wayland compositor (sway will
# not run as root, and the session bus wants the user in passwd): runs a
# command in a session bus of its own, as a throw-away system user when we
# are root, with a clean environment and a work folder it owns.
#   run_in_wayland_session COMMAND...   exports WL_WORK (removed afterwards)
run_in_wayland_session() {
  local rc=0 user=
  WL_WORK=$(mktemp -d /tmp/ostrel-wayland.XXXXXX)
  chmod 755 "$WL_WORK"
  mkdir -p "$WL_WORK/home"
  local run=()
  if [ "$(id -u)" -eq 0 ]; then
    user=ostrel-wl-$$
    useradd --system --no-create-home --home-dir "$WL_WORK/home" --shell /usr/sbin/nologin "$user"
    chown -R "$user:" "$WL_WORK"
    run=(setpriv --reuid="$user" --regid="$user" --clear-groups)
  fi
  "${run[@]}" env -i PATH="$PATH" HOME="$WL_WORK/home" LANG=C.UTF-8 NO_AT_BRIDGE=1 PYTHONDONTWRITEBYTECODE=1 \
    WL_WORK="$WL_WORK" ${OSTREL_TRACE:+OSTREL_TRACE=1} dbus-run-session -- "$@" || rc=$?
  if [ -n "$user" ]; then
    # What the session started and left running (a keyring daemon, a web
    # process) would keep the user in use: end it, then remove the user.
    pkill -KILL -u "$user" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      userdel "$user" 2>/dev/null && break
      sleep 0.2
    done
  fi
  rm -rf "$WL_WORK"
  return "$rc"
}
