#!/usr/bin/env bash
# The Wayland backend on a headless KWin (KDE Plasma's compositor) of its
# own with two outputs: grabs through KWin's ScreenShot2, hotkeys through
# KGlobalAccel, input through KWin's fake input, the clipboard from wl-paste.
# Prints `kwin: N passed, M failed` last; exits non-zero on any failure.
#   tests/wayland/run-kwin.sh [BUILD_DIR] [-k NAME]   (NAME picks tests by substring)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wayland-session.sh
run_wayland_layer kwin "$PWD/tests/wayland/kwin_tests.py" \
  "kwin_wayland swaybg wl-paste wl-copy gdbus dbus-run-session python3 setpriv" \
  "ostrel tests/wayland/kwin_input tests/wayland/kwin_shot" "$@"
