#!/bin/bash
# with-xvfb-tray.sh [--no-tray] TEST [ARGS...]
# Runs TEST on a private X server (Xvfb on a display it picks itself) with a notification area
# (trayer) already up (none with --no-tray),
# in private HOME / XDG folders and on a private session bus instead of the caller's (inside the
# SMB rig, with-smb.sh: in the rig's own session, whose bus GVfs serves). Everything
# started here is stopped again, also when the test fails.
set -u
if [ "${1:-}" = "--on-the-bus" ]; then
  shift
  # Xvfb picks a free display itself and writes its number once it takes connections: tests
  # started side by side never share a display (xvfb-run -a can hand two of them the same number,
  # and the loser's test then runs on the winner's display).
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$XDG_RUNTIME_DIR/display" \
    2>"$XDG_RUNTIME_DIR/xvfb.log" &
  xvfb=$!
  for _ in $(seq 300); do
    [ -s "$XDG_RUNTIME_DIR/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$XDG_RUNTIME_DIR/display" ]; then
    echo "with-xvfb-tray: Xvfb did not come up" >&2
    grep -v 'Failed to set fd limit' "$XDG_RUNTIME_DIR/xvfb.log" >&2
    kill "$xvfb" 2>/dev/null
    exit 1
  fi
  DISPLAY=":$(head -n 1 "$XDG_RUNTIME_DIR/display")"
  export DISPLAY
  "$0" --inside-xvfb "$@"
  rc=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  exit $rc
fi
if [ "${1:-}" = "--inside-xvfb" ]; then
  shift
  if [ "${1:-}" = "--no-tray" ]; then
    # A desktop without a notification area: the test starts trayer itself when it wants one.
    shift
    "$@"
    exit $?
  fi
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

# Inside the SMB rig its desktop session stays as it is (home, runtime folder, session bus with
# GVfs): only the X server and the tray come in.
if [ -n "${ORBELIN_RIG:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY
  exec "$0" --on-the-bus "$@"
fi

root=$(mktemp -d /tmp/orbelin-xvfb.XXXXXX)
# What the session bus started on demand (a keyring, GVfs) may outlive the bus for a moment: every
# process of this run's session ends, and a FUSE mount left in its folder goes, before the folder.
cleanup() {
  local p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    grep -qaF "XDG_RUNTIME_DIR=$root/run" "$p/environ" 2>/dev/null && kill "${p#/proc/}" 2>/dev/null
  done
  grep -qF " $root/" /proc/mounts && { fusermount3 -u -z "$root/run/gvfs" 2>/dev/null || umount -l "$root/run/gvfs" 2>/dev/null; }
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p -m 700 "$root/home" "$root/config" "$root/data" "$root/run" "$root/etc-xdg"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_RUNTIME_DIR="$root/run" XDG_CONFIG_DIRS="$root/etc-xdg"
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY
# No share is mounted here: GIO keeps to local files and starts no GVfs daemons on the bus.
export GIO_USE_VFS=local

# The script runs itself inside a session bus of its own, as a desktop has one: the program's
# interface, a second start's "/STATUS" and the desktop's notification services meet there.
dbus-run-session -- "$0" --on-the-bus "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
