#!/usr/bin/env bash
# with-keyring.sh TEST [ARGS...]: runs TEST against a real gnome-keyring (Secret Service) of its
# own: a private HOME and XDG_RUNTIME_DIR, a private D-Bus session, and a login keyring unlocked
# with a password made up for this run and fed on standard input. Everything it started and
# every folder it made is gone afterwards, whatever the test's outcome.
# The test sees ORBELIN_TEST_KEYRING=1, the daemon's PID in ORBELIN_TEST_KEYRING_PID and the file
# that holds the keyring's unlock password in ORBELIN_TEST_KEYRING_UNLOCK.
set -u

if [ "${1:-}" = --inside-session ]; then
  shift
  gkd=
  stop() {
    if [ -n "$gkd" ]; then
      kill -CONT "$gkd" 2>/dev/null  # a test may have stopped it
      kill "$gkd" 2>/dev/null
      wait "$gkd" 2>/dev/null
    fi
  }
  trap stop EXIT
  trap 'exit 143' TERM INT HUP
  # The unlock password is random and goes through the pipe, and into a file of the run's own
  # (mode 0600) for tests that lock the keyring and unlock it again through the daemon's
  # control socket, as a desktop's log-in does.
  pw=$(head -c 18 /dev/urandom | base64)
  (umask 077 && printf '%s' "$pw" > "$XDG_RUNTIME_DIR/keyring-unlock") || exit 1
  printf '%s' "$pw" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    > "$XDG_RUNTIME_DIR/gnome-keyring.log" 2>&1 &
  gkd=$!
  unset pw
  up=
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'; then
      up=1
      break
    fi
    kill -0 "$gkd" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$up" ]; then
    echo "with-keyring: gnome-keyring-daemon did not come up" >&2
    cat "$XDG_RUNTIME_DIR/gnome-keyring.log" >&2
    exit 1
  fi
  ORBELIN_TEST_KEYRING=1 ORBELIN_TEST_KEYRING_PID=$gkd \
    ORBELIN_TEST_KEYRING_UNLOCK="$XDG_RUNTIME_DIR/keyring-unlock" "$@"
  exit $?
fi

for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
  command -v "$tool" >/dev/null || { echo "with-keyring: $tool is missing" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
# In sanitizer builds: libsecret's own small leaks are suppressed by name, which needs full
# stacks through the libraries (built without frame pointers).
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan-secret.supp"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
work=$(mktemp -d "${TMPDIR:-/tmp}/orbelin-keyring.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP  # so the EXIT trap cleans up on a time-out too
mkdir -p "$work/home" && mkdir -m 700 "$work/run" || exit 1
# Set before the bus starts: services it starts on demand take the bus's environment.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_CONFIG_HOME
dbus-run-session -- "$0" --inside-session "$@"
