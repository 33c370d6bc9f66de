#!/usr/bin/env bash
# run-long.sh BUILD [SECONDS] [TARGET...]: a long run of the fuzzers of a fuzz build
# (cmake -DORBELIN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++), SECONDS each (default 3600), all
# targets unless named. Afterwards the inputs that reach new code are merged into
# fuzz/corpus/<target>/, and a crash input is copied there too, so that it becomes a regression
# case of the unit build and of every short run. Review and commit the new corpus files.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd) || exit 1
seconds=${2:-3600}
shift $(( $# >= 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(share_file action_file text_field expand_command settings_file)
jobs=$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))
status=0
for t in "${targets[@]}"; do
  fuzzer=$(find "$build" -type f -name "fuzz_$t" -perm -u+x | head -n1)
  [ -n "$fuzzer" ] || { echo "run-long: no fuzz_$t in $build" >&2; status=1; continue; }
  corpus="$here/corpus/$t"
  work=$(mktemp -d "${TMPDIR:-/tmp}/orbelin-fuzz-long.XXXXXX")
  mkdir -p "$corpus" "$work/new" "$work/found"
  flags=()
  echo "== $t: $seconds s on $jobs workers"
  (cd "$work" && "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len=65536 -fork="$jobs" -ignore_crashes=1 -artifact_prefix="$work/found/" \
     -print_final_stats=1 "${flags[@]}" "$work/new" "$corpus" 2>&1 | grep -E '^(#|Done|INFO: fuzzed|stat::)' |
     tail -n 5)
  "$fuzzer" -merge=1 "$corpus" "$work/new" 2>/dev/null | grep -E 'MERGE-OUTER: [0-9]+ new' || true
  for f in "$work"/found/*; do
    [ -e "$f" ] || continue
    cp "$f" "$corpus/$(basename "$f")"
    echo "run-long: $t kept $(basename "$f")" >&2
    status=1
  done
  rm -rf "$work"
done
exit $status
