#!/usr/bin/env bash
# Installs what is missing, checks the C++ sources' formatting, then configures, builds and runs
# every test: the normal build, then
# the AddressSanitizer + UndefinedBehaviorSanitizer build, then the ThreadSanitizer build for the
# tests of the threaded parts (share list and monitors, event log, drive operations), then the
# libFuzzer build with a short run of every fuzzer. Usage: scripts/test.sh [ctest args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)
targets=  # empty: run_build builds everything

run_build() {  # $1 build folder, $2 sanitizer ("" / address / thread), rest: ctest args
  local dir=$1 san=$2; shift 2
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBELIN_WERROR=ON \
        -DORBELIN_SANITIZE="$san" >/dev/null
  cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

# The build targets that the tests with labels matching $2 run: each test's name (a gtest binary
# is registered under its target's name) and the executables its command names (a wrapped test
# names its binary as an argument), kept when they are targets of the configured build $1.
test_targets() {
  (cd "$1" && ctest -N -L "$2" --show-only=json-v1) | python3 -c '
import json, os, subprocess, sys
build = sys.argv[1]
known = {line.split(":")[0] for line in subprocess.run(
    ["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True).stdout.splitlines()}
wanted = set()
for t in json.load(sys.stdin).get("tests", []):
    wanted.add(t["name"])
    wanted.update(os.path.basename(a) for a in t.get("command") or [] if a.startswith(build + "/"))
print(" ".join(sorted(wanted & known)))' "$1"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/env/tsan.supp"

# The labels whose tests exercise the program's own threads.
tsan_labels='^(engine|eventlog|drives)$'

echo "== format check"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBELIN_WERROR=ON \
      -DORBELIN_SANITIZE= >/dev/null
cmake --build "$top/build" --target format-check
echo "== build"
run_build "$top/build" "" "$@"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
run_build "$top/build-asan" address "$@"
echo "== ThreadSanitizer build (labels $tsan_labels)"
# Only what those tests run is built.
cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DORBELIN_WERROR=ON -DORBELIN_SANITIZE=thread >/dev/null
targets=$(test_targets "$top/build-tsan" "$tsan_labels")
run_build "$top/build-tsan" thread -L "$tsan_labels" "$@"
targets=
echo "== fuzz build (clang, libFuzzer + ASan/UBSan): short run of every fuzzer"
# clang knows no -Wshadow=local; the rest of the warning set stays an error.
cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORBELIN_FUZZ=ON \
      -DORBELIN_WERROR=ON -DCMAKE_CXX_FLAGS=-Wno-unknown-warning-option >/dev/null
cmake --build "$top/build-fuzz" -j "$jobs" --target fuzzers
(cd "$top/build-fuzz" && ctest --output-on-failure -j "$jobs" -L '^fuzz$' "$@")
