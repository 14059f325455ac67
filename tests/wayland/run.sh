#!/usr/bin/env bash
# The Wayland backend on a headless sway of its own (one output, then two),
# driven with a virtual keyboard (wtype) and a virtual pointer
# (virtual_pointer), checked with grim and wl-paste.
# Prints `wayland: N passed, M failed` last; exits non-zero on any failure.
#   tests/wayland/run.sh [BUILD_DIR] [-k NAME]   (NAME picks tests by substring)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
fail() { echo "wayland: $1"; echo "wayland: 0 passed, 1 failed"; exit 1; }
for tool in sway swaymsg swaybg grim wtype wl-paste wl-copy dbus-run-session python3 setpriv; do
  command -v "$tool" >/dev/null || fail "missing $tool (run scripts/install-deps)"
done
for bin in "$build/ostrel" "$build/tests/wayland/virtual_pointer"; do
  [ -x "$bin" ] || fail "$bin is not built"
done
build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/ostrel-wayland.XXXXXX)
chmod 755 "$work"
made_user=
cleanup() {
  rm -rf "$work"
  [ -n "$made_user" ] && userdel "$made_user" 2>/dev/null || true
}
trap cleanup EXIT

run=()
if [ "$(id -u)" -eq 0 ]; then
  # sway will not run as root, and the session bus wants the user in passwd:
  # a throw-away system user runs the session.
  user=ostrel-wl-$$
  useradd --system --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
  made_user=$user
  mkdir -p "$work/home"
  chown -R "$user:" "$work"
  run=(setpriv --reuid="$user" --regid="$user" --clear-groups)
fi
"${run[@]}" env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8 NO_AT_BRIDGE=1 PYTHONDONTWRITEBYTECODE=1 ${OSTREL_TRACE:+OSTREL_TRACE=1} \
  dbus-run-session -- python3 "$root/tests/wayland/wayland_tests.py" --build "$build" --work "$work" "$@"
