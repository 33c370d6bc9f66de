#!/usr/bin/env bash
# soak_bench.sh [BUILD_DIR]: a long soak of the real `orbelin --headless` against a real Samba
# server (the SMB rig on 127.0.0.40/41): eight drives on server A with local failover folders,
# Interval 2, an action on every change, and server A taken away for 6 s and given back for 6 s,
# again and again, for MINUTES minutes (default 60: about 300 outages). The kind of outage turns
# round: FAULTS=mix (default) is packets dropped, smbd stopped, packets dropped, GVfs's FUSE
# bridge killed (the program brings it back); FAULTS=drop only drops packets.
#
# Every minute (EVERY seconds) one line: minutes, outages so far, the program's descriptors (all,
# eventfd, sockets, pipes, the rest), threads, resident memory (all, and the anonymous part: heap
# and stacks, without the libraries' pages), GVfs mounts, zombies. Slow growth
# shows as a column that climbs line after line. At the end: the first full minute against the
# last, and the log's reports checked against the outages.
#
# Needs root (the rig, tests/env/with-smb.sh, which runs this script again inside the rig's
# namespaces, so an interrupted run leaves nothing behind). Not run by ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
A=127.0.0.40 B=127.0.0.41
MINUTES=${MINUTES:-60}
EVERY=${EVERY:-60}
FAULTS=${FAULTS:-mix}
DOWN=${DOWN:-6} UP=${UP:-6}
LETTERS=${LETTERS:-"K L M N O P Q R"}

