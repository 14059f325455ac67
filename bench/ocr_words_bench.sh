#!/usr/bin/env bash
# OCR words and characters per kind of text, beside Tesseract (see ocr_words_bench.py).
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/ocr_words_bench.py "${1:-build}"
