#!/usr/bin/env bash
# engine_bench.sh [BUILD_DIR]: figures of the real `orbelin --headless` against two real Samba
# servers (the SMB rig on 127.0.0.14/15), measured in one run. CPU is the whole system's: the
# program, the GVfs daemons of the rig's session (gvfsd, gvfsd-fuse, gvfsd-smb...) and both smbd
# with their children, from /proc/PID/stat (user + system, children that ended included).
#   failover  failover latency (primary's packets dropped -> drive listable on the failover) and
#             failback latency (let through again -> drive listable on the primary), Interval 2,
#             ROUNDS rounds (default 5), each figure and the median
#   idle      24 watched drives at Interval 4 for IDLE_SECONDS (default 30), on 24 shares of
#             server A and then all on one share: CPU of every process, memory and threads
#   root      one drive at Interval 2 whose share root holds one entry, then 20,000 entries
#             (ROOT_SECONDS each, default 20): CPU of every process, the server's directory
#             queries, and the ratio; then the 20,000 entries again with the drive's free-space
#             check on (a statvfs each pass, which the SMB client answers by reading the root)
#   events    one drive at Interval 30: time from an address added to the machine (and from a
#             resume announced by a stand-in logind on a private system bus, when the build has
#             tests/fake_logind) to the first drive call of the pass it causes, EVENT_ROUNDS each
#   stop      time from SIGTERM to the end of the process with 24 idle monitors (drives released)
# SECTIONS="failover idle root events stop" picks sections (default all, in that order).
# With TRACE=1 the program times its drive calls (ORBELIN_TRACE_DRIVES=1): the first round's
# failover and failback calls are listed, in seconds from the moment the packets were dropped or
# let through (TRACE_FILE=path keeps that run's whole trace), and the idle section gives how long
# the healthy drives took to answer their checks (what the slow-answer wait before a probe must
# stay well above).
# Needs root (the rig, tests/env/with-smb.sh). Not run by ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
A=127.0.0.14 B=127.0.0.15
SECTIONS=${SECTIONS:-failover idle root events stop}
ROUNDS=${ROUNDS:-5}
IDLE_SECONDS=${IDLE_SECONDS:-30}
ROOT_SECONDS=${ROOT_SECONDS:-20}
EVENT_ROUNDS=${EVENT_ROUNDS:-5}
TRACE=${TRACE:-0}

if [ "${ORBELIN_BENCH_IN_RIG:-}" != 1 ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" --target orbelin > /dev/null
  if grep -q fake_logind "$build/build.ninja" 2> /dev/null; then
    cmake --build "$build" --target fake_logind > /dev/null
  fi
  # The rig's wrapper runs this script again inside the rig's namespaces, so an interrupted
  # benchmark leaves nothing running.
  ORBELIN_BENCH_IN_RIG=1 exec "$top/tests/env/with-smb.sh" "$A" "$B" "$0" "$build"
fi
bin=$build/app/orbelin
logind_bin=$build/tests/fake_logind

work=$(mktemp -d /tmp/orbelin-bench.XXXXXX)
pid=
sysbus_pid=
logind_pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2> /dev/null || true
  [ -n "$logind_pid" ] && kill "$logind_pid" 2> /dev/null || true
  [ -n "$sysbus_pid" ] && kill "$sysbus_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rig() { "$ORBELIN_RIG_SCRIPT" "$@" > /dev/null; }

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CONFIG_DIRS=$work/etc
mkdir -p "$XDG_CONFIG_HOME/Tamrik" "$XDG_DATA_HOME/orbelin" "$XDG_CONFIG_DIRS"
write_settings() {  # interval
  cat > "$XDG_CONFIG_HOME/Tamrik/ORBELIN.conf" << CONF
[Settings]
Log=1
LogType=0
LogFile=$work/orbelin.log
Interval=$1
DriveRoot=$ORBELIN_DRIVE_ROOT
CONF
}

# share.dat with one record per letter: primary on A's guest share (with PRIMARIES=each, share
# benchNN of A for the NNth letter), failover on B's guest share; the free-space check on with
# SPACE=1.
write_shares() {  # letters...
  python3 - "$XDG_DATA_HOME/orbelin/share.dat" "$A" "$B" "$ORBELIN_SMB_GUEST_SHARE" \
    "${PRIMARIES:-one}" "${SPACE:-0}" "$@" << 'PY'
import struct, sys
path, a, b, share, each, space, letters = (sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4],
                                           sys.argv[5] == "each", int(sys.argv[6]), sys.argv[7:])
def target(host, directory):
    t = bytearray(256)
    t[8:8 + len(host)] = host.encode()
    t[42:42 + len(directory)] = directory.encode()
    return bytes(t)
out = bytearray()
for i, letter in enumerate(letters, 1):
    r = bytearray(640)
    struct.pack_into("<6i", r, 0, i, 1, 1, 1, 1, space)
    r[24:280] = target(a, f"bench{i:02d}" if each else share)
    r[280:536] = target(b, share)
    struct.pack_into("<i", r, 536, ord(letter))
    out += r
open(path, "wb").write(out)
PY
}

