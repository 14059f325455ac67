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

if [ "${1:-}" != "--inside" ]; then
  build=${1:-build}
  runs=${2:-20}
  for bin in "$build/ostrel" "$build/tests/platform/platform_probe"; do
    [ -x "$bin" ] || { echo "overlay_bench: $bin is not built" >&2; exit 1; }
  done
  for config in ${OVERLAY_BENCH_SIZES:-1920x1080:1 3840x2160:1 7680x2160:2}; do
    screen=${config%:*} monitors=${config#*:}
    work=$(mktemp -d /tmp/ostrel-overlay-bench.XXXXXX)
    start_virtual_desktop "$work" "${screen}x24"
    exec 4>&2 5>&1
    dbus-run-session -- "$0" --inside "$build" "$work" "$screen" "$monitors" "$runs" >"$work/session.log" 2>&1 || true
    exec 4>&- 5>&-
    stop_virtual_desktop
    rm -rf "$work"
  done
  exit
fi

build=$2
work=$3
exec 1>&5 2>&4 4>&- 5>&-
export HOME=$work/home NO_AT_BRIDGE=1 PYTHONDONTWRITEBYTECODE=1
mkdir -p "$HOME"
exec python3 "$root/bench/overlay_bench.py" --build "$build" --work "$work" --screen "$4" --monitors "$5" --runs "$6" ${OVERLAY_BENCH_TRACE:+--trace}
