#!/usr/bin/env bash
# Platform tests: the real Linux facilities on a virtual desktop of their own
# (Xvfb 3840x1080, openbox, a session bus, an unlocked Secret Service).
# Prints `platform: N passed, M failed` last; exits non-zero on any failure.
#   tests/platform/run.sh [BUILD_DIR] [-k NAME]   (NAME picks tests by substring)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source "$root/scripts/virtual-desktop.sh"

# Inside the session: the keyring, then the tests.
if [ "${1:-}" = "--inside" ]; then
  build=$2
  shift 2
  eval "$(printf 'ostrel-tests' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" >/dev/null
  exec python3 "$root/tests/platform/desktop_tests.py" --build "$build" --work "$VD_WORK" "$@"
fi

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
for tool in Xvfb openbox dbus-run-session gnome-keyring-daemon xdotool xclip xprop xwininfo xrandr python3; do
  command -v "$tool" >/dev/null || { echo "platform: missing $tool (run scripts/install-deps)"; echo "platform: 0 passed, 1 failed"; exit 1; }
done
for bin in "$build/ostrel" "$build/tests/platform/platform_probe"; do
  [ -x "$bin" ] || { echo "platform: $bin is not built"; echo "platform: 0 passed, 1 failed"; exit 1; }
done
run_in_virtual_session 3840x1080x24 "$0" --inside "$build" "$@"
