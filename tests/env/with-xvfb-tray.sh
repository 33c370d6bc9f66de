#!/bin/bash
# Runs "$@" on a private X server (xvfb-run -a) with a notification area (trayer) already up,
# in private HOME / XDG folders and on a private session bus instead of the caller's. Everything
# started here is stopped again, also when the test fails.
set -u
if [ "${1:-}" = "--inside-xvfb" ]; then
  shift
  trayer --edge top --align right --widthtype pixel --width 200 --height 32 --tint 0x3060a0 \
    --transparent true --alpha 0 >"$XDG_RUNTIME_DIR/trayer.log" 2>&1 &
  tray=$!
  trap 'kill $tray 2>/dev/null; wait $tray 2>/dev/null' EXIT
  # The program must find the tray host's selection already owned. On a loaded machine (the
  # sanitizer builds run many tests at once) trayer can take seconds to come up.
  up=
  for _ in $(seq 300); do
    if xwininfo -root -tree 2>/dev/null | grep -qi trayer; then up=1; break; fi
    kill -0 "$tray" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$up" ]; then
    echo "with-xvfb-tray: trayer did not come up" >&2
    cat "$XDG_RUNTIME_DIR/trayer.log" >&2
    exit 1
  fi
  sleep 1
  "$@"
  exit $?
fi

root=$(mktemp -d /tmp/orbelin-xvfb.XXXXXX)
cleanup() { rm -rf "$root"; }
trap cleanup EXIT
mkdir -p -m 700 "$root/home" "$root/config" "$root/data" "$root/run" "$root/etc-xdg"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_RUNTIME_DIR="$root/run" XDG_CONFIG_DIRS="$root/etc-xdg"
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY

# The shell xvfb-run uses passes no functions on: the script runs itself inside. A session bus of
# its own, as a desktop has one: the program's interface, a second start's "/STATUS" and the
# desktop's notification services meet there.
dbus-run-session -- xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" "$0" --inside-xvfb "$@" \
  2> >(grep -v 'Failed to set fd limit' >&2)
