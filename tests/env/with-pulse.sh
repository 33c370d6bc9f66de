#!/usr/bin/env bash
# Runs a test binary against a private PulseAudio server whose only sink is a null sink named
# "null" (its monitor source "null.monitor" records what was played).
# Usage: with-pulse.sh TEST_BINARY [ARGS...]. Everything lives in a private temporary folder; the
# server is ended by its PID, also when the test fails or is interrupted.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/orbelin-pulse.XXXXXX") || exit 1
pulse_pid=
cleanup() {
  if [ -n "$pulse_pid" ]; then
    kill -CONT "$pulse_pid" 2>/dev/null  # a test may have frozen it
    kill "$pulse_pid" 2>/dev/null
    wait "$pulse_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$dir/home" "$dir/run/pulse"
chmod 700 "$dir/run"
export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run PULSE_SERVER=unix:$dir/run/pulse/native
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
# -n: no default.pa, so nothing but these two modules; anonymous access needs no cookie.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  -L "module-native-protocol-unix socket=$dir/run/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=null rate=44100 channels=2" >"$dir/pulse.log" 2>&1 </dev/null &
pulse_pid=$!

for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$pulse_pid" 2>/dev/null || break
  sleep 0.05
done
if ! pactl info >/dev/null 2>&1; then
  echo "with-pulse.sh: PulseAudio did not start" >&2
  cat "$dir/pulse.log" >&2
  exit 1
fi

export ORBELIN_TEST_PULSE_SINK=null ORBELIN_TEST_PULSE_DIR=$dir ORBELIN_TEST_PULSE_PID=$pulse_pid
"$@"
exit $?
