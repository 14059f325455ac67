# The two sanitizer build folders, configured once; sourced by
# scripts/test-sanitizers and scripts/fuzz. Both use ccache like the main build.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=true

# clang 16 with AddressSanitizer + UndefinedBehaviorSanitizer and the fuzz
# targets. Debian 12's libstdc++ offers std::expected only to a compiler that
# reports C++20 concepts in full; clang 16 implements what <expected> needs
# but reports less, hence the macro.
configure_asan_build() {
  local build=$1 clang
  [ -f "$build/build.ninja" ] && return 0
  clang=$(command -v clang++-16) || { echo "clang++-16 is missing (run scripts/install-deps)"; return 1; }
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1" \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER="$clang" \
    -DCMAKE_CXX_FLAGS="-D__cpp_concepts=202002L -Wno-macro-redefined" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DOSTREL_SANITIZE=address,undefined -DOSTREL_FUZZ=ON >/dev/null
}

configure_tsan_build() {
  local build=$1
  [ -f "$build/build.ninja" ] && return 0
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DOSTREL_SANITIZE=thread >/dev/null
}
