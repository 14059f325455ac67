#!/usr/bin/env bash
# OCR accuracy, speed and memory against Tesseract (see ocr_bench.py).
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/ocr_bench.py "${1:-build}"