now() { date +%s.%N; }
since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$(now)"; }
median() { python3 -c "import sys, statistics; print(f'{statistics.median(map(float, sys.argv[1:])):.2f}')" "$@"; }
# Polls until the letter's link names the server's mount and the drive lists.
wait_on() {  # letter addr timeout-seconds
  local end=$(($(date +%s) + $3))
  while [ "$(date +%s)" -le "$end" ]; do
    if readlink "$ORBELIN_DRIVE_ROOT/$1" 2> /dev/null | grep -q "server=$2," &&
      timeout 1 ls -f "$ORBELIN_DRIVE_ROOT/$1/" > /dev/null 2>&1; then
      return 0
    fi
    sleep 0.02
  done
  return 1
}
start_orbelin() {  # [extra environment...]
  : > "$work/orbelin.log"
  env ORBELIN_TRACE_DRIVES="$TRACE" "$@" "$bin" --headless > "$work/orbelin.out" 2>&1 < /dev/null &
  pid=$!
}
stop_orbelin() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
}

# --- CPU of the whole system ------------------------------------------------------------------
tck=$(getconf CLK_TCK)
gvfs_pids() {
  local p
  for p in /proc/[0-9]*; do
    case "$(cat "$p/comm" 2> /dev/null)" in gvfs*) ;; *) continue ;; esac
    tr '\0' '\n' < "$p/environ" 2> /dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" &&
      echo "${p#/proc/}"
  done
}
smbd_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2> /dev/null)" = smbd ] || continue
    tr '\0' ' ' < "$p/cmdline" 2> /dev/null |
      grep -qE -- "-s ($ORBELIN_SMB_DIR_A|$ORBELIN_SMB_DIR_B)/smb.conf" && echo "${p#/proc/}"
  done
}
# Ticks of each process (user + system, with its ended children) as "pid ticks" lines.
ticks_of() {
  local p
  for p in "$@"; do
    awk -v p="$p" '{ sub(/^.*\) /, ""); print p, $12 + $13 + $14 + $15 }' "/proc/$p/stat" \
      2> /dev/null || true
  done
}
cpu_snapshot() {  # file
  {
    ticks_of "$pid" | sed 's/^/orbelin /'
    # shellcheck disable=SC2046
    ticks_of $(gvfs_pids) | sed 's/^/gvfs /'
    # shellcheck disable=SC2046
    ticks_of $(smbd_pids) | sed 's/^/smbd /'
  } > "$1"
}
# Percent of one core per group between two snapshots over the seconds given; a process that
# began in between counts from 0. Prints "orbelin gvfs smbd all".
cpu_between() {  # before after seconds
  python3 - "$1" "$2" "$3" "$tck" << 'PY'
import sys
def load(path):
    d = {}
    for line in open(path):
        g, p, t = line.split()
        d[p] = (g, int(t))
    return d
a, b = load(sys.argv[1]), load(sys.argv[2])
secs, tck = float(sys.argv[3]), float(sys.argv[4])
groups = {"orbelin": 0, "gvfs": 0, "smbd": 0}
for p, (g, t) in b.items():
    groups[g] += t - a.get(p, (g, 0))[1]
pct = {g: v / tck / secs * 100 for g, v in groups.items()}
print(f"{pct['orbelin']:.2f} {pct['gvfs']:.2f} {pct['smbd']:.2f} {sum(pct.values()):.2f}")
PY
}
# Measures the whole system for a number of seconds; prints "orbelin gvfs smbd all" in percent.
measure_cpu() {  # seconds
  cpu_snapshot "$work/cpu0"
  sleep "$1"
  cpu_snapshot "$work/cpu1"
  cpu_between "$work/cpu0" "$work/cpu1" "$1"
}
cpu_row() {  # title "orbelin gvfs smbd all"
  # shellcheck disable=SC2086
  set -- "$1" $2
  printf '   %-44s orbelin %5s %%  GVfs %5s %%  smbd %5s %%  all %5s %%\n' "$1" "$2" "$3" "$4" "$5"
}

