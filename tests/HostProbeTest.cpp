// The host probe against real sockets on loopback addresses 127.0.0.20-29. Run through
// tests/env/with-probe-net.sh, which gives the binary a network and mount namespace of its own
// (nft tables, ping_group_range and resolv.conf are then private to it); cases that need root,
// the datagram socket or the private resolver skip with a reason when those can't be had.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/IcmpProbe.h"

// Checks IcmpHostProbe by watching and altering the traffic it causes on loopback, as well as the
// bytes of the request it builds. A Capture queues packets from the moment it is opened, so cases
// open one first, then probe, and read the queue afterwards. MethodScope, PingGroupRange and
// NftTable change the namespace for the length of a case and undo it in their destructors, so they
// have to outlive the probing. Cases that depend on process-wide state, such as the request
// counter, start this binary again through RunChild; environment variables carry the parameters to
// HostProbeChild, and the exit code and output carry the verdict back.
extern char** environ;

namespace {

using platform::IcmpHostProbe;
using platform::ProbeMethod;
using Clock = std::chrono::steady_clock;

// Who uses which address, so that cases never see each other's packets.
constexpr const char* kCaptureHost = "127.0.0.20";
constexpr const char* kLiveHost = "127.0.0.21";
constexpr const char* kFreshHost = "127.0.0.22";
constexpr const char* kListeningHost = "127.0.0.23";
// Nothing here listens on this address, so a TCP connect is refused, and the timing cases expect a
// refusal to count as a live host. ParallelProbeTest uses it as a second address that answers
// pings.
constexpr const char* kRefusingHost = "127.0.0.24";
// Silent only while a test holds an NftTable that drops packets to it; without such a rule
// loopback answers for it like for its neighbours.
constexpr const char* kDroppedHost = "127.0.0.25";
constexpr const char* kForgedHost = "127.0.0.26";
constexpr const char* kBystanderHost = "127.0.0.27";
constexpr const char* kAutoHost = "127.0.0.28";

// The result is in network byte order, so it compares directly with address bytes copied out of an
// IPv4 header.
in_addr Addr(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a;
}

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Goes by the variable alone, and only the exact value "1" counts. PingGroupRange writes nothing
// unless this holds.
bool InPrivateNamespace() {
  const char* ns = std::getenv("ORBELIN_PROBE_NS");
  return ns != nullptr && std::string(ns) == "1";
}

// These names also serve as gtest case names and as the values handed to a child process, so they
// must stay distinct and free of blanks and punctuation.
const char* MethodName(ProbeMethod m) {
  switch (m) {
    case ProbeMethod::kAuto:
      return "auto";
    case ProbeMethod::kDatagram:
      return "datagram";
    case ProbeMethod::kRaw:
      return "raw";
    case ProbeMethod::kTcp:
      return "tcp";
  }
  return "?";
}

// Inverts MethodName by trying each method, so the two can't drift apart; a new method has to join
// this list too. An empty or unknown name gives nullopt, which the child turns into a failure.
std::optional<ProbeMethod> MethodOfName(const std::string& name) {
  for (ProbeMethod m :
       {ProbeMethod::kAuto, ProbeMethod::kDatagram, ProbeMethod::kRaw, ProbeMethod::kTcp}) {
    if (name == MethodName(m)) return m;
  }
  return std::nullopt;
}

// The sum the receiver checks, taken independently of the code under test: 16-bit words in
// network order, an odd last byte as the high half of a word; 0xFFFF when the checksum is right.
uint16_t FoldedSum(const std::vector<uint8_t>& b) {
  // The bytes 12 34 56 give 0x1234 + 0x5600 = 0x6834. Folding has to loop because adding the carry
  // can carry again: 0x1FFFF becomes 0x10000 and only then 0x0001.
  uint32_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    sum += static_cast<uint32_t>(b[i]) << 8;
    if (i + 1 < b.size()) sum += b[i + 1];
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// Least significant byte first, so 34 12 reads as 0x1234. The caller must know that at + 1 is
// inside the vector; the tests assert the packet size before they use it.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Sole owner of a descriptor, with a negative value for none. Copying is deleted because two
// owners would close the same number twice, possibly after it had been reused.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// ---- seeing what goes over loopback ----

struct Packet {
  in_addr src{};
  in_addr dst{};
  uint8_t ttl = 0;
  std::vector<uint8_t> icmp;  // without the IPv4 header
};

// A raw ICMP socket of the test's own: on loopback it sees requests going out as well as
// replies coming back.
class Capture {
 public:
  // The kernel queues packets for this socket from here on, which is why it must exist before the
  // probe sends. Without the right to open raw sockets ok() is false, and callers skip or leave
  // out the capture checks.
  Capture() : fd_(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)) {}
  bool ok() const { return fd_.valid(); }

  // Every ICMP packet that arrives within `ms` and matches.
  std::vector<Packet> Collect(const std::function<bool(const Packet&)>& match, int ms) {
    // Waits out the full time even after matches, which is what lets a test assert an exact count
    // or that nothing came.
    std::vector<Packet> out;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (auto p = Next(deadline)) {
      if (match(*p)) out.push_back(*p);
    }
    return out;
  }

  // Returns at the first match. Packets read before it are consumed and no later call on this
  // Capture will see them.
  std::optional<Packet> First(const std::function<bool(const Packet&)>& match, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (auto p = Next(deadline)) {
      if (match(*p)) return p;
    }
    return std::nullopt;
  }

 private:
  std::optional<Packet> Next(Clock::time_point deadline) {
    for (;;) {
      // The cast cuts off fractions, so less than a millisecond left counts as zero and ends the
      // wait. That also keeps a negative timeout, which would mean waiting forever, away from
      // poll.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_.get(), POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the deadline alone decides
      // whether to go on.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buf[2048];
      ssize_t n = recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
      // 20 bytes is the smallest IPv4 header; the test also catches the -1 of a failed recv before
      // n is turned into an unsigned size.
      if (n < 20) continue;
      // The low half of the first byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 with
      // one word of options gives 24.
      size_t ihl = static_cast<size_t>(buf[0] & 0x0F) * 4;
      if (static_cast<size_t>(n) < ihl) continue;
      Packet pk;
      // Fixed IPv4 header offsets: TTL at 8, source at 12, destination at 16. The addresses stay
      // in network order.
      pk.ttl = buf[8];
      std::memcpy(&pk.src, buf + 12, 4);
      std::memcpy(&pk.dst, buf + 16, 4);
      pk.icmp.assign(buf + ihl, buf + n);
      return pk;
    }
  }

  Fd fd_;
};

// Type 8 is an echo request, which keeps the replies on the same loopback out. The address is
// captured by value, so the matcher doesn't depend on `host` staying alive.
std::function<bool(const Packet&)> RequestTo(const char* host) {
  in_addr a = Addr(host);
  return [a](const Packet& p) {
    return p.dst.s_addr == a.s_addr && !p.icmp.empty() && p.icmp[0] == 8;
  };
}

// ---- scoped changes to the network namespace ----

// An nft table of the test's own with input-hook rules; deleted again, exactly that table.
class NftTable {
 public:
  explicit NftTable(const std::string& rules) {
    static int serial = 0;
    // The process id separates runs going on at the same time, the serial separates tables made
    // within one process, so the destructor can only hit its own table.
    name_ = "orbelin_test_probe_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    // The input hook comes before delivery to sockets, so a dropped packet is hidden from a
    // Capture as well as from its addressee. The accept policy lets through whatever the rules
    // don't name.
    std::string script =
        "table inet " + name_ +
        " {\n chain in {\n  type filter hook input priority -10; policy accept;\n  " + rules +
        "\n }\n}\n";
    FILE* nft = popen("nft -f - 2>/dev/null", "w");
    if (nft == nullptr) return;
    std::fputs(script.c_str(), nft);
    // Only the exit status tells whether the rules were taken. A missing nft or missing rights
    // make it nonzero, so ok() stays false and the case skips.
    ok_ = pclose(nft) == 0;
  }
  NftTable(const NftTable&) = delete;
  NftTable& operator=(const NftTable&) = delete;
  ~NftTable() {
    if (ok_) {
      std::string cmd = "nft delete table inet " + name_;
      // A leftover rule would go on dropping packets in later cases, so failing to remove it is
      // reported as a test failure.
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not delete nft table " << name_;
    }
  }
  bool ok() const { return ok_; }

