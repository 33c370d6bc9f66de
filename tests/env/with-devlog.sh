#!/bin/sh
# with-devlog.sh TEST [ARGS...]: runs TEST where /dev/log is an AF_UNIX datagram socket that the
# test binds and reads itself ($ORBELIN_TEST_DEVLOG). A private mount namespace with an overlay
# over /dev keeps that /dev/log invisible to every other process, and a tmpfs over /run/systemd
# hides a journal that may run on this machine, so entries take the syslog road. Needs root
# (unshare -m); without it TEST runs as it is and its receiver tests skip.
set -u
if [ "$(id -u)" != 0 ] || ! command -v unshare > /dev/null 2>&1; then exec "$@"; fi
D=$(mktemp -d "${TMPDIR:-/tmp}/orbelin-devlog.XXXXXX") || exit 1
trap 'rm -rf "$D"' EXIT INT TERM
mkdir "$D/ovl"
# The namespace's mounts vanish with its last process; nothing to undo outside.
ORBELIN_TEST_DEVLOG=$D/log.sock unshare -m --propagation private sh -c '
  set -e
  O=$0
  mount -t tmpfs tmpfs "$O"
  mkdir "$O/up" "$O/wk" "$O/lower"
  mount --rbind /dev "$O/lower"
  mount -t overlay overlay -o lowerdir=/dev,upperdir="$O/up",workdir="$O/wk" /dev
  for sub in pts shm mqueue; do
    if [ -d "$O/lower/$sub" ]; then mount --bind "$O/lower/$sub" "/dev/$sub"; fi
  done
  rm -f /dev/log
  ln -s "$ORBELIN_TEST_DEVLOG" /dev/log
  if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd; fi
  exec "$@"' "$D/ovl" "$@"
