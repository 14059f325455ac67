#!/usr/bin/env bash
# The soak benchmark (bench/soak.py) on a virtual 1920x1080 display, in the
# session bench/desktop_bench.sh sets up. SOAK_CYCLES picks the count
# (default 1000; about a second each).
#   bench/soak.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_SCRIPT=bench/soak.py BENCH_SCREEN=1920x1080x24 exec bash bench/desktop_bench.sh "$@"