 private:
  std::string name_;
  bool ok_ = false;
};

// Holds the lowest and highest group id that may open ICMP datagram sockets; a range such as "1
// 0", with the low end above the high end, admits nobody.
const char* kPingGroupRange = "/proc/sys/net/ipv4/ping_group_range";

std::string ReadPingGroupRange() {
  std::ifstream in(kPingGroupRange);
  std::string lo, hi;
  in >> lo >> hi;
  return lo + " " + hi;
}

bool WritePingGroupRange(const std::string& value) {
  std::ofstream out(kPingGroupRange);
  out << value << "\n";
  // The stream buffers, so a refusal by the kernel may only show when close flushes it. The state
  // is therefore read after the close, not before.
  out.close();
  return static_cast<bool>(out);
}

// Sets net.ipv4.ping_group_range for the test's duration; only in the private namespace, never
// the machine's.
class PingGroupRange {
 public:
  explicit PingGroupRange(const std::string& value) {
    if (!InPrivateNamespace()) return;
    // The old value has to be read before the write. The destructor puts it back only if the write
    // succeeded.
    old_ = ReadPingGroupRange();
    ok_ = WritePingGroupRange(value);
  }
  PingGroupRange(const PingGroupRange&) = delete;
  PingGroupRange& operator=(const PingGroupRange&) = delete;
  ~PingGroupRange() {
    if (ok_) WritePingGroupRange(old_);
  }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

bool DatagramSocketAllowed() {
  // Asks the kernel by opening a socket instead of working the answer out from groups and
  // capabilities. The answer changes with ping_group_range, so MethodScope asks again after
  // widening it.
  Fd s(socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP));
  return s.valid();
}

bool RawSocketAllowed() {
  Fd s(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
  return s.valid();
}

// Makes the method usable or says why it can't be.
class MethodScope {
 public:
  // Must live as long as the probe is used, because its end restores ping_group_range. The
  // automatic and TCP methods need no preparation and leave why_not() empty.
  explicit MethodScope(ProbeMethod m) {
    if (m == ProbeMethod::kDatagram && !DatagramSocketAllowed()) {
      range_.emplace("0 2147483647");
      // A successful write isn't taken as proof; the socket is tried once more, and only a second
      // refusal gives a reason to skip.
      if (!range_->ok() || !DatagramSocketAllowed()) {
        why_not_ =
            "ICMP datagram sockets are not allowed and ping_group_range can only be opened in a "
            "private network namespace (run through tests/env/with-probe-net.sh as root)";
      }
    }
    if (m == ProbeMethod::kRaw && !RawSocketAllowed()) why_not_ = "raw sockets need CAP_NET_RAW";
  }
  const std::string& why_not() const { return why_not_; }

 private:
  std::optional<PingGroupRange> range_;
  std::string why_not_;
};

// A listening TCP socket on host:445, or on a free port when 445 can't be had; the probe is
// pointed at the port.
class Listener {
 public:
  Listener(const char* host, IcmpHostProbe& probe)
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    // Lets the bind succeed although connections from an earlier run on this address may still
    // linger in TIME_WAIT.
    setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = Addr(host);
    a.sin_port = htons(445);
    if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      // Port 0 leaves the choice to the kernel, for instance when the process has no right to
      // ports below 1024. getsockname then reads back the port that was really bound, and the
      // probe gets it in host order.
      a.sin_port = 0;
      if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    }
    socklen_t len = sizeof a;
    getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    probe.SetTcpPortForTesting(ntohs(a.sin_port));
    // Nobody calls accept: the kernel completes handshakes for the backlog by itself, which is
    // enough for the probe's connect to succeed.
    ok_ = listen(fd_.get(), 8) == 0;
  }
  bool ok() const { return ok_; }

