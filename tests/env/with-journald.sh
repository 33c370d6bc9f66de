#!/bin/sh
# with-journald.sh TEST [ARGS...]: runs TEST beside a systemd-journald of its own. The journal runs
# in a private mount namespace (tmpfs over /run/systemd, /run/log and /var/log/journal, so neither
# a journal of this machine nor its files are touched) and a private PID namespace, so journald
# dies with the test whatever happens. TEST finds $ORBELIN_TEST_JOURNAL set. Needs root and
# systemd-journald; otherwise TEST runs as it is and its journal tests skip.
set -u
JOURNALD=/lib/systemd/systemd-journald
if [ "$(id -u)" != 0 ] || [ ! -x "$JOURNALD" ] || ! command -v unshare > /dev/null 2>&1; then
  exec "$@"
fi
# Mount points that are missing are made for the namespace's tmpfs and removed afterwards.
made=""
for d in /run/systemd /run/log /var/log/journal; do
  if [ ! -d "$d" ]; then mkdir -p "$d" && made="$made $d"; fi
done
cleanup() { for d in $made; do rmdir "$d" 2> /dev/null; done; }
trap cleanup EXIT INT TERM
ORBELIN_TEST_JOURNAL=1 unshare -m -p --fork --kill-child --mount-proc --propagation private sh -c '
  set -e
  J=$0
  for d in /run/systemd /run/log /var/log/journal; do mount -t tmpfs tmpfs "$d"; done
  "$J" > /run/log/journald.out 2>&1 &
  i=0
  while [ ! -S /run/systemd/journal/socket ]; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then echo "journald did not start" >&2; cat /run/log/journald.out >&2; exit 1; fi
    sleep 0.05
  done
  "$@"' "$JOURNALD" "$@"