# --- sections -----------------------------------------------------------------------------------
show_trace() {  # from to title
  echo "-- $3 (s from the change, call, what, ms, result)"
  awk -v a="$1" -v b="$2" '$1 == "orbelin-trace:" && $2 >= a - 0.001 && $2 <= b {
    printf "   %6.2f %-10s %-70s %5d %s\n", $2 - a, $3, $4, $5, $6 }' "$work/orbelin.out"
}

section_failover() {
  echo "== failover and failback, Interval 2 s, $ROUNDS rounds"
  write_settings 2
  write_shares F
  start_orbelin
  wait_on F "$A" 30 || { echo "F never connected"; exit 1; }
  local fos=() fbs=() i t0 fo fb tdown tup
  for i in $(seq "$ROUNDS"); do
    sleep 3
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
    echo "   round $i: failover $fo s, failback $fb s"
    fos+=("$fo") fbs+=("$fb")
    if [ "$TRACE" = 1 ] && [ "$i" = 1 ]; then
      echo "-- dropped at $tdown, let through at $tup"
      show_trace "$tdown" "$(python3 -c "print($tdown + $fo)")" "failover"
      show_trace "$tup" "$(python3 -c "print($tup + $fb)")" "failback"
    fi
  done
  stop_orbelin
  if [ "$TRACE" = 1 ] && [ -n "${TRACE_FILE:-}" ]; then cp "$work/orbelin.out" "$TRACE_FILE"; fi
  python3 - "$(median "${fos[@]}")" "$(median "${fbs[@]}")" << 'PY'
import sys
fo, fb = map(float, sys.argv[1:])
print(f"failover latency  {fo:6.2f} s median = {fo / 2:.2f} x interval (goal <= interval + 1.5 s = 3.5 s)")
print(f"failback latency  {fb:6.2f} s median = {fb / 2:.2f} x interval (goal <= 2 x interval + 1.5 s = 5.5 s)")
PY
}

letters=$(echo {C..Z})
# Count, median, 99th percentile and largest time in ms of the traced calls of a kind that
# succeeded in this run of the program.
answer_times() {  # what
  awk -v w="$1" '$1 == "orbelin-trace:" && $3 == w && $6 == "ok" { print $5 }' "$work/orbelin.out" |
    python3 -c '
import statistics, sys
ms = sorted(int(x) for x in sys.stdin)
if not ms:
    print("   none traced")
else:
    p99 = ms[min(len(ms) - 1, int(len(ms) * 0.99))]
    print(f"   {len(ms)} checks: median {statistics.median(ms):.0f} ms, 99th percentile {p99} ms, largest {ms[-1]} ms")
'
}
# Shares bench01..bench24 on A's server, for 24 drives on shares of their own.
add_bench_shares() {
  [ -e "$work/bench-shares" ] && return 0
  local i dir owner
  owner=$(stat -c %U "$ORBELIN_SMB_SHARES_A/$ORBELIN_SMB_GUEST_SHARE")
  for i in $(seq -w 1 24); do
    dir=$ORBELIN_SMB_SHARES_A/bench$i
    mkdir -p "$dir"
    echo "file of bench$i" > "$dir/hello.txt"
    chown -R "$owner": "$dir"
    printf '[bench%s]\n  path = %s\n  read only = no\n  guest ok = yes\n' "$i" "$dir" \
      >> "$ORBELIN_SMB_DIR_A/smb.conf"
  done
  rig stop-server "$A"
  rig start-server "$A"
  touch "$work/bench-shares"
}
start_24() {
  write_settings 4
  # shellcheck disable=SC2086
  write_shares $letters
  start_orbelin
  local l
  for l in $letters; do wait_on "$l" "$A" 90 || { echo "$l never connected"; exit 1; }; done
  sleep 2
}

