#include "platform/IcmpProbe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/BoundedCall.h"
#include "platform/Notice.h"
#include "platform/Paths.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTryWait = std::chrono::seconds(1);
constexpr auto kAnswerPause = std::chrono::milliseconds(250);
constexpr uint8_t kEchoReply = 0;

std::atomic<uint16_t> g_request_number{1};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// ---- name resolution under a deadline ----
//
// getaddrinfo cannot be cancelled and a silent resolver holds it for many seconds, so it runs as
// a bounded call keyed by the name: the prober waits only until its deadline and a late result is
// dropped; while a given-up lookup of the name still runs, probes of that name fail at once, so a
// dead resolver holds one worker per name, not one per probe.

bool Resolve(const std::string& host, Clock::time_point deadline, in_addr* out) {
  if (host.empty() || host.find('\0') != std::string::npos) return false;
  if (inet_pton(AF_INET, host.c_str(), out) == 1) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  // Owned by the call, which may outlive this function.
  auto address = std::make_shared<in_addr>();
  const bool found = RunBounded(
      "resolve:" + host,
      [host, address] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* result = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return false;
        bool ok = false;
        for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
          if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
            ok = true;
            break;
          }
        }
        freeaddrinfo(result);
        return ok;
      },
      {}, left);
  if (found) *out = *address;
  return found;
}

// ---- waiting ----

// 1 readable / writable as asked, 0 deadline passed, -1 the wait itself failed.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return 1;
    if (r == 0) continue;  // woke a hair early: the loop re-checks the deadline
    if (errno != EINTR) return -1;
  }
}

// ---- ICMP ----

// The socket of one try and the identifier bytes the echo reply must carry.
struct IcmpSocket {
  Fd fd;
  uint8_t id[2] = {0, 0};
};

