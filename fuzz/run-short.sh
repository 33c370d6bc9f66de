#!/usr/bin/env bash
# run-short.sh FUZZER CORPUS [FLAGS...]: the test suite's short run of one fuzzer. The committed
# corpus is replayed first (every input once found stays a regression case), then the fuzzer runs
# for $ORBELIN_FUZZ_SECONDS (default 20) seconds on a copy, so the repository is not written.
# FLAGS go to the fuzzer. A crash or a broken rule fails the test and names the input it kept.
set -u
fuzzer=$1 corpus=$2 seconds=${ORBELIN_FUZZ_SECONDS:-20}
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/orbelin-fuzz-run.XXXXXX") || exit 1
keep=
cleanup() { [ -n "$keep" ] || rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/corpus" "$work/found"
[ -d "$corpus" ] && cp -a "$corpus/." "$work/corpus/"
# Any leak report of a sanitizer fails the run as well.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
# The bodies write and flush files at every run: on a memory file system when there is one.
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
TMPDIR=$scratch "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$work/found/" "$@" "$work/corpus" 2>"$work/log"
rc=$?
grep -E '^(Done|stat::number_of_executed_units|INFO: seed corpus)' "$work/log"
if [ $rc -ne 0 ]; then
  keep=1
  tail -n 60 "$work/log"
  echo "run-short: $(basename "$fuzzer") failed; the input is kept in $work/found/:" >&2
  ls -l "$work/found" >&2
fi
exit $rc
