#!/usr/bin/env bash
# The Wayland backend on a headless sway of its own (one output, then two),
# driven with a virtual keyboard (wtype) and a virtual pointer
# (virtual_pointer), checked with grim and wl-paste; a headless weston for
# what a compositor may lack.
# Prints `wayland: N passed, M failed` last; exits non-zero on any failure.
#   tests/wayland/run.sh [BUILD_DIR] [-k NAME]   (NAME picks tests by substring)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source "$root/scripts/wayland-session.sh"
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
fail() { echo "wayland: $1"; echo "wayland: 0 passed, 1 failed"; exit 1; }
for tool in sway swaymsg swaybg grim wtype wl-paste wl-copy weston dbus-run-session python3 setpriv; do
  command -v "$tool" >/dev/null || fail "missing $tool (run scripts/install-deps)"
done
for bin in ostrel tests/wayland/virtual_pointer tests/wayland/test_window; do
  [ -x "$build/$bin" ] || fail "$build/$bin is not built"
done
build=$(cd "$build" && pwd)
run_in_wayland_session sh -c 'p=$0 b=$1; shift; exec python3 "$p" --build "$b" --work "$WL_WORK" "$@"' \
  "$root/tests/wayland/wayland_tests.py" "$build" "$@"
