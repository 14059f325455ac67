#!/usr/bin/env bash
# Ostrel on GNOME: a headless gnome-shell of its own with the portal
# (xdg-desktop-portal + -gnome) on the run's session bus, driven through
# `ostrel --driver` (the headless seat has no input device).
# Prints `gnome: N passed, M failed` last; exits non-zero on any failure.
#   tests/wayland/run-gnome.sh [BUILD_DIR] [-k NAME]   (NAME picks tests by substring)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source "$root/scripts/wayland-session.sh"
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
fail() { echo "gnome: $1"; echo "gnome: 0 passed, 1 failed"; exit 1; }
for tool in gnome-shell gdbus gsettings dbus-daemon dbus-update-activation-environment dbus-run-session python3 setpriv; do
  command -v "$tool" >/dev/null || fail "missing $tool (run scripts/install-deps)"
done
for portal in xdg-desktop-portal xdg-desktop-portal-gnome; do
  [ -x "/usr/libexec/$portal" ] || fail "missing $portal (run scripts/install-deps)"
done
[ -x "$build/ostrel" ] || fail "$build/ostrel is not built"
build=$(cd "$build" && pwd)
# What the session's services say (the shell, the portal, the bus) is kept
# aside and shown only when something failed.
chatter=$(mktemp)
trap 'rm -f "$chatter"' EXIT
rc=0
run_in_wayland_session sh -c 'p=$0 b=$1; shift; exec python3 "$p" --build "$b" --work "$WL_WORK" "$@"' \
  "$root/tests/wayland/gnome_tests.py" "$build" "$@" 2>"$chatter" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "gnome: the session said (last lines):"
  tail -n 60 "$chatter"
fi
exit "$rc"
