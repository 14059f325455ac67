#!/usr/bin/env bash
# What Ostrel weighs between captures: the proportional set size of its whole
# process tree (the program and its web processes) and the X server's growth,
# with the main window in a tray (tint2). One virtual desktop of 3840x2160:
# idle, after ten captures, after a full-HD OCR; one of two 3840x2160
# monitors: the peak during a capture. Prints a table with the aims.
#   bench/memory_bench.sh [BUILD_DIR]   (MEMORY_BENCH_SIZES picks desktops, e.g. "7680x2160:2")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/scripts/virtual-desktop.sh"

if [ "${1:-}" = "--inside" ]; then
  start_tray "$VD_WORK"
  exec python3 "$root/bench/memory_bench.py" --build "$2" --work "$VD_WORK" --screen "$3" --monitors "$4" \
    --results "$5"
fi

build=${1:-build}
for bin in "$build/ostrel" "$build/tests/platform/platform_probe"; do
  [ -x "$bin" ] || { echo "memory_bench: $bin is not built" >&2; exit 1; }
done
results=$(mktemp /tmp/ostrel-memory-bench.XXXXXX)
for config in ${MEMORY_BENCH_SIZES:-3840x2160:1 7680x2160:2}; do
  screen=${config%:*} monitors=${config#*:}
  run_in_virtual_session "${screen}x24" "$0" --inside "$build" "$screen" "$monitors" "$results" || true
done
python3 "$root/bench/memory_bench.py" --table "$results"
rm -f "$results"
