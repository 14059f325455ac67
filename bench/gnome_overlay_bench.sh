#!/usr/bin/env bash
# The overlay on a headless GNOME: from `ostrel --capture region` to the
# frozen frame drawn in the fullscreen overlay, at 1920x1080 and 3840x2160,
# with the Screenshot portal's own answer time; medians.
#   bench/gnome_overlay_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/scripts/wayland-session.sh"
build=${1:-build}
runs=${2:-15}
[ -x "$build/ostrel" ] || { echo "gnome_overlay_bench: $build/ostrel is not built" >&2; exit 1; }
command -v gnome-shell >/dev/null || { echo "gnome_overlay_bench: gnome-shell is missing" >&2; exit 1; }
build=$(cd "$build" && pwd)
# One session per size: the portal stays with the shell it first met.
for size in ${BENCH_SIZES:-1920x1080 3840x2160}; do
  run_in_wayland_session sh -c 'exec python3 "$0" --build "$1" --work "$WL_WORK" --runs "$2" --size "$3"' \
    "$root/bench/gnome_overlay_bench.py" "$build" "$runs" "$size" 2>/dev/null || true
done
