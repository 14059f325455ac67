#!/usr/bin/env bash
# Benchmarks of the annotation editor in WebKitGTK: editor ready after a 4K
# image arrives, export of a 4K image with 20 annotations, dragging one of 200.
#   bench/editor_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/scripts/virtual-desktop.sh"

if [ "${1:-}" = "--inside" ]; then
  exec python3 "$root/bench/editor_bench.py" --build "$2" --work "$VD_WORK"
fi

build=${1:-build}
[ -x "$build/tests/platform/platform_probe" ] || { echo "editor_bench: the probe is not built" >&2; exit 1; }
run_in_virtual_session 1920x1080x24 "$0" --inside "$build"