section_idle() {
  echo "== 24 watched drives at Interval 4, idle for $IDLE_SECONDS s"
  add_bench_shares
  PRIMARIES=each start_24
  cpu_row "24 drives on 24 shares (goal all <= 1.5 %)" "$(measure_cpu "$IDLE_SECONDS")"
  if [ "$TRACE" = 1 ]; then
    echo "-- checks of the 24 healthy drives on 24 shares (ms a check took to answer)"
    answer_times open
  fi
  stop_orbelin
  start_24
  ls "/proc/$pid/task" > "$work/tasks0"
  cpu_row "24 drives on one share (goal all <= 1.5 %)" "$(measure_cpu "$IDLE_SECONDS")"
  ls "/proc/$pid/task" > "$work/tasks1"
  if [ "$TRACE" = 1 ]; then
    echo "-- checks of the 24 healthy drives on one share (ms a check took to answer)"
    answer_times open
  fi
  local rss hwm threads
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  threads=$(awk '/Threads/ {print $2}' "/proc/$pid/status")
  echo "memory            RSS $((rss / 1024)) MB, peak $((hwm / 1024)) MB (goal <= 20 MB), $threads threads"
  echo "threads alive at both ends of the idle time: $(comm -12 "$work/tasks0" "$work/tasks1" | wc -l) of $threads"
  stop_orbelin
}

# The whole system's CPU over the seconds, and the directory queries A's server answered
# meanwhile; the CPU figures ("orbelin gvfs smbd all") are left in root_cpu.
root_cpu=
measure_root() {  # title seconds
  local f0 f1
  f0=$("$ORBELIN_RIG_SCRIPT" count "$A" find)
  root_cpu=$(measure_cpu "$2")
  f1=$("$ORBELIN_RIG_SCRIPT" count "$A" find)
  cpu_row "$1" "$root_cpu"
  printf '   %-44s server directory queries %s\n' "" "$((f1 - f0))"
}

section_root() {
  echo "== one drive at Interval 2: share root with 1 entry, then with 20,000 ($ROOT_SECONDS s each)"
  local dir=$ORBELIN_SMB_SHARES_A/$ORBELIN_SMB_GUEST_SHARE one many
  write_settings 2
  write_shares F
  start_orbelin
  wait_on F "$A" 30 || { echo "F never connected"; exit 1; }
  sleep 2
  measure_root "root with 1 entry" "$ROOT_SECONDS"
  one=$root_cpu
  python3 -c "
import os, sys
for i in range(20000): open(os.path.join(sys.argv[1], 'entry%05d' % i), 'w').close()
" "$dir"
  chown -R "$(stat -c %U "$dir")": "$dir"
  sleep 2
  measure_root "root with 20,000 entries" "$ROOT_SECONDS"
  many=$root_cpu
  stop_orbelin
  SPACE=1 write_shares F
  start_orbelin
  wait_on F "$A" 30 || { echo "F never connected"; exit 1; }
  sleep 2
  measure_root "root of 20,000, free-space check on" "$ROOT_SECONDS"
  stop_orbelin
  find "$dir" -maxdepth 1 -name 'entry*' -delete
  python3 - "$one" "$many" << 'PY'
import sys
one, many = float(sys.argv[1].split()[3]), float(sys.argv[2].split()[3])
ratio = many / one if one > 0 else float("inf")
print(f"root of 20,000 vs 1 entry: {ratio:.2f} x, {many:.2f} % of a core (goal <= 1.2 x and <= 1 %)")
PY
}

