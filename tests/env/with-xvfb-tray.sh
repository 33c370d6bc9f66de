#!/bin/bash
# Runs "$@" on a private X server (xvfb-run -a) with a notification area (trayer) already up,
# in private HOME / XDG folders and without the caller's session bus. Everything started here is
# stopped again, also when the test fails.
set -u
if [ "${1:-}" = "--inside-xvfb" ]; then
  shift
  trayer --edge top --align right --widthtype pixel --width 200 --height 32 --tint 0x3060a0 \
    --transparent true --alpha 0 >"$XDG_RUNTIME_DIR/trayer.log" 2>&1 &
  tray=$!
  trap 'kill $tray 2>/dev/null; wait $tray 2>/dev/null' EXIT
  # The program must find the tray host's selection already owned.
  for _ in $(seq 50); do
    if xwininfo -root -tree 2>/dev/null | grep -qi trayer; then break; fi
    sleep 0.1
  done
  sleep 0.5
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

# The shell xvfb-run uses passes no functions on: the script runs itself inside.
xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" "$0" --inside-xvfb "$@"
