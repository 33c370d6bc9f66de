#!/usr/bin/env bash
# without-session-bus.sh TEST [ARGS...]: runs TEST where no D-Bus session bus can be found or
# started (private HOME and XDG_RUNTIME_DIR, no bus address, no display for an auto-launch), as
# on a headless machine without a desktop session. The test sees ORBELIN_TEST_NO_BUS=1.
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/orbelin-nobus.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP  # so the EXIT trap cleans up on a time-out too
mkdir -p "$work/home" && mkdir -m 700 "$work/run" || exit 1
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_CONFIG_HOME
ORBELIN_TEST_NO_BUS=1 "$@"
