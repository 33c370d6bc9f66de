#!/usr/bin/env bash
# Installs what is missing, configures and builds (build/), then runs ORBELIN: the tray program
# when a display exists, headless otherwise (until SIGTERM or Ctrl-C, then it releases the drives
# it holds, writes its files and ends). Arguments are passed to the program: --headless runs it
# without any window even on a desktop, /STATUS opens the status dialog at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target orbelin
exec "$top/build/app/orbelin" "$@"
