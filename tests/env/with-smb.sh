#!/usr/bin/env bash
# with-smb.sh ADDR_A ADDR_B TEST [ARGS...]: starts the SMB rig (smb-rig.sh) on the two loopback
# addresses in a fresh temporary folder, runs the test inside its session with the rig's
# variables (ORBELIN_SMB_*, ORBELIN_DRIVE_ROOT, ORBELIN_RIG_SCRIPT for "down/up/stop-server/
# start-server ADDR"), and ends everything the rig started, also when the test fails or is
# killed. Exits with the test's status.
set -u
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 3 ] || { echo "usage: with-smb.sh ADDR_A ADDR_B TEST [ARGS...]" >&2; exit 2; }
A=$1 B=$2
shift 2
if [ "$(id -u)" != 0 ]; then
  echo "with-smb: needs root (loopback addresses, nftables, a Samba user)" >&2
  exit 1
fi
ORBELIN_RIG=$(mktemp -d /tmp/orbelin-rig.XXXXXX) || exit 1
export ORBELIN_RIG
cleanup() { "$here/smb-rig.sh" stop; }
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
"$here/smb-rig.sh" start "$A" "$B" || exit 1
# shellcheck disable=SC1091
. "$ORBELIN_RIG/env"
"$@"