 private:
  Fd fd_;
  bool ok_ = false;
};

// ---- a child process with a fresh request counter ----

struct ChildResult {
  // Stays -1 when the child could not be started at all, so it never looks like a passed run.
  int exit_code = -1;
  std::string output;  // stdout and stderr
};

// Takes CAP_NET_RAW away for good (bounding and inheritable sets), so that a root process
// started after it can't open a raw socket. Only async-signal-safe calls: it runs after fork.
bool DropNetRaw() {
  // On exec a root process gets its capabilities back from the bounding and inheritable sets, so
  // clearing only the current ones would not last. The bounding set goes first, while the process
  // still has its full rights.
  if (prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface spreads 64 capability bits over two structs, so the kernel reads
  // and writes two elements here.
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (auto& d : data) {
    d.inheritable = 0;
    d.effective &= ~(1u << CAP_NET_RAW);
    d.permitted &= ~(1u << CAP_NET_RAW);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Runs one disabled case of this binary in a child; `without_net_raw` takes CAP_NET_RAW away
// from it first.
ChildResult RunChild(const std::string& test, const std::vector<std::string>& env,
                     bool without_net_raw) {
  ChildResult r;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink adds no terminator; one byte was held back in the buffer for the zero written next.
  if (n <= 0) return r;
  exe[n] = '\0';
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv{exe, filter.data(), disabled.data(), nullptr};
  // The given entries come before the inherited ones because getenv returns the first match, so
  // they win over a variable of the same name.
  std::vector<std::string> env_text(env);
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only once env_text is complete, since a growing vector would move its
  // strings. All of this happens before fork, because the child of a process with threads
  // shouldn't allocate.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    // 126 and 127 mark a child that never reached its test, which AutoMethodTest tells apart from
    // a failed one. _exit leaves the stdio buffers copied from the parent unflushed, so nothing is
    // printed twice.
    if (without_net_raw && !DropNetRaw()) _exit(126);
    execve(exe, argv.data(), envp.data());
    _exit(127);
  }
  // As long as the parent held its own write end, the read loop would never see the end of the
  // output.
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return r;
  }
  // The output is drained before waitpid; the other way round, a child that filled the pipe would
  // block on writing while the parent waited for its exit.
  char buf[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buf, sizeof buf)) > 0) r.output.append(buf, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is mapped as shells do it: signal 9 gives 137, so it can't pass for a
  // success.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The child's side of the cases that need a fresh process. Never run on its own.
TEST(HostProbeChild, DISABLED_Run) {
  const std::string mode = Env("ORBELIN_PROBE_CHILD");
  const std::string host = Env("ORBELIN_PROBE_HOST");
  auto method = MethodOfName(Env("ORBELIN_PROBE_METHOD"));
  ASSERT_TRUE(method.has_value());
  IcmpHostProbe probe(*method);
  // Two calls show that the counter carries on from one ProbeHost to the next; "two_tries" shows
  // the same for the tries within one call. Both should put the numbers 1 and 2 on the wire.
  if (mode == "two_probes") {
    EXPECT_EQ(probe.ProbeHost(host, 1), 1);
    EXPECT_EQ(probe.ProbeHost(host, 1), 1);
  } else if (mode == "two_tries") {
    EXPECT_EQ(probe.ProbeHost(host, 2), 1);
  } else if (mode == "auto") {
    // Probes twice so that the parent can tell a notice printed once per process from one printed
    // per probe.
    EXPECT_EQ(probe.ProbeHost(host, 1), 1);
    EXPECT_EQ(probe.ProbeHost(host, 1), 1);
    auto expected = MethodOfName(Env("ORBELIN_PROBE_EXPECT"));
    ASSERT_TRUE(expected.has_value());
    // One side is made a std::string so that the texts are compared, not two pointers.
    EXPECT_EQ(MethodName(probe.LastMethod()), std::string(MethodName(*expected)));
    if (*expected == ProbeMethod::kTcp) {
      EXPECT_NE(IcmpHostProbe::FallbackNotice().find("ping_group_range"), std::string::npos);
      EXPECT_NE(IcmpHostProbe::FallbackNotice().find("setcap cap_net_raw+ep"), std::string::npos);
    } else {
      EXPECT_EQ(IcmpHostProbe::FallbackNotice(), "");
    }
  } else {
    FAIL() << "unknown child mode '" << mode << "'";
  }
}

// ---- the request as built ----

struct BuildCase {
  const char* name;
  uint16_t number;
  uint32_t tick;
};

class EchoRequestTest : public testing::TestWithParam<BuildCase> {};

TEST_P(EchoRequestTest, LaysOutEveryField) {
  const auto& c = GetParam();
  platform::EchoRequest req = platform::BuildEchoRequest(c.number, c.tick);
  std::vector<uint8_t> b(req.begin(), req.end());
  // 8 bytes of ICMP header, one zero byte, 4 bytes of tick count and 32 pattern bytes make 45.
  ASSERT_EQ(b.size(), 45u);
  EXPECT_EQ(b[0], 8);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(FoldedSum(b), 0xFFFF);
  EXPECT_EQ(Le16(b, 4), c.number);
  EXPECT_EQ(Le16(b, 6), c.number);
  EXPECT_EQ(b[8], 0);
  // The tick count is least significant byte first: 0xA1B2C3D4 is laid out as D4 C3 B2 A1. The top
  // byte is widened before the shift because 0xA1 << 24 doesn't fit an int.
  EXPECT_EQ(b[9] | (b[10] << 8) | (b[11] << 16) | (static_cast<uint32_t>(b[12]) << 24), c.tick);
  // The pattern is the byte values 32 to 63, from offset 13 to the last byte at 44.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(b[13 + i], 32 + i) << "pattern byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, EchoRequestTest,
    testing::Values(BuildCase{"first", 1, 0}, BuildCase{"wrapped_to_zero", 0, 1},
                    BuildCase{"bytes_differ", 0x1234, 0xA1B2C3D4u},
                    // All-ones fields push the one's-complement sum through several carries.
                    BuildCase{"all_ones", 0xFFFF, 0xFFFFFFFFu},
                    BuildCase{"high_byte_only", 0xFF00, 0x00FF00FFu}),
    [](const auto& row) { return row.param.name; });

// Takes whatever number comes first as its start, since other cases in this process may have drawn
// some already. The loop draws the remaining 65535, so the next draw must be the first again; the
// cast turns 65535 + 1 into 0.
TEST(RequestNumberTest, CountsUpAndWrapsAfter65535) {
  uint16_t first = platform::NextRequestNumber();
  uint16_t prev = first;
  for (int i = 1; i < 65536; ++i) {
    uint16_t n = platform::NextRequestNumber();
    ASSERT_EQ(n, static_cast<uint16_t>(prev + 1)) << "after " << prev;
    prev = n;
  }
  EXPECT_EQ(platform::NextRequestNumber(), first) << "65536 numbers later the counter is back";
}

TEST(RequestNumberTest, ParallelProbesNeverShareANumber) {
  // 8 * 2000 = 16000 numbers stay well below 65536, so a repeat can't come from the counter
  // wrapping.
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<uint16_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own inner vector, and the outer one has its final size
    // already, so no lock is needed that might hide a race in the counter.
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kEach; ++i) seen[t].push_back(platform::NextRequestNumber());
    });
  }
  for (auto& th : threads) th.join();
  std::vector<bool> taken(65536, false);
  for (const auto& v : seen) {
    for (uint16_t n : v) {
      EXPECT_FALSE(taken[n]) << n << " handed out twice";
      taken[n] = true;
    }
  }
}

