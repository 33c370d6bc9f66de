#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test: the normal build, then
# the AddressSanitizer + UndefinedBehaviorSanitizer build. Usage: scripts/test.sh [ctest args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)

run_build() {  # $1 build folder, $2 sanitizer ("" / address / thread), rest: ctest args
  local dir=$1 san=$2; shift 2
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBELIN_WERROR=ON \
        -DORBELIN_SANITIZE="$san" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== build"
run_build "$top/build" "" "$@"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
run_build "$top/build-asan" address "$@"
