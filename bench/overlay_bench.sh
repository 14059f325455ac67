#!/usr/bin/env bash
# First paint of the overlay: from `xdotool key Print` to the frozen frame
# under its dim on every monitor, with Ostrel in the tray (and, apart, with
# its main window open, which the cycle hides). One virtual desktop per size:
# 1920x1080, 3840x2160, two 3840x2160 monitors.
#   bench/overlay_bench.sh [BUILD_DIR] [RUNS]
# OVERLAY_BENCH_TRACE=1 adds the median time of each step (see --trace in
# overlay_bench.py); OVERLAY_BENCH_SIZES picks desktops, e.g. "3840x2160:1".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/scripts/virtual-desktop.sh"

if [ "${1:-}" = "--inside" ]; then
  start_tray "$VD_WORK"
  exec python3 "$root/bench/overlay_bench.py" --build "$2" --work "$VD_WORK" --screen "$3" --monitors "$4" \
    --runs "$5" ${OVERLAY_BENCH_TRACE:+--trace}
fi

build=${1:-build}
runs=${2:-20}
for bin in "$build/ostrel" "$build/tests/platform/platform_probe"; do
  [ -x "$bin" ] || { echo "overlay_bench: $bin is not built" >&2; exit 1; }
done
for config in ${OVERLAY_BENCH_SIZES:-1920x1080:1 3840x2160:1 7680x2160:2}; do
  screen=${config%:*} monitors=${config#*:}
  run_in_virtual_session "${screen}x24" "$0" --inside "$build" "$screen" "$monitors" "$runs" || true
done
