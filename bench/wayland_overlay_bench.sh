#!/usr/bin/env bash
# First paint of the overlay on a headless sway: from `wtype -k Print` to the
# frozen frame under its dim on every output, at 1920x1080, 3840x2160 and on
# two 3840x2160 outputs; medians, with what the measuring itself costs.
#   bench/wayland_overlay_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/scripts/wayland-session.sh"
build=${1:-build}
runs=${2:-15}
for bin in ostrel tests/wayland/virtual_pointer tests/wayland/pixel_watch; do
  [ -x "$build/$bin" ] || { echo "wayland_overlay_bench: $build/$bin is not built" >&2; exit 1; }
done
command -v sway >/dev/null || { echo "wayland_overlay_bench: sway is missing" >&2; exit 1; }
build=$(cd "$build" && pwd)
run_in_wayland_session sh -c 'exec python3 "$0" --build "$1" --work "$WL_WORK" --runs "$2"' \
  "$root/bench/wayland_overlay_bench.py" "$build" "$runs" || true
