// Host probe against `ping -c1 -W1`, side by side, for a silent (dropped) and a live loopback
// address. Needs root: it runs in a network namespace of its own (so the nft drop table and the
// loopback addresses never touch the machine) and sends only to 127.0.0.20/21.
//
//   probe_bench [rounds] [auto|datagram|raw|tcp]
#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/IcmpProbe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The set-up commands in main spell out both addresses again, so a change here has to be made
// there too.
constexpr const char* kDropped = "127.0.0.20";
constexpr const char* kLive = "127.0.0.21";

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value: 1, 2, 3, 4 has index 2, which is 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// Wall time of one `ping -c1 -W1 host`, start-up of the program included.
double PingMs(const char* host, int* status) {
  // With -W1 ping waits one second for an answer, so a dropped address costs about 1000 ms a
  // round.
  const char* argv[] = {"ping", "-n", "-q", "-c1", "-W1", host, nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  // posix_spawnp returns an error number rather than -1, so anything but 0 means that no child
  // exists to wait for.
  if (posix_spawnp(&pid, "ping", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    *status = -1;
    return 0;
  }
  int st = 0;
  waitpid(pid, &st, 0);
  posix_spawn_file_actions_destroy(&fa);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ProbeMs(platform::IcmpHostProbe& probe, const char* host, int* result) {
  auto start = Clock::now();
  *result = probe.ProbeHost(host, 1);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that to one round.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string method_name = argc > 2 ? argv[2] : "auto";
  platform::ProbeMethod method = platform::ProbeMethod::kAuto;
  if (method_name == "datagram") method = platform::ProbeMethod::kDatagram;
  if (method_name == "raw") method = platform::ProbeMethod::kRaw;
  if (method_name == "tcp") method = platform::ProbeMethod::kTcp;

  // Has to come before any network command: the shells and pings started later inherit the new
  // namespace, and its addresses and rules vanish with the last process in it.
  if (unshare(CLONE_NEWNET) != 0) {
    std::perror("probe_bench: a private network namespace needs root");
    return 1;
  }
  // Loopback starts down in a new network namespace, so it is brought up before the addresses are
  // used.
  if (!Run("ip link set lo up") || !Run("ip addr add 127.0.0.20/32 dev lo") ||
      !Run("ip addr add 127.0.0.21/32 dev lo")) {
    std::fprintf(stderr, "probe_bench: could not set up loopback\n");
    return 1;
  }
  // This setting belongs to the network namespace and by default lets no group open ICMP datagram
  // sockets.
  if (method == platform::ProbeMethod::kDatagram) {
    Run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
  }
  const std::string table = "orbelin_test_probe_bench_" + std::to_string(getpid());
  // Dropping on input lets the request leave normally and then vanish, so the sender meets silence
  // instead of an error. The accept policy leaves the live address reachable.
  if (!Run("printf 'table inet " + table +
           " { chain in { type filter hook input priority -10; policy accept; ip daddr " +
           kDropped + " drop; }; }\\n' | nft -f -")) {
    std::fprintf(stderr, "probe_bench: nft table could not be made\n");
    return 1;
  }

  // Made after unshare, so sockets it opens belong to the private namespace; one object serves
  // both rows.
  platform::IcmpHostProbe probe(method);
  struct Row {
    const char* what;
    const char* host;
    std::vector<double> ours, ping;
    int ours_ok = 0, ping_ok = 0;
  } rows[] = {{"dropped", kDropped, {}, {}}, {"live", kLive, {}, {}}};
  for (auto& row : rows) {
    // Probe and ping alternate within a round, so a passing load on the machine touches both sides
    // alike.
    for (int i = 0; i < rounds; ++i) {
      int result = 0, status = 0;
      row.ours.push_back(ProbeMs(probe, row.host, &result));
      row.ours_ok += result;
      row.ping.push_back(PingMs(row.host, &status));
      row.ping_ok += status == 0 ? 1 : 0;
    }
  }
  Run("nft delete table inet " + table);

  std::printf("probe_bench: %d rounds, method %s (used: %d)\n", rounds, method_name.c_str(),
              static_cast<int>(probe.LastMethod()));
  std::printf("%-8s %12s %12s %8s %10s %10s\n", "address", "ours ms", "ping ms", "ratio", "ours up",
              "ping up");
  // A ratio below 1 means the probe was faster: 250 ms against 1000 ms prints 0.250.
  for (auto& row : rows) {
    double o = Median(row.ours), p = Median(row.ping);
    std::printf("%-8s %12.1f %12.1f %8.3f %7d/%-2d %7d/%-2d\n", row.what, o, p, p > 0 ? o / p : 0,
                row.ours_ok, rounds, row.ping_ok, rounds);
  }
  std::printf("(a live answer includes the 250 ms pause the probe takes after every answer)\n");
  return 0;
}
