#!/usr/bin/env bash
# with-probe-net.sh TEST [ARGS...]: runs the host-probe tests in network and mount namespaces of
# their own, so that nft tables, the ping_group_range sysctl and /etc/resolv.conf can be changed
# without touching the machine: loopback up with 127.0.0.20-29, /etc/resolv.conf pointing at a
# small DNS responder on 127.0.0.29:53 that answers NXDOMAIN to every name and stays silent for
# names whose first label starts with "silent". Where namespaces can't be had (not root), the
# test runs as it is and skips the cases that need them.
set -u
if [ "${ORBELIN_PROBE_NS:-}" != 1 ]; then
  if [ "$(id -u)" = 0 ] && unshare -n -m true 2>/dev/null; then
    exec env ORBELIN_PROBE_NS=1 unshare -n -m "$0" "$@"
  fi
  echo "with-probe-net: no private namespaces here; running in the machine's own" >&2
  exec "$@"
fi

work=$(mktemp -d)
dns=
cleanup() {
  if [ -n "$dns" ]; then kill "$dns" 2>/dev/null; wait "$dns" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up || exit 1
for i in $(seq 20 29); do ip addr add "127.0.0.$i/32" dev lo || exit 1; done

cat > "$work/dns.py" <<'PY'
import os, socket, sys
parent = os.getppid()
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 53))
s.settimeout(1.0)
open(sys.argv[2], "w").close()
while True:
    try:
        q, peer = s.recvfrom(512)
    except socket.timeout:
        if os.getppid() != parent:  # the wrapper was killed: don't outlive it
            sys.exit(0)
        continue
    if len(q) < 17:
        continue
    end = 12
    while end < len(q) and q[end] != 0:
        end += q[end] + 1
    end += 5  # the root label, type and class
    first = q[13:13 + q[12]]
    if first.startswith(b"silent"):
        continue
    # Same id, response + recursion desired/available, NXDOMAIN; the question echoed.
    s.sendto(q[:2] + b"\x81\x83" + b"\x00\x01" + b"\x00\x00" * 3 + q[12:end], peer)
PY
python3 "$work/dns.py" 127.0.0.29 "$work/dns.ready" &
dns=$!
for _ in $(seq 50); do [ -e "$work/dns.ready" ] && break; sleep 0.1; done
if [ -e "$work/dns.ready" ]; then
  printf 'nameserver 127.0.0.29\n' > "$work/resolv.conf"
  mount --bind "$work/resolv.conf" /etc/resolv.conf && export ORBELIN_PROBE_RESOLVER=127.0.0.29
else
  echo "with-probe-net: the DNS responder did not start; name cases will be skipped" >&2
fi

"$@"
rc=$?
exit $rc
