#!/usr/bin/env bash
# with-smb.sh ADDR_A ADDR_B TEST [ARGS...]: starts the SMB rig (smb-rig.sh) on the two loopback
# addresses in a fresh temporary folder, runs the test inside its session with the rig's
# variables (ORBELIN_SMB_*, ORBELIN_DRIVE_ROOT, ORBELIN_RIG_SCRIPT for "down/up/block-smb/
# unblock-smb/stop-server/start-server ADDR" and "count ADDR KIND"), and ends everything the rig
# started. Exits with the test's status; 77 (skipped) where it cannot run (not root, no
# namespaces).
#
# The rig and the test run in namespaces of their own: a network namespace (the addresses and the
# nftables tables exist only there), a mount namespace with a private /tmp (the rig's folder, the
# FUSE mount and every temporary file of the test) and a PID namespace whose first process is
# this script. However the test ends (its own end, a failure, SIGTERM, SIGINT, or CTest's kill
# at a time limit, which may take this script first), the kernel ends every process of the rig
# with the namespace and removes its addresses, tables and mounts; nothing is left to clean up.
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  # The first process of the namespaces: what it started dies with it.
  shift
  A=$1 B=$2
  shift 2
  # A checkout under /tmp (a fresh clone there) stays where it was over the private /tmp: it is
  # held on /mnt of this mount namespace meanwhile and moved back.
  top=$(cd "$here/../.." && pwd)
  case "$top" in
    /tmp/?*) mount --bind "$top" /mnt || exit 1 ;;
  esac
  mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 1
  case "$top" in
    /tmp/?*) mkdir -p "$top" && mount --move /mnt "$top" || exit 1 ;;
  esac
  ip link set lo up || exit 1
  ORBELIN_RIG=$(mktemp -d /tmp/orbelin-rig.XXXXXX) || exit 1
  export ORBELIN_RIG
  child=
  cleanup() { "$here/smb-rig.sh" stop; }
  # The test runs in the background and is waited for, so a signal is acted on at once.
  stop_test() {
    [ -n "$child" ] && kill -TERM "$child" 2> /dev/null
    exit "$1"
  }
  trap cleanup EXIT
  trap 'stop_test 143' TERM
  trap 'stop_test 129' HUP
  "$here/smb-rig.sh" start "$A" "$B" || exit 1
  # shellcheck disable=SC1091
  . "$ORBELIN_RIG/env"
  "$@" &
  child=$!
  wait "$child"
  rc=$?
  child=
  exit $rc
fi

[ $# -ge 3 ] || { echo "usage: with-smb.sh ADDR_A ADDR_B TEST [ARGS...]" >&2; exit 2; }
if [ "$(id -u)" != 0 ]; then
  echo "with-smb: skipped: needs root (loopback addresses, nftables, a Samba user, namespaces)" >&2
  exit 77
fi
if ! unshare --net --mount --pid --fork true 2> /dev/null; then
  echo "with-smb: skipped: no network, mount and PID namespaces here" >&2
  exit 77
fi
# Two links hold the namespaces to this script: setpriv makes unshare get SIGKILL when this
# script goes (even by SIGKILL), and unshare's --kill-child passes that on to the namespace's
# first process, whose end ends every other process of the rig. unshare itself ignores SIGTERM
# and SIGINT, so this script passes them on (as SIGTERM: a background process of a script
# cannot catch SIGINT) to the first process, which stops the test and the rig.
command -v setpriv > /dev/null || { echo "with-smb: setpriv is missing" >&2; exit 1; }
ns= signalled=
pass_on() {
  local first
  first=$(pgrep -P "$ns" 2> /dev/null)
  [ -n "$first" ] && kill -TERM "$first" 2> /dev/null
}
trap 'signalled=143; pass_on' TERM
trap 'signalled=130; pass_on' INT
trap 'signalled=129; pass_on' HUP
setpriv --pdeathsig KILL \
  unshare --net --mount --pid --fork --kill-child --mount-proc --propagation private \
  "$0" --inside "$@" &
ns=$!
# wait returns early when a trap runs; the namespace is waited for until it has ended.
while :; do
  wait "$ns"
  rc=$?
  kill -0 "$ns" 2> /dev/null || break
done
exit "${signalled:-$rc}"
