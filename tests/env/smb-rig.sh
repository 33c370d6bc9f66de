#!/usr/bin/env bash
# smb-rig.sh: real SMB servers and a private GVfs session on loopback addresses, for the drive
# tests and by hand.
#
#   smb-rig.sh start [ADDR_A] [ADDR_B]   two smbd (default 127.0.0.10 127.0.0.11), a private D-Bus
#                                        session with gvfsd, gvfsd-fuse and an unlocked keyring;
#                                        writes RIG/env (source it to use the rig). Refuses, naming
#                                        them, when another rig's servers hold those addresses.
#   smb-rig.sh stop                      ends everything start began (by PID), removes the nft
#                                        tables and addresses it added, unmounts, deletes RIG
#   smb-rig.sh down ADDR | up ADDR       packets to ADDR dropped (nft table orbelin_test_<tail>)
#                                        / that table removed again
#   smb-rig.sh block-smb ADDR | unblock-smb ADDR
#                                        only ADDR's SMB port dropped (tcp 445; the host still
#                                        answers ping), in table orbelin_smb_<tail> / removed again
#   smb-rig.sh count ADDR KIND           how many SMB2 requests of KIND (find, create, getinfo,
#                                        ...) ADDR's server has handled, once the count has
#                                        settled (the servers keep these counts for the tests)
#   smb-rig.sh stop-server ADDR | start-server ADDR
#
# Each server serves "private" (user orbelinsmb), "public" (guests) and "Büro Übergabe" (user
# orbelinbuero, whose password holds umlauts); RIG/env names them all (ORBELIN_SMB_*).
# RIG is $ORBELIN_RIG; start makes a fresh temporary folder when it is unset and says where.
# Needs root (addresses, nftables, useradd). Only loopback addresses are accepted.
# Tests do not call this directly: with-smb.sh runs it in namespaces of its own, so that nothing
# it starts outlives the test, however the test ends. By hand, `stop` is yours to run.
set -u
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}
shift || true
USER_NAME=orbelinsmb
PASSWORD=orbelin-rig-pw
DOMAIN=ORBELINWG
SHARE=private
GUEST_SHARE=public
# A share as German offices name them, open only to a second user whose password holds umlauts
# (for share files made on Windows, whose texts are in code page 1252). Its capital Ü matters:
# GVfs names its mounts in lower case, umlauts included.
UMLAUT_SHARE='Büro Übergabe'
UMLAUT_DIR=buero
UMLAUT_FILE='Übersicht.txt'
UMLAUT_USER=orbelinbuero
UMLAUT_PASSWORD='Grüße-Büro-7'

