#!/usr/bin/env bash
# with-change-net.sh TEST [ARGS...]: runs the change-watcher tests with a system bus of their own
# (a private dbus-daemon that lets any connection own any name, named by DBUS_SYSTEM_BUS_ADDRESS)
# and, as root, in network and mount namespaces of their own (ORBELIN_CHANGE_NS=1), where the
# test may add and remove addresses and routes without touching the machine. Without root the
# test runs in the machine's network and skips the cases that change it.
set -u
if [ "${ORBELIN_CHANGE_NS:-}" != 1 ] && [ "$(id -u)" = 0 ] && unshare -n -m true 2> /dev/null; then
  exec env ORBELIN_CHANGE_NS=1 unshare -n -m "$0" "$@"
fi
if [ "${ORBELIN_CHANGE_NS:-}" = 1 ]; then
  ip link set lo up || exit 1
else
  echo "with-change-net: no private network namespace here; the network cases are skipped" >&2
fi
command -v dbus-daemon > /dev/null || { echo "with-change-net: dbus-daemon is missing" >&2; exit 1; }

work=$(mktemp -d)
bus=
cleanup() {
  if [ -n "$bus" ]; then kill "$bus" 2> /dev/null; wait "$bus" 2> /dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
cat > "$work/bus.conf" << CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile > "$work/bus.log" 2>&1 &
bus=$!
for _ in $(seq 100); do [ -S "$work/system_bus_socket" ] && break; sleep 0.05; done
[ -S "$work/system_bus_socket" ] || { echo "with-change-net: the bus did not start" >&2; cat "$work/bus.log" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system_bus_socket
"$@"