// ---- the request as sent ----

class SentRequestTest : public testing::TestWithParam<ProbeMethod> {};

TEST_P(SentRequestTest, IsTheFullRequestWithAValidChecksum) {
  Capture cap;
  if (!cap.ok()) GTEST_SKIP() << "capturing needs a raw socket (root)";
  MethodScope scope(GetParam());
  if (!scope.why_not().empty()) GTEST_SKIP() << scope.why_not();
  IcmpHostProbe probe(GetParam());
  uint32_t before = platform::TickCount();
  ASSERT_EQ(probe.ProbeHost(kCaptureHost, 1), 1);
  auto req = cap.First(RequestTo(kCaptureHost), 500);
  ASSERT_TRUE(req.has_value()) << "no request to " << kCaptureHost << " seen";
  const auto& b = req->icmp;
  ASSERT_EQ(b.size(), 45u);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(FoldedSum(b), 0xFFFF);
  // On a datagram socket the kernel writes the identifier from the socket's own local port, so
  // there the two agree only if that port is the request number.
  EXPECT_EQ(Le16(b, 4), Le16(b, 6)) << "identifier and sequence carry the same number";
  EXPECT_EQ(b[8], 0);
  uint32_t stamp = b[9] | (b[10] << 8) | (b[11] << 16) | (static_cast<uint32_t>(b[12]) << 24);
  // The unsigned difference holds across a wrap of the tick count: 0x10 - 0xFFFFFFF0 is 0x20. A
  // stamp older than `before` comes out huge and fails.
  EXPECT_LE(stamp - before, 1000u) << "time stamp is the tick count, least significant first";
  for (int i = 0; i < 32; ++i) EXPECT_EQ(b[13 + i], 32 + i) << "pattern byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sockets, SentRequestTest,
                         testing::Values(ProbeMethod::kRaw, ProbeMethod::kDatagram),
                         [](const auto& row) { return MethodName(row.param); });