die() { echo "smb-rig: $*" >&2; exit 1; }
alive() { [ -n "${1:-}" ] && [ -d "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
loopback() { [[ $1 =~ ^127\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "not a loopback address: $1"; }
# Ends a process by PID: TERM, up to 3 s, then KILL.
end_pid() {
  local p=$1 i
  alive "$p" || return 0
  kill "$p" 2>/dev/null
  for i in $(seq 60); do alive "$p" || return 0; sleep 0.05; done
  kill -9 "$p" 2>/dev/null
}
# The system users the servers run their shares as, made once per machine. Several rigs start at
# once on a fresh machine: without the lock two useradd runs race, and one rig's share folders
# end up owned by a user id that no longer exists (its logins are then refused).
ensure_user() {
  local u
  mkdir -p /run/lock || die "no /run/lock"
  (
    flock -w 60 9 || die "the lock for creating the rig's users was not free within 60 s"
    for u in "$USER_NAME" "$UMLAUT_USER"; do
      id -u "$u" > /dev/null 2>&1 ||
        useradd --system --no-create-home --shell /usr/sbin/nologin "$u" ||
        die "cannot create user $u"
    done
  ) 9> /run/lock/orbelin-rig-user.lock || exit 1
  for u in "$USER_NAME" "$UMLAUT_USER"; do
    id -u "$u" > /dev/null 2>&1 || die "user $u does not exist"
  done
}
# Another rig whose servers still listen on one of these addresses (a rig started by hand and
# never stopped): named, and this rig refuses to run beside it.
check_free() {  # ADDR...
  local a m
  for a in "$@"; do
    listening "$a" || continue
    for m in /tmp/orbelin-rig.*/.orbelin-rig; do
      [ -f "$m" ] && grep -qwF "$a" "$(dirname "$m")/addrs" 2> /dev/null &&
        die "$a is held by the rig in $(dirname "$m"); end it first: ORBELIN_RIG=$(dirname "$m") $0 stop"
    done
    die "$a:445 is in use by another server; not starting beside it"
  done
}
need_rig() { [ -n "${ORBELIN_RIG:-}" ] && [ -d "$ORBELIN_RIG" ] || die "ORBELIN_RIG is not a rig folder"; }
tail_of() { echo "${1##*.}"; }
listening() { ss -ltn 2>/dev/null | grep -q "$1:445 "; }

smbd_start() {  # ADDR
  local D=$ORBELIN_RIG/smb/$1 i
  [ -f "$D/smb.conf" ] || die "no server for $1 in this rig"
  if [ -f "$D/smbd.pid" ] && alive "$(cat "$D/smbd.pid")"; then return 0; fi
  setsid smbd -s "$D/smb.conf" -F --no-process-group > "$D/smbd.out" 2>&1 < /dev/null &
  echo $! > "$D/smbd.pid"
  for i in $(seq 100); do listening "$1" && return 0; sleep 0.05; done
  die "smbd on $1 did not start (see $D/smbd.out)"
}
smbd_stop() {  # ADDR
  local D=$ORBELIN_RIG/smb/$1
  [ -f "$D/smbd.pid" ] && end_pid "$(cat "$D/smbd.pid")"
  rm -f "$D/smbd.pid"
}

bus_call() {
  DBUS_SESSION_BUS_ADDRESS=$BUS dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus "$@" 2>/dev/null
}
has_owner() { bus_call org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'; }

start() {
  local A=${1:-127.0.0.10} B=${2:-127.0.0.11} a i
  loopback "$A"; loopback "$B"
  [ "$(id -u)" = 0 ] || die "needs root"
  for t in smbd smbpasswd nft ip dbus-daemon gnome-keyring-daemon /usr/libexec/gvfsd /usr/libexec/gvfsd-fuse; do
    command -v "$t" > /dev/null || die "missing $t (scripts/setup.sh installs it)"
  done
  if [ -z "${ORBELIN_RIG:-}" ]; then
    ORBELIN_RIG=$(mktemp -d /tmp/orbelin-rig.XXXXXX) || die "no temp folder"
    echo "smb-rig: rig in $ORBELIN_RIG (export ORBELIN_RIG=$ORBELIN_RIG)"
  fi
  export ORBELIN_RIG
  mkdir -p "$ORBELIN_RIG" && chmod 755 "$ORBELIN_RIG"
  check_free "$A" "$B"
  touch "$ORBELIN_RIG/.orbelin-rig"
  echo "$A $B" > "$ORBELIN_RIG/addrs"
  ensure_user
  for a in "$A" "$B"; do
    if ! ip -4 addr show dev lo | grep -q "inet $a/"; then
      ip addr add "$a/32" dev lo || die "cannot add $a to lo"
      echo "$a" >> "$ORBELIN_RIG/addrs.added"
    fi
    # The server's own state (its password database among it) lives apart from the shares.
    local D=$ORBELIN_RIG/smb/$a
    local H=$D/shares
    mkdir -p "$D"/{run,lock,state,cache,secrets,ncalrpc,bind-dns,log} "$H/$SHARE" "$H/$GUEST_SHARE" \
      "$H/$UMLAUT_DIR"
    chmod 755 "$ORBELIN_RIG/smb" "$D" "$H"; chmod 700 "$D/secrets"
    echo "private file on $a" > "$H/$SHARE/hello.txt"
    echo "public file on $a" > "$H/$GUEST_SHARE/hello.txt"
    echo "Büro file on $a" > "$H/$UMLAUT_DIR/$UMLAUT_FILE"
    chown -R "$USER_NAME:" "$H/$SHARE" "$H/$GUEST_SHARE"
    chown -R "$UMLAUT_USER:" "$H/$UMLAUT_DIR"
    cat > "$D/smb.conf" <<CONF
[global]
  netbios name = ORB$(tail_of "$a")
  workgroup = $DOMAIN
  server role = standalone server
  interfaces = $a/32
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  server min protocol = SMB2_10
  pid directory = $D/run
  lock directory = $D/lock
  state directory = $D/state
  cache directory = $D/cache
  private dir = $D/secrets
  ncalrpc dir = $D/ncalrpc
  binddns dir = $D/bind-dns
  passdb backend = tdbsam:$D/secrets/passdb.tdb
  log file = $D/log/log.%m
  logging = file
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = bad user
  guest account = $USER_NAME
  usershare path =
  smbd profiling level = count
[$SHARE]
  path = $H/$SHARE
  read only = no
  valid users = $USER_NAME
[$GUEST_SHARE]
  path = $H/$GUEST_SHARE
  read only = no
  guest ok = yes
[$UMLAUT_SHARE]
  path = $H/$UMLAUT_DIR
  read only = no
  valid users = $UMLAUT_USER
CONF
    printf '%s\n%s\n' "$PASSWORD" "$PASSWORD" | smbpasswd -c "$D/smb.conf" -a -s "$USER_NAME" > /dev/null ||
      die "smbpasswd failed for $a"
    printf '%s\n%s\n' "$UMLAUT_PASSWORD" "$UMLAUT_PASSWORD" |
      smbpasswd -c "$D/smb.conf" -a -s "$UMLAUT_USER" > /dev/null ||
      die "smbpasswd failed for $UMLAUT_USER on $a"
    smbd_start "$a"
  done

  # The private desktop session: HOME and XDG_RUNTIME_DIR are set before anything starts, so
  # services started on demand take them too.
  local S=$ORBELIN_RIG/session
  mkdir -p "$S/home" && mkdir -m 700 -p "$S/run" && mkdir -p "$S/run/gvfs"
  export HOME=$S/home XDG_RUNTIME_DIR=$S/run GIO_USE_VOLUME_MONITOR=unix
  unset DISPLAY WAYLAND_DISPLAY
  BUS=unix:path=$S/bus
  dbus-daemon --session --fork --address="$BUS" --print-pid > "$S/dbus.pid" ||
    die "dbus-daemon did not start"
  export DBUS_SESSION_BUS_ADDRESS=$BUS
  setsid /usr/libexec/gvfsd --no-fuse > "$S/gvfsd.log" 2>&1 < /dev/null &
  echo $! > "$S/gvfsd.pid"
  for i in $(seq 100); do has_owner org.gtk.vfs.Daemon && break; sleep 0.05; done
  has_owner org.gtk.vfs.Daemon || die "gvfsd did not start"
  setsid /usr/libexec/gvfsd-fuse -f "$XDG_RUNTIME_DIR/gvfs" > "$S/gvfsd-fuse.log" 2>&1 < /dev/null &
  echo $! > "$S/fuse.pid"
  for i in $(seq 100); do grep -q " $XDG_RUNTIME_DIR/gvfs fuse" /proc/mounts && break; sleep 0.05; done
  grep -q " $XDG_RUNTIME_DIR/gvfs fuse" /proc/mounts || die "gvfsd-fuse did not mount"
  (printf '%s' keyring-pw | setsid gnome-keyring-daemon --foreground --unlock --components=secrets \
     > "$S/keyring.log" 2>&1) &
  echo $! > "$S/keyring.sub"
  for i in $(seq 100); do has_owner org.freedesktop.secrets && break; sleep 0.05; done
  has_owner org.freedesktop.secrets || die "gnome-keyring-daemon did not start"

  cat > "$ORBELIN_RIG/env" <<ENV
export ORBELIN_RIG='$ORBELIN_RIG'
export ORBELIN_RIG_SCRIPT='$here/smb-rig.sh'
export ORBELIN_SMB_ADDR_A=$A ORBELIN_SMB_ADDR_B=$B
export ORBELIN_SMB_SHARE=$SHARE ORBELIN_SMB_GUEST_SHARE=$GUEST_SHARE
export ORBELIN_SMB_USER=$USER_NAME ORBELIN_SMB_PASSWORD=$PASSWORD ORBELIN_SMB_DOMAIN=$DOMAIN
export ORBELIN_SMB_UMLAUT_SHARE='$UMLAUT_SHARE' ORBELIN_SMB_UMLAUT_FILE='$UMLAUT_FILE'
export ORBELIN_SMB_UMLAUT_USER=$UMLAUT_USER ORBELIN_SMB_UMLAUT_PASSWORD='$UMLAUT_PASSWORD'
export ORBELIN_SMB_DIR_A='$ORBELIN_RIG/smb/$A' ORBELIN_SMB_DIR_B='$ORBELIN_RIG/smb/$B'
export ORBELIN_SMB_SHARES_A='$ORBELIN_RIG/smb/$A/shares' ORBELIN_SMB_SHARES_B='$ORBELIN_RIG/smb/$B/shares'
export ORBELIN_DRIVE_ROOT='$ORBELIN_RIG/drives'
export HOME='$S/home' XDG_RUNTIME_DIR='$S/run' DBUS_SESSION_BUS_ADDRESS='$BUS'
export GIO_USE_VOLUME_MONITOR=unix
unset DISPLAY WAYLAND_DISPLAY
ENV
}

stop() {
  need_rig
  local S=$ORBELIN_RIG/session a p n
  BUS=unix:path=$S/bus
  if [ -f "$S/dbus.pid" ]; then
    # Everything on the private bus (gvfsd backends, the keyring, anything activated) by PID.
    for n in $(bus_call org.freedesktop.DBus.ListNames | grep -oE '":1\.[0-9]+"' | tr -d '"'); do
      p=$(bus_call org.freedesktop.DBus.GetConnectionUnixProcessID "string:$n" | awk '/uint32/{print $2}')
      [ -n "$p" ] && [ "$p" != "$$" ] && echo "$p"
    done | sort -u > "$S/bus.pids"
  fi
  # gvfsd-fuse first: it unmounts its FUSE mount on SIGTERM.
  [ -f "$S/fuse.pid" ] && end_pid "$(cat "$S/fuse.pid")"
  grep -q " $S/run/gvfs fuse" /proc/mounts && { fusermount3 -u "$S/run/gvfs" 2>/dev/null || umount -l "$S/run/gvfs"; }
  if [ -f "$S/bus.pids" ]; then
    while read -r p; do end_pid "$p"; done < "$S/bus.pids"
  fi
  for f in gvfsd.pid keyring.sub dbus.pid; do [ -f "$S/$f" ] && end_pid "$(cat "$S/$f")"; done
  for a in $(cat "$ORBELIN_RIG/addrs" 2>/dev/null); do smbd_stop "$a"; done
  if [ -f "$ORBELIN_RIG/nft.tables" ]; then
    while read -r n; do nft delete table inet "$n" 2>/dev/null; done < "$ORBELIN_RIG/nft.tables"
  fi
  if [ -f "$ORBELIN_RIG/addrs.added" ]; then
    while read -r a; do ip addr del "$a/32" dev lo 2>/dev/null; done < "$ORBELIN_RIG/addrs.added"
  fi
  [ -f "$ORBELIN_RIG/.orbelin-rig" ] && rm -rf "$ORBELIN_RIG"
  return 0
}

host_down() {  # ADDR
  need_rig; loopback "$1"
  local n=orbelin_test_$(tail_of "$1")
  nft list table inet "$n" > /dev/null 2>&1 && return 0
  nft -f - <<NFT || die "nft failed"
table inet $n {
  chain input {
    type filter hook input priority -10; policy accept;
    ip daddr $1 drop
  }
}
NFT
  grep -qx "$n" "$ORBELIN_RIG/nft.tables" 2>/dev/null || echo "$n" >> "$ORBELIN_RIG/nft.tables"
}
host_up() {  # ADDR
  need_rig; loopback "$1"
  local n=orbelin_test_$(tail_of "$1")
  nft list table inet "$n" > /dev/null 2>&1 || return 0
  nft delete table inet "$n"
}

# The nastiest fault: the host answers the probe, but every SMB packet (connections in place
# too) goes unanswered, so calls to the server wait until their own time-outs.
smb_block() {  # ADDR
  need_rig; loopback "$1"
  local n=orbelin_smb_$(tail_of "$1")
  nft list table inet "$n" > /dev/null 2>&1 && return 0
  nft -f - <<NFT || die "nft failed"
table inet $n {
  chain input {
    type filter hook input priority -10; policy accept;
    ip daddr $1 tcp dport 445 drop
  }
}
NFT
  grep -qx "$n" "$ORBELIN_RIG/nft.tables" 2>/dev/null || echo "$n" >> "$ORBELIN_RIG/nft.tables"
}
smb_unblock() {  # ADDR
  need_rig; loopback "$1"
  local n=orbelin_smb_$(tail_of "$1")
  nft list table inet "$n" > /dev/null 2>&1 || return 0
  nft delete table inet "$n"
}

# The server's children hand their counts on about once a second: read until two reads a
# second and a half apart agree.
request_count() {  # ADDR KIND
  need_rig; loopback "$1"
  local conf=$ORBELIN_RIG/smb/$1/smb.conf last= now i
  [ -f "$conf" ] || die "no server for $1 in this rig"
  [[ $2 =~ ^[a-z_]+$ ]] || die "not a request kind: $2"
  for i in $(seq 20); do
    now=$(smbstatus -s "$conf" -P 2>/dev/null | awk -v k="smb2_$2_count:" '$1 == k { print $2 }')
    [ -n "$now" ] || die "smbstatus gives no count of $2 for $1"
    [ "$now" = "$last" ] && { echo "$now"; return 0; }
    last=$now
    sleep 1.5
  done
  die "the count of $2 on $1 did not settle"
}

case "$cmd" in
  start) start "$@" ;;
  stop) stop ;;
  down) host_down "${1:?address}" ;;
  up) host_up "${1:?address}" ;;
  stop-server) need_rig; loopback "${1:?address}"; smbd_stop "$1" ;;
  start-server) need_rig; loopback "${1:?address}"; smbd_start "$1" ;;
  block-smb) smb_block "${1:?address}" ;;
  unblock-smb) smb_unblock "${1:?address}" ;;
  count) request_count "${1:?address}" "${2:?kind}" ;;
  *) sed -n '2,26p' "$0" >&2; exit 2 ;;
esac