bool OpenRaw(IcmpSocket* s) {
  s->fd.Reset(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  return s->fd.valid();
}

// The kernel writes the socket's bound port into the identifier field, in network byte order,
// so binding to the port whose two bytes are the request number LSB first puts the number on
// the wire as the request table wants it.
bool OpenDatagram(uint16_t number, IcmpSocket* s) {
  s->fd.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!s->fd.valid()) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  const uint8_t wire[2] = {static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)};
  std::memcpy(&local.sin_port, wire, 2);
  if (bind(s->fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // Identifier taken by another socket (or 0, which asks for any): let the kernel choose and
    // match replies against what it chose.
    local.sin_port = 0;
    if (bind(s->fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  }
  socklen_t len = sizeof local;
  if (getsockname(s->fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
  std::memcpy(s->id, &local.sin_port, 2);
  return true;
}

// Is this datagram the echo reply to our request? A raw socket delivers the IPv4 header first.
bool IsOurReply(const uint8_t* buf, size_t n, bool raw, const sockaddr_in& from, in_addr dst,
                const uint8_t id[2], uint16_t number) {
  if (from.sin_addr.s_addr != dst.s_addr) return false;
  size_t off = 0;
  if (raw) {
    if (n < 20 || (buf[0] >> 4) != 4) return false;
    off = static_cast<size_t>(buf[0] & 0x0F) * 4;
  }
  if (n < off + 8) return false;
  const uint8_t* icmp = buf + off;
  return icmp[0] == kEchoReply && icmp[4] == id[0] && icmp[5] == id[1] &&
         icmp[6] == (number & 0xFF) && icmp[7] == (number >> 8);
}

enum class TryResult { kAnswered, kSilent, kWaitFailed };

TryResult IcmpTry(IcmpSocket& s, bool raw, in_addr dst, uint16_t number) {
  EchoRequest req = BuildEchoRequest(number, TickCount());
  if (raw) {
    s.id[0] = req[4];
    s.id[1] = req[5];
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = dst;
  // A failed send is not detected on purpose: the wait then simply runs out.
  (void)sendto(s.fd.get(), req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const auto deadline = Clock::now() + kTryWait;
  for (;;) {
    int r = WaitFor(s.fd.get(), POLLIN, deadline);
    if (r < 0) return TryResult::kWaitFailed;
    if (r == 0) return TryResult::kSilent;
    uint8_t buf[1500];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(s.fd.get(), buf, sizeof buf, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;  // a pending socket error (an ICMP error report) or a spurious wake
    if (IsOurReply(buf, static_cast<size_t>(n), raw, from, dst, s.id, number)) {
      return TryResult::kAnswered;
    }
  }
}

// `first` is the open socket for the first try; a datagram socket is already bound to
// `first_number`.
int ProbeIcmp(bool raw, in_addr dst, int tries, uint16_t first_number, IcmpSocket* first) {
  bool answered = false;
  for (int i = 0; i < tries; ++i) {
    uint16_t number = i == 0 ? first_number : NextRequestNumber();
    IcmpSocket fresh;
    IcmpSocket* s = first;
    if (!raw && i > 0) {
      // The identifier of a datagram socket is fixed by its bind, so every try gets its own.
      if (!OpenDatagram(number, &fresh)) break;
      s = &fresh;
    }
    TryResult r = IcmpTry(*s, raw, dst, number);
    if (r == TryResult::kAnswered) {
      answered = true;
      std::this_thread::sleep_for(kAnswerPause);
    } else if (r == TryResult::kWaitFailed) {
      break;
    }
  }
  return answered ? 1 : 0;
}

// ---- TCP fallback ----

bool TcpTry(in_addr dst, uint16_t port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr = dst;
  const auto deadline = Clock::now() + kTryWait;
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return true;
  if (errno == ECONNREFUSED) return true;
  if (errno != EINPROGRESS) return false;
  if (WaitFor(fd.get(), POLLOUT, deadline) != 1) return false;
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return false;
  // Refused means a live host with nothing on the port: for the probe that is an answer.
  return error == 0 || error == ECONNREFUSED;
}

int ProbeTcp(in_addr dst, uint16_t port, int tries) {
  bool answered = false;
  for (int i = 0; i < tries; ++i) {
    if (TcpTry(dst, port)) {
      answered = true;
      std::this_thread::sleep_for(kAnswerPause);
    }
  }
  return answered ? 1 : 0;
}

// ---- the fallback notice ----

std::mutex g_notice_mutex;
std::string g_notice;  // guarded by g_notice_mutex; set once

void AnnounceFallback(int datagram_errno, int raw_errno) {
  std::lock_guard<std::mutex> lock(g_notice_mutex);
  if (!g_notice.empty()) return;
  g_notice = "Host probe: no ICMP socket may be opened (datagram: " +
             std::string(std::strerror(datagram_errno)) +
             ", raw: " + std::string(std::strerror(raw_errno)) +
             "); probing TCP port 445 instead. To allow ICMP echo run "
             "sysctl net.ipv4.ping_group_range=\"0 2147483647\" or setcap cap_net_raw+ep " +
             (ExecutablePath().empty() ? std::string("<binary>") : ExecutablePath());
  SayOnce(Notice::kProbeFallback, g_notice);
}

}  // namespace

uint16_t NextRequestNumber() {
  return g_request_number.fetch_add(1);
}

uint16_t InternetChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  size_t i = 0;
  // Words are taken in memory order as the receiver will take them, whatever the host's order.
  for (; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i]) | (data[i + 1] << 8);
  if (i < size) sum += data[i];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

EchoRequest BuildEchoRequest(uint16_t number, uint32_t tick) {
  EchoRequest req{};
  req[0] = 8;  // echo request
  req[1] = 0;
  req[4] = req[6] = static_cast<uint8_t>(number & 0xFF);
  req[5] = req[7] = static_cast<uint8_t>(number >> 8);
  req[8] = 0;
  for (int i = 0; i < 4; ++i) req[9 + i] = static_cast<uint8_t>(tick >> (8 * i));
  for (int i = 0; i < 32; ++i) req[13 + i] = static_cast<uint8_t>(32 + i);
  uint16_t sum = InternetChecksum(req.data(), req.size());
  // Stored as summed: low byte of the folded little-endian-word sum first.
  req[2] = static_cast<uint8_t>(sum & 0xFF);
  req[3] = static_cast<uint8_t>(sum >> 8);
  return req;
}

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

IcmpHostProbe::IcmpHostProbe(ProbeMethod method) : method_(method) {}

std::string IcmpHostProbe::FallbackNotice() {
  std::lock_guard<std::mutex> lock(g_notice_mutex);
  return g_notice;
}

int IcmpHostProbe::ProbeHost(const std::string& host, int tries) {
  in_addr dst{};
  if (!Resolve(host, Clock::now() + kTryWait, &dst)) return 0;
  if (tries < 1) return 0;

  // The first try's number is taken before the socket is chosen: a datagram socket is bound to
  // it, and whichever socket sends first uses it.
  const uint16_t first_number = NextRequestNumber();
  IcmpSocket s;
  int datagram_errno = 0;
  if (method_ == ProbeMethod::kAuto || method_ == ProbeMethod::kDatagram) {
    if (OpenDatagram(first_number, &s)) {
      last_method_ = ProbeMethod::kDatagram;
      return ProbeIcmp(false, dst, tries, first_number, &s);
    }
    datagram_errno = errno;
    if (method_ == ProbeMethod::kDatagram) return 0;
  }
  int raw_errno = 0;
  if (method_ == ProbeMethod::kAuto || method_ == ProbeMethod::kRaw) {
    if (OpenRaw(&s)) {
      last_method_ = ProbeMethod::kRaw;
      return ProbeIcmp(true, dst, tries, first_number, &s);
    }
    raw_errno = errno;
    if (method_ == ProbeMethod::kRaw) return 0;
  }
  if (method_ == ProbeMethod::kAuto) AnnounceFallback(datagram_errno, raw_errno);
  last_method_ = ProbeMethod::kTcp;
  return ProbeTcp(dst, tcp_port_, tries);
}

IHostProbe& SystemHostProbe() {
  static IcmpHostProbe probe;
  return probe;
}

}  // namespace platform
