#!/usr/bin/env bash
# Benchmarks of the Linux desktop on a virtual 3840x2160 display: monitor
# grab, page->core->page round trip, a 12 MB reply, start to main window.
# BENCH_SCRIPT and BENCH_SCREEN run another script (bench/soak.sh) the same way.
#   bench/desktop_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/scripts/virtual-desktop.sh"

if [ "${1:-}" = "--inside" ]; then
  eval "$(printf 'ostrel-bench' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" >/dev/null
  exec python3 "$root/${BENCH_SCRIPT:-bench/desktop_bench.py}" --build "$2" --work "$VD_WORK"
fi

build=${1:-build}
for bin in "$build/ostrel" "$build/tests/platform/platform_probe"; do
  [ -x "$bin" ] || { echo "desktop_bench: $bin is not built" >&2; exit 1; }
done
run_in_virtual_session "${BENCH_SCREEN:-3840x2160x24}" "$0" --inside "$build"
