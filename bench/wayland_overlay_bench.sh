#!/usr/bin/env bash
# First paint of the overlay on a headless sway: from `wtype -k Print` to the
# frozen frame under its dim on every output, at 1920x1080, 3840x2160 and on
# two 3840x2160 outputs; medians, with what the measuring itself costs.
#   bench/wayland_overlay_bench.sh [BUILD_DIR] [RUNS]   (WAYLAND_BENCH_SIZES picks outputs, e.g. "3840x2160:2")
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wayland-session.sh
run_wayland_bench wayland_overlay_bench "$PWD/bench/wayland_overlay_bench.py" \
  "ostrel tests/wayland/virtual_pointer tests/wayland/pixel_watch" sway "$@"
