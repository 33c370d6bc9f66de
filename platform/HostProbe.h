// Is a host reachable at all? Asked before every attempt to bind a remote target, so that a dead
// host fails in about a second instead of after the network's own long time-outs.
//
// Thread contract: any thread may probe at any time; each probe has its own socket and storage.
#pragma once

#include <string>

namespace platform {

class IHostProbe {
 public:
  virtual ~IHostProbe() = default;
  // 1 when the host answered within one of `tries` tries (1 s wait each), else 0.
  virtual int ProbeHost(const std::string& host, int tries) = 0;
};

// The process's real probe: ICMP echo (datagram socket, then raw socket), or a TCP connection
// attempt to port 445 when neither socket can be had.
IHostProbe& SystemHostProbe();

}  // namespace platform
