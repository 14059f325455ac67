# Sourced by the scripts that drive a headless Wayland compositor (sway will
# not run as root, and the session bus wants the user in passwd): runs a
# command in a session bus of its own, as a throw-away system user when we
# are root, with a clean environment and a work folder it owns.
#   run_in_wayland_session COMMAND...   exports WL_WORK (removed afterwards)
run_in_wayland_session() {
  local rc=0 user=
  WL_WORK=$(mktemp -d /tmp/ostrel-wayland.XXXXXX)
  chmod 755 "$WL_WORK"
  mkdir -p "$WL_WORK/home"
  local run=()
  if [ "$(id -u)" -eq 0 ]; then
    user=ostrel-wl-$$
    useradd --system --no-create-home --home-dir "$WL_WORK/home" --shell /usr/sbin/nologin "$user"
    chown -R "$user:" "$WL_WORK"
    run=(setpriv --reuid="$user" --regid="$user" --clear-groups)
  fi
  "${run[@]}" env -i PATH="$PATH" HOME="$WL_WORK/home" LANG=C.UTF-8 NO_AT_BRIDGE=1 PYTHONDONTWRITEBYTECODE=1 \
    WL_WORK="$WL_WORK" ${OSTREL_TRACE:+OSTREL_TRACE=1} \
    ${WAYLAND_BENCH_SIZES:+WAYLAND_BENCH_SIZES="$WAYLAND_BENCH_SIZES"} dbus-run-session -- "$@" || rc=$?
  if [ -n "$user" ]; then
    # What the session started and left running (a keyring daemon, a web
    # process) would keep the user in use: end it, then remove the user.
    pkill -KILL -u "$user" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      userdel "$user" 2>/dev/null && break
      sleep 0.2
    done
  fi
  rm -rf "$WL_WORK"
  return "$rc"
}

# A layer of Python tests on a headless compositor: checks the tools and
# built programs it needs, then runs TESTS in a session with the build folder
# and the rest of the arguments (-k NAME). Prints `LAYER: 0 passed, 1 failed`
# when something is missing.
#   run_wayland_layer LAYER TESTS "TOOL..." "PROGRAM..." [BUILD_DIR] [-k NAME]
run_wayland_layer() {
  local layer=$1 tests=$2 tools=$3 programs=$4 build=build tool bin
  shift 4
  if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
  for tool in $tools; do
    command -v "$tool" >/dev/null || { printf '%s: missing %s (run scripts/install-deps)\n%s: 0 passed, 1 failed\n' \
      "$layer" "$tool" "$layer"; return 1; }
  done
  for bin in $programs; do
    [ -x "$build/$bin" ] || { printf '%s: %s is not built\n%s: 0 passed, 1 failed\n' "$layer" "$build/$bin" "$layer"
      return 1; }
  done
  build=$(cd "$build" && pwd)
  run_in_wayland_session sh -c 'p=$0 b=$1; shift; exec python3 "$p" --build "$b" --work "$WL_WORK" "$@"' \
    "$tests" "$build" "$@"
}

# A benchmark on a headless compositor: checks the built programs and the
# compositor it needs, then runs SCRIPT in a session with the build folder
# and the number of runs.
#   run_wayland_bench NAME SCRIPT "PROGRAM..." COMPOSITOR [BUILD_DIR] [RUNS]
run_wayland_bench() {
  local name=$1 script=$2 programs=$3 compositor=$4 build=${5:-build} runs=${6:-15} bin
  for bin in $programs; do
    [ -x "$build/$bin" ] || { echo "$name: $build/$bin is not built" >&2; return 1; }
  done
  command -v "$compositor" >/dev/null || { echo "$name: $compositor is missing" >&2; return 1; }
  build=$(cd "$build" && pwd)
  run_in_wayland_session sh -c 'exec python3 "$0" --build "$1" --work "$WL_WORK" --runs "$2"' \
    "$script" "$build" "$runs" || true
}