struct FreshCase {
  const char* name;
  ProbeMethod method;
  const char* mode;
};

class FreshProcessTest : public testing::TestWithParam<FreshCase> {};

TEST_P(FreshProcessTest, FirstRequestsCarryOneThenTwo) {
  const auto& c = GetParam();
  Capture cap;
  if (!cap.ok()) GTEST_SKIP() << "capturing needs a raw socket (root)";
  MethodScope scope(c.method);
  if (!scope.why_not().empty()) GTEST_SKIP() << scope.why_not();
  // This process may have drawn numbers already, so only a new one can show the counter starting
  // at 1. The child shares the network namespace, and its packets wait in the Capture until it has
  // ended.
  ChildResult child = RunChild("HostProbeChild.DISABLED_Run",
                               {std::string("ORBELIN_PROBE_CHILD=") + c.mode,
                                std::string("ORBELIN_PROBE_HOST=") + kFreshHost,
                                std::string("ORBELIN_PROBE_METHOD=") + MethodName(c.method)},
                               false);
  ASSERT_EQ(child.exit_code, 0) << child.output;
  auto requests = cap.Collect(RequestTo(kFreshHost), 200);
  // An ASSERT, because the loop below indexes both packets; it also rules out a third request.
  ASSERT_EQ(requests.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(requests[i].icmp.size(), 45u);
    EXPECT_EQ(Le16(requests[i].icmp, 4), i + 1);
    EXPECT_EQ(Le16(requests[i].icmp, 6), i + 1);
    EXPECT_EQ(FoldedSum(requests[i].icmp), 0xFFFF);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counter, FreshProcessTest,
    testing::Values(FreshCase{"raw_two_probes", ProbeMethod::kRaw, "two_probes"},
                    FreshCase{"raw_one_probe_two_tries", ProbeMethod::kRaw, "two_tries"},
                    FreshCase{"datagram_two_probes", ProbeMethod::kDatagram, "two_probes"},
                    FreshCase{"datagram_one_probe_two_tries", ProbeMethod::kDatagram, "two_tries"}),
    [](const auto& row) { return row.param.name; });

// ---- answers and silence ----

struct TimingCase {
  const char* name;
  ProbeMethod method;
  const char* host;
  int tries;
  int expected;
  // The lower bounds sit just under the expected pauses: three answered tries take at least 3 *
  // 0.25 = 0.75 s, so 0.74 is the least allowed. The upper ones leave room for a slow machine.
  double min_s, max_s;
};

class ProbeTimingTest : public testing::TestWithParam<TimingCase> {};

TEST_P(ProbeTimingTest, AnswersOrGivesUpInTime) {
  const auto& c = GetParam();
  MethodScope scope(c.method);
  if (!scope.why_not().empty()) GTEST_SKIP() << scope.why_not();
  std::optional<NftTable> drop;
  if (std::string(c.host) == kDroppedHost) {
    // The rule names no protocol, so it silences pings and TCP connects alike.
    drop.emplace(std::string("ip daddr ") + kDroppedHost + " drop");
    if (!drop->ok()) GTEST_SKIP() << "dropping packets needs nft as root";
  }
  IcmpHostProbe probe(c.method);
  std::optional<Listener> listener;
  if (std::string(c.host) == kListeningHost) {
    listener.emplace(kListeningHost, probe);
    ASSERT_TRUE(listener->ok());
  }
  Capture cap;
  auto start = Clock::now();
  EXPECT_EQ(probe.ProbeHost(c.host, c.tries), c.expected);
  double took = SecondsSince(start);
  EXPECT_GE(took, c.min_s);
  EXPECT_LE(took, c.max_s);
  // Requests to the dropped host never reach the Capture and TCP sends no echo requests, so
  // counting makes sense only for answered ICMP probes. Without a raw socket the count is left out
  // and the timing still checked.
  if (cap.ok() && c.method != ProbeMethod::kTcp && c.expected == 1) {
    EXPECT_EQ(cap.Collect(RequestTo(c.host), 100).size(), static_cast<size_t>(c.tries))
        << "every try sends its request, also after an answer";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ProbeTimingTest,
    testing::Values(
        // An answer costs the round trip plus the 250 ms pause, per try.
        TimingCase{"raw_live", ProbeMethod::kRaw, kLiveHost, 1, 1, 0.24, 0.6},
        TimingCase{"raw_live_three_tries", ProbeMethod::kRaw, kLiveHost, 3, 1, 0.74, 1.2},
        TimingCase{"datagram_live", ProbeMethod::kDatagram, kLiveHost, 1, 1, 0.24, 0.6},
        TimingCase{"datagram_live_two_tries", ProbeMethod::kDatagram, kLiveHost, 2, 1, 0.49, 0.9},
        TimingCase{"tcp_accepted", ProbeMethod::kTcp, kListeningHost, 1, 1, 0.24, 0.6},
        TimingCase{"tcp_refused", ProbeMethod::kTcp, kRefusingHost, 1, 1, 0.24, 0.6},
        // Silence costs the one-second wait per try.
        TimingCase{"raw_dropped", ProbeMethod::kRaw, kDroppedHost, 1, 0, 0.9, 1.5},
        TimingCase{"raw_dropped_two_tries", ProbeMethod::kRaw, kDroppedHost, 2, 0, 1.9, 2.5},
        TimingCase{"datagram_dropped", ProbeMethod::kDatagram, kDroppedHost, 1, 0, 0.9, 1.5},
        TimingCase{"tcp_dropped", ProbeMethod::kTcp, kDroppedHost, 1, 0, 0.9, 1.5}),
    [](const auto& row) { return row.param.name; });

// ---- names ----

struct NameCase {
  const char* name;
  const char* host;
  bool needs_resolver;
  int expected;
  double max_s;
};

class ProbeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ProbeNameTest, ResolvesOrFailsWithoutSending) {
  const auto& c = GetParam();
  if (c.needs_resolver && Env("ORBELIN_PROBE_RESOLVER").empty()) {
    GTEST_SKIP() << "needs the private resolver of tests/env/with-probe-net.sh";
  }
  Capture cap;
  IcmpHostProbe probe(RawSocketAllowed() ? ProbeMethod::kRaw : ProbeMethod::kAuto);
  auto start = Clock::now();
  EXPECT_EQ(probe.ProbeHost(c.host, 1), c.expected);
  EXPECT_LE(SecondsSince(start), c.max_s);
  if (cap.ok() && c.expected == 0) {
    // Matches a request to any destination, since a failed lookup leaves no address to filter by.
    auto any_request = [](const Packet& p) { return !p.icmp.empty() && p.icmp[0] == 8; };
    EXPECT_TRUE(cap.Collect(any_request, 100).empty()) << "nothing is sent for a lost name";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProbeNameTest,
    testing::Values(NameCase{"empty", "", false, 0, 0.05},
                    NameCase{"not_an_address", "127.0.0.300", true, 0, 0.2},
                    NameCase{"from_hosts_file", "localhost", false, 1, 0.6},
                    NameCase{"nxdomain", "nas-offline.invalid", true, 0, 0.2},
                    // The lookup never answers: the probe's own deadline ends it.
                    NameCase{"silent_resolver", "silent-nas.invalid", true, 0, 1.5}),
    [](const auto& row) { return row.param.name; });

// ---- only our own reply counts ----

// What the forger changes in the reply it sends for the probe's request.
enum class Forge { kOurs, kOtherIdAndSequence, kOtherSequence, kOtherSource, kRequestType };

struct ForeignCase {
  const char* name;
  ProbeMethod method;
  Forge forge;
  int expected;
};

// Works on a copy, so the caller's bytes stay as they are. The field itself counts as zero in the
// sum; a sum of 0x1234 gives the checksum 0xEDCB, and the two add up to 0xFFFF.
uint16_t IcmpChecksumBE(std::vector<uint8_t> b) {
  b[2] = b[3] = 0;
  return static_cast<uint16_t>(~FoldedSum(b));
}

// Sends a reply to `request` as the forge says, with TTL 77 so the drop rule lets it pass.
bool SendForgedReply(const Packet& request, Forge forge) {
  Fd fd(socket(AF_INET, SOCK_RAW, IPPROTO_RAW));  // IPPROTO_RAW: we write the IPv4 header
  if (!fd.valid()) return false;
  // Starting from the request's own bytes keeps identifier, sequence and payload right, so each
  // forged case differs from a valid reply in just the trait it tests.
  std::vector<uint8_t> icmp = request.icmp;
  icmp[0] = forge == Forge::kRequestType ? 8 : 0;
  if (forge == Forge::kOtherIdAndSequence) {
    // Flipping bits guarantees a different number whatever the probe sent, and the same mask on
    // both fields keeps them equal to each other, as in another probe's reply.
    icmp[4] ^= 0x5A;
    icmp[6] ^= 0x5A;
  }
  if (forge == Forge::kOtherSequence) icmp[6] ^= 0x01;
  uint16_t sum = IcmpChecksumBE(icmp);
  icmp[2] = static_cast<uint8_t>(sum >> 8);
  icmp[3] = static_cast<uint8_t>(sum & 0xFF);
  in_addr from = forge == Forge::kOtherSource ? Addr(kBystanderHost) : request.dst;
  // The header checksum in bytes 10 and 11 can stay zero because Linux fills it in for packets
  // sent with their own header.
  std::vector<uint8_t> ip(20, 0);
  ip[0] = 0x45;
  // 20 + 45 = 65, written high byte first as 00 41.
  uint16_t total = static_cast<uint16_t>(20 + icmp.size());
  ip[2] = static_cast<uint8_t>(total >> 8);
  ip[3] = static_cast<uint8_t>(total & 0xFF);
  // Has to match the TTL in the drop rule of ForeignReplyTest, or the forged reply would be
  // dropped with the host's own.
  ip[8] = 77;
  ip[9] = IPPROTO_ICMP;
  std::memcpy(&ip[12], &from, 4);
  std::memcpy(&ip[16], &request.src, 4);
  ip.insert(ip.end(), icmp.begin(), icmp.end());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = request.src;
  return sendto(fd.get(), ip.data(), ip.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(ip.size());
}

class ForeignReplyTest : public testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignReplyTest, OnlyOurEchoReplyFromTheHostCounts) {
  const auto& c = GetParam();
  MethodScope scope(c.method);
  if (!scope.why_not().empty()) GTEST_SKIP() << scope.why_not();
  Capture cap;
  if (!cap.ok()) GTEST_SKIP() << "forging replies needs raw sockets (root)";
  // The host's own replies are dropped; only the forged ones (TTL 77) reach the probe.
  NftTable drop(std::string("ip saddr ") + kForgedHost + " icmp type echo-reply ip ttl != 77 drop");
  if (!drop.ok()) GTEST_SKIP() << "dropping packets needs nft as root";

  IcmpHostProbe probe(c.method);
  // Runs beside the test so that the reply can be forged while the probe still waits. If an ASSERT
  // below returns early, the future's destructor waits for the probe to finish before `probe`
  // itself goes away.
  auto result = std::async(std::launch::async, [&] { return probe.ProbeHost(kForgedHost, 1); });
  // 900 ms stays below the probe's one-second wait, so a request seen in time can still be
  // answered in time.
  auto request = cap.First(RequestTo(kForgedHost), 900);
  ASSERT_TRUE(request.has_value()) << "the probe's request was not seen";
  ASSERT_TRUE(SendForgedReply(*request, c.forge));
  EXPECT_EQ(result.get(), c.expected);
}

// The changed identifier and the request type are tried on raw sockets only: the kernel hands a
// datagram socket just the echo replies that carry its own identifier.
INSTANTIATE_TEST_SUITE_P(
    Replies, ForeignReplyTest,
    testing::Values(
        ForeignCase{"raw_ours", ProbeMethod::kRaw, Forge::kOurs, 1},
        ForeignCase{"raw_other_probe", ProbeMethod::kRaw, Forge::kOtherIdAndSequence, 0},
        ForeignCase{"raw_other_sequence", ProbeMethod::kRaw, Forge::kOtherSequence, 0},
        ForeignCase{"raw_other_source", ProbeMethod::kRaw, Forge::kOtherSource, 0},
        ForeignCase{"raw_request_not_reply", ProbeMethod::kRaw, Forge::kRequestType, 0},
        ForeignCase{"datagram_ours", ProbeMethod::kDatagram, Forge::kOurs, 1},
        ForeignCase{"datagram_other_sequence", ProbeMethod::kDatagram, Forge::kOtherSequence, 0},
        ForeignCase{"datagram_other_source", ProbeMethod::kDatagram, Forge::kOtherSource, 0}),
    [](const auto& row) { return row.param.name; });

TEST(ParallelProbeTest, EachProbeGetsOnlyItsOwnAnswer) {
  if (!RawSocketAllowed()) GTEST_SKIP() << "raw sockets need CAP_NET_RAW";
  NftTable drop(std::string("ip daddr ") + kDroppedHost + " drop");
  if (!drop.ok()) GTEST_SKIP() << "dropping packets needs nft as root";
  // Every raw socket sees the live probes' requests and replies while the dead host stays silent.
  IcmpHostProbe a(ProbeMethod::kRaw), b(ProbeMethod::kRaw), c(ProbeMethod::kRaw);
  // The live probes make three tries of about 250 ms each, so foreign replies keep arriving during
  // most of the dead host's one-second wait.
  auto dead = std::async(std::launch::async, [&] { return a.ProbeHost(kDroppedHost, 1); });
  auto live1 = std::async(std::launch::async, [&] { return b.ProbeHost(kLiveHost, 3); });
  auto live2 = std::async(std::launch::async, [&] { return c.ProbeHost(kRefusingHost, 3); });
  EXPECT_EQ(dead.get(), 0);
  EXPECT_EQ(live1.get(), 1);
  EXPECT_EQ(live2.get(), 1);
}

// ---- choosing the socket ----

struct AutoCase {
  const char* name;
  const char* ping_range;
  bool without_net_raw;
  ProbeMethod expected;
};

class AutoMethodTest : public testing::TestWithParam<AutoCase> {};

TEST_P(AutoMethodTest, PicksTheFirstSocketItMayOpen) {
  const auto& c = GetParam();
  if (!InPrivateNamespace()) {
    GTEST_SKIP() << "needs a private network namespace to set ping_group_range "
                    "(run through tests/env/with-probe-net.sh as root)";
  }
  // The child runs in the same network namespace, so the range set here applies to it and must
  // stay in place until RunChild returns.
  PingGroupRange range(c.ping_range);
  ASSERT_TRUE(range.ok());
  ChildResult child = RunChild(
      "HostProbeChild.DISABLED_Run",
      {"ORBELIN_PROBE_CHILD=auto", std::string("ORBELIN_PROBE_HOST=") + kAutoHost,
       "ORBELIN_PROBE_METHOD=auto", std::string("ORBELIN_PROBE_EXPECT=") + MethodName(c.expected)},
      c.without_net_raw);
  if (child.exit_code == 126 || child.exit_code == 127) {
    GTEST_SKIP() << "could not start the test binary without CAP_NET_RAW";
  }
  EXPECT_EQ(child.exit_code, 0) << child.output;
  // Counts the notices in the child's output, each search starting one past the last hit. The
  // child probes twice, so a notice per probe would give 2.
  size_t notices = 0;
  for (size_t at = child.output.find("Host probe: "); at != std::string::npos;
       at = child.output.find("Host probe: ", at + 1)) {
    ++notices;
  }
  EXPECT_EQ(notices, c.expected == ProbeMethod::kTcp ? 1u : 0u)
      << "the fallback is said once, and only when ICMP can't be had:\n"
      << child.output;
}

// The range "1 0" shuts datagram sockets for everyone, which forces the next choice. The first
// case also takes CAP_NET_RAW away, so a raw socket can't stand in for the datagram one.
INSTANTIATE_TEST_SUITE_P(
    Rights, AutoMethodTest,
    testing::Values(AutoCase{"datagram_when_allowed", "0 2147483647", true, ProbeMethod::kDatagram},
                    AutoCase{"raw_for_root", "1 0", false, ProbeMethod::kRaw},
                    AutoCase{"tcp_without_rights", "1 0", true, ProbeMethod::kTcp}),
    [](const auto& row) { return row.param.name; });

}  // namespace