if [ "${ORBELIN_BENCH_IN_RIG:-}" != 1 ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" --target orbelin > /dev/null
  ORBELIN_BENCH_IN_RIG=1 exec "$top/tests/env/with-smb.sh" "$A" "$B" "$0" "$build"
fi
bin=$build/app/orbelin

work=$(mktemp -d /tmp/orbelin-soak.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rig() { "$ORBELIN_RIG_SCRIPT" "$@" > /dev/null; }

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CONFIG_DIRS=$work/etc
mkdir -p "$XDG_CONFIG_HOME/Tamrik" "$XDG_DATA_HOME/orbelin" "$XDG_CONFIG_DIRS" "$work/local"
cat > "$XDG_CONFIG_HOME/Tamrik/ORBELIN.conf" << CONF
[Settings]
Log=1
LogType=0
LogFile=$work/orbelin.log
Interval=2
DriveRoot=$ORBELIN_DRIVE_ROOT
CONF
cat > "$work/action.sh" << ACTION
#!/bin/sh
printf '%s\n' "\$*" >> '$work/actions.txt'
ACTION
chmod 700 "$work/action.sh"

# action.dat: action 1 runs action.sh with the placeholders; share.dat: one record per letter,
# primary A's guest share, failover the local folder local/<letter>, action 1 on every change.
python3 - "$XDG_DATA_HOME/orbelin" "$A" "$ORBELIN_SMB_GUEST_SHARE" "$work" $LETTERS << 'PY'
import os, struct, sys
folder, a, share, work, letters = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
act = bytearray(640)
struct.pack_into("<2i", act, 0, 1, 1)
for off, text in ((8, "soak"), (42, work + "/action.sh"), (298, "%DRIVE% %OPERATION% %STATUS%")):
    act[off:off + len(text)] = text.encode()
open(os.path.join(folder, "action.dat"), "wb").write(act)
def target(kind, host, directory):
    t = bytearray(256)
    struct.pack_into("<i", t, 0, kind)
    t[8:8 + len(host)] = host.encode()
    t[42:42 + len(directory)] = directory.encode()
    return bytes(t)
out = bytearray()
for i, letter in enumerate(letters, 1):
    local = os.path.join(work, "local", letter)
    os.makedirs(local, exist_ok=True)
    open(os.path.join(local, "here.txt"), "w").write(letter)
    r = bytearray(640)
    struct.pack_into("<6i", r, 0, i, 1, 1, 1, 1, 0)
    r[24:280] = target(0, a, share)
    r[280:536] = target(1, "", local)
    struct.pack_into("<4i", r, 536, ord(letter), 1, 1, 1)
    out += r
open(os.path.join(folder, "share.dat"), "wb").write(out)
PY

gvfs=$XDG_RUNTIME_DIR/gvfs
# Descriptors by kind: all eventfd sockets pipes rest.
fds() {
  local all=0 ev=0 so=0 pi=0 t
  for f in /proc/"$pid"/fd/*; do
    t=$(readlink "$f" 2> /dev/null) || continue
    all=$((all + 1))
    case $t in
      anon_inode:\[eventfd\]) ev=$((ev + 1)) ;;
      socket:*) so=$((so + 1)) ;;
      pipe:*) pi=$((pi + 1)) ;;
    esac
  done
  echo "$all $ev $so $pi $((all - ev - so - pi))"
}
threads() { awk '/^Threads:/ {print $2}' "/proc/$pid/status"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
anon_kb() { awk '/^RssAnon:/ {print $2}' "/proc/$pid/status"; }
# GVfs's mounts as the FUSE bridge shows them (0 while the bridge is down).
mounts() { timeout 5 ls "$gvfs" 2> /dev/null | grep -c '^smb-share:' || true; }
zombies() { ps -o stat= --ppid "$pid" 2> /dev/null | grep -c '^Z' || true; }
fuse_pid() { pgrep -x gvfsd-fuse | head -1; }  # this PID namespace holds only the rig's
bound_to_a() {  # every letter's link names A's mount and lists
  local l
  for l in $LETTERS; do
    readlink "$ORBELIN_DRIVE_ROOT/$l" 2> /dev/null | grep -q "server=$A," || return 1
    timeout 2 ls "$ORBELIN_DRIVE_ROOT/$l/" > /dev/null 2>&1 || return 1
  done
}

: > "$work/orbelin.log"
ORBELIN_TRACE_DRIVES=${TRACE:-0} "$bin" --headless > "$work/orbelin.out" 2>&1 < /dev/null &
pid=$!
for _ in $(seq 600); do bound_to_a && break; sleep 0.1; done
bound_to_a || { echo "the drives never connected"; cat "$work/orbelin.out"; exit 1; }

echo "soak: $MINUTES min, faults $FAULTS, ${DOWN} s down / ${UP} s up, drives $LETTERS, pid $pid"
printf '%5s %7s %5s %7s %7s %5s %5s %7s %8s %8s %6s %7s\n' min outages fds eventfd sockets pipes \
  rest threads rss_kb anon_kb mounts zombies
report() {  # minutes outages
  local f
  f=$(fds)
  # shellcheck disable=SC2086
  printf '%5s %7s %5s %7s %7s %5s %5s %7s %8s %8s %6s %7s\n' "$1" "$2" $f "$(threads)" \
    "$(rss_kb)" "$(anon_kb)" "$(mounts)" "$(zombies)" | tee -a "$work/figures"
}
report 0 0

kinds=(drop stop drop fuse)
[ "$FAULTS" = drop ] && kinds=(drop)
outages=0 fuse_kills=0
start=$(date +%s)
next=$((start + EVERY))
end=$((start + MINUTES * 60))
while [ "$(date +%s)" -lt "$end" ]; do
  kind=${kinds[$((outages % ${#kinds[@]}))]}
  case $kind in
    drop) rig down "$A"; sleep "$DOWN"; rig up "$A" ;;
    stop) rig stop-server "$A"; sleep "$DOWN"; rig start-server "$A" ;;
    fuse)
      f=$(fuse_pid)
      if [ -n "$f" ]; then
        kill -9 "$f"
        fuse_kills=$((fuse_kills + 1))
      fi
      sleep "$DOWN"
      ;;
  esac
  outages=$((outages + 1))
  sleep "$UP"
  kill -0 "$pid" 2> /dev/null || { echo "the program ended"; cat "$work/orbelin.out"; exit 1; }
  now=$(date +%s)
  if [ "$now" -ge "$next" ]; then
    report $(((now - start) / 60)) "$outages"
    next=$((next + EVERY))
  fi
done
# The last round settles: every drive back on A.
for _ in $(seq 300); do bound_to_a && break; sleep 0.1; done
settled=yes
bound_to_a || settled=no
report end "$outages"

echo "outages $outages (FUSE bridge killed $fuse_kills times), every drive back on A: $settled"
first=$(sed -n 2p "$work/figures")
last=$(tail -1 "$work/figures")
echo "first minute: $first"
echo "at the end:   $last"
echo "reports: $(grep -c 'Failover occured' "$work/orbelin.log") failovers," \
  "$(grep -c 'Connection established' "$work/orbelin.log") connections," \
  "$(grep -c 'Error detected' "$work/orbelin.log") errors;" \
  "actions run: $(wc -l < "$work/actions.txt")"
echo "stderr of the program:"
{ grep -v '^orbelin-trace' "$work/orbelin.out" || true; } | sort | uniq -c | sort -rn | head -20
t0=$(date +%s.%N)
kill -TERM "$pid"
wait "$pid" && rc=0 || rc=$?
pid=
[ -n "${TRACE_FILE:-}" ] && cp "$work/orbelin.out" "$TRACE_FILE"
python3 -c "import sys; print(f'stop: exit {sys.argv[2]} after {float(sys.argv[3]) - float(sys.argv[1]):.2f} s')" \
  "$t0" "$rc" "$(date +%s.%N)"
