#!/usr/bin/env bash
# rig-cleanup-test.sh: the test wrappers themselves.
#   1. Several rigs start at once (as on a fresh machine, where the first of them makes the
#      rig's system user) and each serves its user share to a real login.
#   2. A rig whose wrapper is ended (SIGKILL, SIGTERM, SIGINT) leaves nothing behind: no smbd,
#      gvfsd, dbus-daemon or keyring process of that rig, none of its loopback addresses and no
#      nftables table of it in the machine's own network namespace.
# Needs root; exits 77 (skipped) without it, like the wrappers.
set -u
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "rig-cleanup-test: skipped: needs root" >&2; exit 77; }
# Outside /tmp: the rigs see a private /tmp of their own.
work=$(mktemp -d /run/orbelin-rigtest.XXXXXX) || exit 1
# The wrappers this test starts run in process groups of their own (job control below), so an
# interrupt of the suite does not reach them: whatever way this test ends, it kills them (their
# rigs die with them).
wrappers=()
cleanup() {
  local w
  for w in "${wrappers[@]}"; do
    grep -qa with-smb.sh "/proc/$w/cmdline" 2> /dev/null && kill -KILL "$w" 2> /dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

echo "== rigs started together serve their user share"
pids=()
for i in 0 1 2; do
  a=127.0.0.$((50 + 2 * i)) b=127.0.0.$((51 + 2 * i))
  "$here/with-smb.sh" "$a" "$b" sh -c 'smbclient -U "$ORBELIN_SMB_USER%$ORBELIN_SMB_PASSWORD" \
      "//$ORBELIN_SMB_ADDR_A/$ORBELIN_SMB_SHARE" -c ls && smbclient \
      -U "$ORBELIN_SMB_USER%$ORBELIN_SMB_PASSWORD" "//$ORBELIN_SMB_ADDR_B/$ORBELIN_SMB_SHARE" -c ls' \
    > "$work/parallel.$i" 2>&1 &
  pids+=($!)
  wrappers+=($!)
done
for i in 0 1 2; do
  if ! wait "${pids[$i]}" || ! grep -q 'hello.txt' "$work/parallel.$i"; then
    bad "rig $i did not serve its user share:"; cat "$work/parallel.$i" >&2
  fi
done

# The processes, in the machine's own view, whose command line or environment names the rig.
rig_pids() {  # rig folder
  local p
  for p in /proc/[0-9]*; do
    if grep -qaF "$1" "$p/cmdline" 2> /dev/null || grep -qaF "$1" "$p/environ" 2> /dev/null; then
      grep -q '^State:.*Z' "$p/status" 2> /dev/null || echo "${p#/proc/}"
    fi
  done
}

# Job control: a background job of a script would otherwise start with SIGINT ignored, which no
# wrapper started by CTest or a terminal has.
set -m
for sig in KILL TERM INT; do
  echo "== a rig whose wrapper gets SIG$sig"
  a=127.0.0.60 b=127.0.0.61
  ready=$work/ready.$sig
  # The test inside drops packets to A (an nftables table), mounts a share through GVfs and waits.
  "$here/with-smb.sh" "$a" "$b" sh -c '"$ORBELIN_RIG_SCRIPT" down "$ORBELIN_SMB_ADDR_B" &&
      gio mount -a "smb://$ORBELIN_SMB_ADDR_A/$ORBELIN_SMB_GUEST_SHARE/" < /dev/null &&
      echo "$ORBELIN_RIG" > "$0" && exec sleep 300' "$ready" > "$work/out.$sig" 2>&1 &
  wrapper=$!
  wrappers+=("$wrapper")
  for _ in $(seq 300); do [ -s "$ready" ] && break; sleep 0.1; done
  if [ ! -s "$ready" ]; then
    bad "the rig did not come up"; cat "$work/out.$sig" >&2; kill -9 "$wrapper"; continue
  fi
  rig=$(cat "$ready")
  before=$(rig_pids "$rig" | wc -l)
  names=$(for p in $(rig_pids "$rig"); do cat "/proc/$p/comm"; done | sort -u | tr '\n' ' ')
  for want in smbd gvfsd gvfsd-fuse dbus-daemon gnome-keyring-d; do
    [[ " $names " == *" $want "* ]] || bad "no $want seen in the running rig ($names)"
  done
  kill -"$sig" "$wrapper"
  left=
  for _ in $(seq 100); do
    left=$(rig_pids "$rig")
    [ -z "$left" ] && break
    sleep 0.1
  done
  wait "$wrapper" 2> /dev/null
  [ -z "$left" ] || bad "SIG$sig: processes of the rig left: $(for p in $left; do tr '\0' ' ' < "/proc/$p/cmdline"; echo; done)"
  ip -4 addr show dev lo | grep -qE "inet ($a|$b)/" && bad "SIG$sig: an address of the rig left on lo"
  nft list tables 2> /dev/null | grep -q 'orbelin_test_' && bad "SIG$sig: an nftables table of the rig left"
  echo "   $before processes before, none after"
done

[ $fail = 0 ] && echo "rig-cleanup-test: passed"
exit $fail
