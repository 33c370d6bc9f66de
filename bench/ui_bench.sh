#!/usr/bin/env bash
# ui_bench.sh [BUILD_DIR]: the longest stall of the user-interface thread during a scripted
# status dialog session (bench/status_bench.cpp: open, select each row, open and close the share
# sheet, manual failover, add, remove) against the real SMB rig on 127.0.0.28/29, once in each
# state of the servers: fine, SMB port dropped (the hosts still answer ping), hosts dropped.
# Goal: <= 100 ms in every state. Each state gets a fresh rig.
# Needs root (the rig, tests/env/with-smb.sh). Not run by ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
A=127.0.0.28 B=127.0.0.29

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --target status_bench > /dev/null
summary=()
for state in fine smb-dropped host-dropped; do
  echo "== servers $state"
  out=$("$top/tests/env/with-smb.sh" "$A" "$B" "$build/bench/status_bench" "$state" 2>&1 |
    grep -v '^smb-rig:' | tee /dev/stderr)
  summary+=("$(grep '^longest UI-thread stall' <<< "$out" || echo "servers $state: no result")")
done
echo "== summary"
printf '%s\n' "${summary[@]}"
