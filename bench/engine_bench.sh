#!/usr/bin/env bash
# engine_bench.sh [BUILD_DIR]: figures of the real `orbelin --headless` against two real Samba
# servers (the SMB rig on 127.0.0.14/15), measured in one run:
#   - failover latency (primary's packets dropped -> drive listable on the failover), Interval 2
#   - failback latency (primary's packets let through -> drive listable on the primary again)
#   - idle CPU and memory of 24 watched drives over 60 s
#   - time from SIGTERM to the end of the process with 24 idle monitors (drives released)
# With TRACE=1 the program times its drive calls (ORBELIN_TRACE_DRIVES=1) and the failover's and
# failback's calls are listed, in seconds from the moment the packets were dropped or let through;
# TRACE_FILE=path keeps the whole trace of that run.
# Needs root (the rig, tests/env/with-smb.sh). Not run by ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
A=127.0.0.14 B=127.0.0.15
IDLE_SECONDS=${IDLE_SECONDS:-60}
TRACE=${TRACE:-0}

if [ "${ORBELIN_BENCH_IN_RIG:-}" != 1 ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" --target orbelin > /dev/null
  # The rig's wrapper runs this script again inside the rig's namespaces, so an interrupted
  # benchmark leaves nothing running.
  ORBELIN_BENCH_IN_RIG=1 exec "$top/tests/env/with-smb.sh" "$A" "$B" "$0" "$build"
fi
bin=$build/app/orbelin

work=$(mktemp -d /tmp/orbelin-bench.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rig() { "$ORBELIN_RIG_SCRIPT" "$@" > /dev/null; }

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CONFIG_DIRS=$work/etc
mkdir -p "$XDG_CONFIG_HOME/Tamrik" "$XDG_DATA_HOME/orbelin" "$XDG_CONFIG_DIRS"
cat > "$XDG_CONFIG_HOME/Tamrik/ORBELIN.conf" << CONF
[Settings]
Log=1
LogType=0
LogFile=$work/orbelin.log
Interval=2
DriveRoot=$ORBELIN_DRIVE_ROOT
CONF

# share.dat with one record per letter: primary on A's guest share, failover on B's.
write_shares() {  # letters...
  python3 - "$XDG_DATA_HOME/orbelin/share.dat" "$A" "$B" "$ORBELIN_SMB_GUEST_SHARE" "$@" << 'PY'
import struct, sys
path, a, b, share, letters = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
def target(host, directory):
    t = bytearray(256)
    t[8:8 + len(host)] = host.encode()
    t[42:42 + len(directory)] = directory.encode()
    return bytes(t)
out = bytearray()
for i, letter in enumerate(letters, 1):
    r = bytearray(640)
    struct.pack_into("<6i", r, 0, i, 1, 1, 1, 1, 0)
    r[24:280] = target(a, share)
    r[280:536] = target(b, share)
    struct.pack_into("<i", r, 536, ord(letter))
    out += r
open(path, "wb").write(out)
PY
}

now() { date +%s.%N; }
since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$(now)"; }
# Polls until the letter's link names the server's mount and the drive lists.
wait_on() {  # letter addr timeout-seconds
  local end=$(($(date +%s) + $3))
  while [ "$(date +%s)" -le "$end" ]; do
    if readlink "$ORBELIN_DRIVE_ROOT/$1" 2> /dev/null | grep -q "server=$2," &&
      timeout 1 ls "$ORBELIN_DRIVE_ROOT/$1/" > /dev/null 2>&1; then
      return 0
    fi
    sleep 0.02
  done
  return 1
}
start_orbelin() {
  : > "$work/orbelin.log"
  ORBELIN_TRACE_DRIVES=$TRACE "$bin" --headless > "$work/orbelin.out" 2>&1 < /dev/null &
  pid=$!
}
stop_orbelin() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
}

echo "== failover and failback, Interval 2 s"
write_shares F
start_orbelin
wait_on F "$A" 30 || { echo "F never connected"; exit 1; }
sleep 1
t0=$(now)
rig down "$A"
wait_on F "$B" 60 || { echo "no failover"; exit 1; }
fo=$(since "$t0")
tdown=$t0
sleep 3
t0=$(now)
rig up "$A"
wait_on F "$A" 60 || { echo "no failback"; exit 1; }
fb=$(since "$t0")
tup=$t0
stop_orbelin
# The drive calls from the drop to the failover, and from the return to the failback.
show_trace() {  # from to title
  echo "-- $3 (s from the change, call, what, ms, result)"
  awk -v a="$1" -v b="$2" '$1 == "orbelin-trace:" && $2 >= a - 0.001 && $2 <= b {
    printf "   %6.2f %-10s %-70s %5d %s\n", $2 - a, $3, $4, $5, $6 }' "$work/orbelin.out"
}
if [ "$TRACE" = 1 ]; then
  [ -n "${TRACE_FILE:-}" ] && cp "$work/orbelin.out" "$TRACE_FILE"
  echo "-- dropped at $tdown, let through at $tup"
  show_trace "$tdown" "$(python3 -c "print($tdown + $fo)")" "failover"
  show_trace "$tup" "$(python3 -c "print($tup + $fb)")" "failback"
fi
python3 -c "import sys; fo, fb = map(float, sys.argv[1:]); print(f'failover latency  {fo:6.2f} s = {fo/2:.2f} x interval (goal <= 3.5 s)'); print(f'failback latency  {fb:6.2f} s = {fb/2:.2f} x interval')" "$fo" "$fb"

echo "== 24 watched drives, idle for $IDLE_SECONDS s"
letters=$(echo {C..Z})
# shellcheck disable=SC2086
write_shares $letters
start_orbelin
for l in $letters; do wait_on "$l" "$A" 60 || { echo "$l never connected"; exit 1; }; done
sleep 2
tck=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
c0=$(cpu)
tasks() { ls "/proc/$pid/task"; }
tasks > "$work/tasks0"
sleep "$IDLE_SECONDS"
c1=$(cpu)
tasks > "$work/tasks1"
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
threads=$(awk '/Threads/ {print $2}' "/proc/$pid/status")
python3 -c "import sys; c0, c1, tck, s = map(float, sys.argv[1:5]); print(f'idle CPU          {(c1 - c0) / tck / s * 100:6.3f} % of one core (goal <= 0.1 %)')" "$c0" "$c1" "$tck" "$IDLE_SECONDS"
echo "memory            RSS $((rss / 1024)) MB, peak $((hwm / 1024)) MB (goal <= 20 MB), $threads threads"
echo "threads alive at both ends of the idle time: $(comm -12 "$work/tasks0" "$work/tasks1" | wc -l) of $threads"
t0=$(now)
stop_orbelin
echo "stop, 24 monitors $(since "$t0") s from SIGTERM to exit (24 drives released and reported)"
echo "releases logged   $(grep -c 'Disconnected' "$work/orbelin.log")"
