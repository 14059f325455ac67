#!/usr/bin/env bash
# On a headless KWin: one ScreenShot2 grab of an output, and the first paint
# of the overlay from PrintScreen (KWin's fake input) to the frozen frame
# under its dim, at 1920x1080 and 3840x2160; medians.
#   bench/kwin_overlay_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wayland-session.sh
run_wayland_bench kwin_overlay_bench "$PWD/bench/kwin_overlay_bench.py" \
  "ostrel tests/wayland/kwin_input tests/wayland/kwin_shot" kwin_wayland "$@"
