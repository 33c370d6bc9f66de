# The host probe: real ICMP and TCP sockets on 127.0.0.20-29, in namespaces of its own.
orbelin_gtest(host_probe_test SOURCES HostProbeTest.cpp LIBS orbelin_platform
  WRAPPER with-probe-net.sh TIMEOUT 120 RESOURCE_LOCK orbelin_probe_net LABELS probe)
