#!/usr/bin/env bash
# The Wayland backend on a headless sway of its own (one output, then two),
# driven with a virtual keyboard (wtype) and a virtual pointer
# (virtual_pointer), checked with grim and wl-paste; a headless weston for
# what a compositor may lack.
# Prints `wayland: N passed, M failed` last; exits non-zero on any failure.
#   tests/wayland/run.sh [BUILD_DIR] [-k NAME]   (NAME picks tests by substring)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wayland-session.sh
run_wayland_layer wayland "$PWD/tests/wayland/wayland_tests.py" \
  "sway swaymsg swaybg grim wtype wl-paste wl-copy weston dbus-run-session python3 setpriv" \
  "ostrel tests/wayland/virtual_pointer tests/wayland/test_window" "$@"
