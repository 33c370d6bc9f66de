// The real host probe: one ICMP echo request per try, a one-second wait for our own echo reply.
//
// Sockets, in order of preference: the unprivileged ICMP datagram socket (allowed by
// net.ipv4.ping_group_range), the raw ICMP socket (needs CAP_NET_RAW), and, when neither can be
// had, a TCP connection attempt to the SMB port 445, where an accepted and a refused connection
// both mean the host is there. The fallback is announced once per process on stderr.
//
// Only an echo reply from the probed address carrying the request's identifier and sequence
// number counts as an answer: on a raw socket every ICMP datagram of the machine arrives (on
// loopback even our own outgoing request), and taking any of them would call a dead host alive.
//
// Thread contract: any thread may probe at any time; each probe owns its sockets and buffers.
// The request counter is process-wide and atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/HostProbe.h"

namespace platform {

enum class ProbeMethod {
  kAuto,      // datagram, else raw, else TCP; decided for every probe
  kDatagram,  // ICMP datagram socket only
  kRaw,       // raw ICMP socket only
  kTcp,       // TCP connection attempt to port 445 only
};

constexpr size_t kEchoRequestSize = 45;
using EchoRequest = std::array<uint8_t, kEchoRequestSize>;

// The next request number of the process: starts at 1, wraps from 65535 to 0.
uint16_t NextRequestNumber();
// RFC 1071 Internet checksum; an odd last byte counts as if followed by a zero byte. Returns
// the value to store in the checksum field (the one's complement of the folded sum).
uint16_t InternetChecksum(const uint8_t* data, size_t size);
// The echo request for one try: identifier = sequence = number, time stamp = tick, all least
// significant byte first, checksum filled in.
EchoRequest BuildEchoRequest(uint16_t number, uint32_t tick);
// The millisecond tick count stamped into requests.
uint32_t TickCount();

class IcmpHostProbe : public IHostProbe {
 public:
  explicit IcmpHostProbe(ProbeMethod method = ProbeMethod::kAuto);

  int ProbeHost(const std::string& host, int tries) override;

  // The socket kind the last probe of this object sent with; kAuto until a probe got as far as
  // sending (an unresolvable name or an unavailable forced socket leaves it as it was).
  ProbeMethod LastMethod() const { return last_method_.load(); }

  // The line said on stderr when the process fell back to the TCP probe; empty while every
  // probe had an ICMP socket. For the program's log.
  static std::string FallbackNotice();

  // The TCP port of the fallback probe; tests point it elsewhere.
  void SetTcpPortForTesting(uint16_t port) { tcp_port_ = port; }

 private:
  // Constant after construction (the port only changes before a test probes).
  const ProbeMethod method_;
  uint16_t tcp_port_ = 445;
  std::atomic<ProbeMethod> last_method_{ProbeMethod::kAuto};
};

}  // namespace platform
