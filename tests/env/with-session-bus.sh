#!/usr/bin/env bash
# with-session-bus.sh TEST [ARGS...]: runs TEST on a private D-Bus session bus of its own, with
# nothing else on it (no notification service, no keyring), a private HOME and XDG_RUNTIME_DIR
# and no display. The bus and every folder made here are gone afterwards, whatever the outcome.
# The test sees ORBELIN_TEST_SESSION_BUS=1.
set -u
command -v dbus-run-session >/dev/null || { echo "with-session-bus: dbus-run-session is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orbelin-bus.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM HUP INT
mkdir -p "$work/home" && mkdir -m 700 "$work/run" || exit 1
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_CONFIG_HOME
ORBELIN_TEST_SESSION_BUS=1 dbus-run-session -- "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
