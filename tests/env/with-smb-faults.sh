#!/usr/bin/env bash
# with-smb-faults.sh TEST [ARGS...]: the SMB rig of with-smb.sh on the fault tests' own loopback
# addresses, 127.0.0.18 and 127.0.0.19.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/with-smb.sh" 127.0.0.18 127.0.0.19 "$@"