# The first drive call the program makes at or after a moment, in seconds from it.
first_call_after() {  # t0 timeout-seconds
  local end=$(($(date +%s) + $2)) line
  while [ "$(date +%s)" -le "$end" ]; do
    line=$(awk -v a="$1" '$1 == "orbelin-trace:" && $2 >= a { print $2 - a; exit }' "$work/orbelin.out")
    if [ -n "$line" ]; then
      printf '%.2f\n' "$line"
      return 0
    fi
    sleep 0.02
  done
  echo "none"
}

# A system bus of the benchmark's own, for the stand-in logind.
start_system_bus() {
  cat > "$work/system-bus.conf" << CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$work/system-bus.conf" --nofork --nopidfile > /dev/null 2>&1 &
  sysbus_pid=$!
  local i
  for i in $(seq 100); do [ -S "$work/system_bus_socket" ] && return 0; sleep 0.05; done
  echo "the private system bus did not start"
  exit 1
}

section_events() {
  echo "== first pass after a change of the machine, Interval 30 s, $EVENT_ROUNDS rounds each"
  local have_logind=0 addrs=() resumes=() i t0 d
  write_settings 30
  write_shares F
  start_system_bus
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system_bus_socket
  if [ -x "$logind_bin" ]; then
    mkfifo "$work/logind.in"
    "$logind_bin" < "$work/logind.in" > "$work/logind.out" 2>&1 &
    logind_pid=$!
    exec 7> "$work/logind.in"
    for i in $(seq 100); do grep -q ready "$work/logind.out" 2> /dev/null && break; sleep 0.05; done
    grep -q ready "$work/logind.out" && have_logind=1
  fi
  local saved=$TRACE
  TRACE=1
  start_orbelin
  TRACE=$saved
  wait_on F "$A" 30 || { echo "F never connected"; exit 1; }
  for i in $(seq "$EVENT_ROUNDS"); do
    # At a different point of the interval each round.
    sleep "$(python3 -c "import random; print(round(random.uniform(3, 12), 2))")"
    t0=$(now)
    ip addr add "127.0.0.$((200 + i))/32" dev lo
    d=$(first_call_after "$t0" 40)
    addrs+=("$d")
    echo "   round $i: address added, first drive call after $d s"
  done
  if [ "$have_logind" = 1 ]; then
    for i in $(seq "$EVENT_ROUNDS"); do
      sleep "$(python3 -c "import random; print(round(random.uniform(3, 12), 2))")"
      t0=$(now)
      echo resume >&7
      d=$(first_call_after "$t0" 40)
      resumes+=("$d")
      echo "   round $i: resume announced, first drive call after $d s"
    done
  else
    echo "   (no tests/fake_logind in this build: resume not measured)"
  fi
  stop_orbelin
  for i in $(seq "$EVENT_ROUNDS"); do ip addr del "127.0.0.$((200 + i))/32" dev lo 2> /dev/null || true; done
  echo "first pass after an address change: median $(median "${addrs[@]}") s (goal <= 0.5 s)"
  if [ "$have_logind" = 1 ]; then
    echo "first pass after a resume:          median $(median "${resumes[@]}") s (goal <= 0.5 s)"
  fi
}

section_stop() {
  echo "== stop with 24 idle monitors"
  start_24
  local t0
  t0=$(now)
  stop_orbelin
  echo "stop, 24 monitors $(since "$t0") s from SIGTERM to exit (24 drives released and reported)"
  echo "releases logged   $(grep -c 'Disconnected' "$work/orbelin.log")"
}

for s in $SECTIONS; do
  case "$s" in
    failover | idle | root | events | stop) "section_$s" ;;
    *) echo "unknown section $s" >&2; exit 2 ;;
  esac
done
