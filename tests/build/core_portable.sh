#!/usr/bin/env bash
# ctest: the core stays portable. No core file includes a POSIX header, and
# every core source compiles (syntax only) with the Windows cross compiler
# of Debian's mingw-w64, against the real headers of the libraries the core
# uses. The OCR engine (OpenCV, which Debian builds for Linux only) stays
# out. A failure names the file and the compiler's first errors.
#   core_portable.sh <source folder> <work folder>
set -euo pipefail
src=$1
work=$2

posix=$(grep -rnE '^\s*#\s*include\s*<(unistd|fcntl|dirent|dlfcn|poll|pthread|pwd|grp|termios|syslog|spawn|sys/[a-z_]+)\.h>' \
  "$src/core" || true)
if [ -n "$posix" ]; then
  echo "core_portable: POSIX headers in the core (put the call behind core/desktop/system.h):"
  echo "$posix"
  exit 1
fi

cxx=x86_64-w64-mingw32-g++-posix  # the posix thread model: std::thread and std::mutex
if ! command -v "$cxx" >/dev/null; then
  echo "core_portable: $cxx is missing (Debian package g++-mingw-w64-x86-64-posix, from scripts/install-deps)"
  exit 1
fi

# Only the libraries' own headers, never the rest of /usr/include: those
# headers are written for Windows too, while glibc's would hide a POSIX call.
multiarch=$(gcc -print-multiarch)
headers="$work/include"
rm -rf "$work"
mkdir -p "$headers"
for h in nlohmann png.h pngconf.h pnglibconf.h jpeglib.h jerror.h jmorecfg.h libdeflate.h sodium.h sodium \
  "$multiarch/jconfig.h" "$multiarch/curl"; do
  if [ ! -e "/usr/include/$h" ]; then
    echo "core_portable: /usr/include/$h is missing (scripts/install-deps)"
    exit 1
  fi
  ln -s "/usr/include/$h" "$headers/$(basename "$h")"
done

cd "$src"
find core -name '*.cpp' -not -path 'core/ocr/*' | sort >"$work/sources"
# One compiler per core; each writes its own log, printed for the failures.
xargs -P "$(nproc)" -I{} sh -c '
  log="$1/$(echo "$2" | tr / _).log"
  "$0" -std=c++23 -fsyntax-only -Wall -I. -isystem "$1/include" \
    -DOSTREL_VERSION=\"0.0.0\" -DOSTREL_OCR_FALLBACK_DIR=\"\" "$2" >"$log" 2>&1 || echo "$2" >>"$1/failed"
' "$cxx" "$work" {} <"$work/sources"
if [ -s "$work/failed" ]; then
  while read -r f; do
    echo "== $f"
    grep -m 5 -E 'error|warning' "$work/$(echo "$f" | tr / _).log" || head -n 5 "$work/$(echo "$f" | tr / _).log"
  done <"$work/failed"
  echo "core_portable: $(wc -l <"$work/failed") of $(wc -l <"$work/sources") core sources do not compile for Windows"
  exit 1
fi
echo "core_portable: $(wc -l <"$work/sources") core sources compile for Windows"
