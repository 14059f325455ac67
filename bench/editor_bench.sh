#!/usr/bin/env bash
# Benchmarks of the annotation editor in WebKitGTK: editor ready after a 4K
# image arrives, export of a 4K image with 20 annotations, dragging one of 200.
#   bench/editor_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/scripts/virtual-desktop.sh"

if [ "${1:-}" != "--inside" ]; then
  build=${1:-build}
  [ -x "$build/tests/platform/platform_probe" ] || { echo "editor_bench: the probe is not built" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrel-bench.XXXXXX)
  cleanup() {
    stop_virtual_desktop
    rm -rf "$work"
  }
  trap cleanup EXIT
  start_virtual_desktop "$work" 1920x1080x24
  exec 4>&2 5>&1
  dbus-run-session -- "$0" --inside "$build" "$work" >"$work/session.log" 2>&1
  exit
fi

build=$2
work=$3
exec 1>&5 2>&4 4>&- 5>&-
export HOME=$work/home NO_AT_BRIDGE=1 PYTHONDONTWRITEBYTECODE=1
mkdir -p "$HOME"
exec python3 "$root/bench/editor_bench.py" --build "$build" --work "$work"
