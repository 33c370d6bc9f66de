/*
 * Checks the program's system logging end to end: which file-system entries count as a reachable
 * log, and what text, priority and fields arrive at a syslog socket and in a journal. The
 * reachability cases build their entries in a temporary directory and hand the paths to
 * platform::SetSystemLogSockets. The two delivery tests need an environment prepared from outside
 * and skip when its variable is unset. Both send the same events through ReportAll and compare
 * what arrives, in order, with kEvents, so a change to the event texts or priorities has to be
 * made there too.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/SystemLog.h"
#include "reporting/EventLog.h"

namespace {

namespace fs = std::filesystem;

// An AF_UNIX datagram socket bound at a path, as a syslog daemon or the journal leave it.
class DatagramReceiver {
 public:
  explicit DatagramReceiver(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy stops one byte short of sun_path, which addr{} has zeroed, so the path stays
    // NUL-terminated. With the 108 bytes Linux gives it, 107 characters fit.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    // ASSERT macros can't be used in a constructor, so a failure is kept in ok_ for the caller to
    // assert on.
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~DatagramReceiver() {
    if (fd_ >= 0) close(fd_);
    // Closing a bound socket leaves its entry in the file system. In a ReachableTest this runs
    // after TearDown has removed the directory, and the failed unlink is ignored.
    unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  // The next datagram, or nothing after timeoutMs.
  std::optional<std::string> Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    // poll() gives 0 on a timeout and -1 on an error; both count as no datagram.
    if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
    char buf[4096];
    // One recv() takes one whole datagram, so messages don't run together; what a datagram has
    // beyond 4096 bytes is dropped.
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

class SystemLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/orbelin-systemlog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    // Replaces the paths a test has set, which would otherwise still point into the directory
    // removed below.
    platform::SetSystemLogSockets({});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string root_;
};

enum class Entry { kNothing, kSocket, kPlainFile, kLinkToSocket, kDanglingLink };

struct ReachableCase {
  const char* name;
  Entry journal, devLog;
  bool reachable;
};

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const ReachableCase& c, std::ostream* os) {
  *os << c.name;
}

class ReachableTest : public SystemLogTest, public testing::WithParamInterface<ReachableCase> {
 protected:
  void Make(Entry e, const std::string& path) {
    switch (e) {
      case Entry::kNothing:
        break;
      case Entry::kSocket:
        receivers_.emplace_back(std::make_unique<DatagramReceiver>(path));
        ASSERT_TRUE(receivers_.back()->ok());
        break;
      case Entry::kPlainFile:
        std::ofstream(path) << "x";
        break;
      case Entry::kLinkToSocket:
        // The socket gets a name of its own and the link takes the tested path, so the link has to
        // be followed to find a socket.
        receivers_.emplace_back(std::make_unique<DatagramReceiver>(path + ".real"));
        ASSERT_TRUE(receivers_.back()->ok());
        fs::create_symlink(path + ".real", path);
        break;
      case Entry::kDanglingLink:
        fs::create_symlink(path + ".gone", path);
        break;
    }
  }
  // Keeps the sockets open until the fixture is destroyed, so they are still bound when the test
  // asks SystemLogReachable().
  std::vector<std::unique_ptr<DatagramReceiver>> receivers_;
};

TEST_P(ReachableTest, DecidedByTheSocketsInTheFileSystem) {
  const ReachableCase& c = GetParam();
  const std::string journal = root_ + "/journal.sock", devLog = root_ + "/log";
  Make(c.journal, journal);
  Make(c.devLog, devLog);
  platform::SetSystemLogSockets({journal, devLog});
  EXPECT_EQ(platform::SystemLogReachable(), c.reachable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReachableTest,
    testing::Values(
        ReachableCase{"neither", Entry::kNothing, Entry::kNothing, false},
        ReachableCase{"journal_only", Entry::kSocket, Entry::kNothing, true},
        ReachableCase{"devlog_only", Entry::kNothing, Entry::kSocket, true},
        ReachableCase{"devlog_link_to_socket", Entry::kNothing, Entry::kLinkToSocket, true},
        ReachableCase{"devlog_dangling_link", Entry::kNothing, Entry::kDanglingLink, false},
        ReachableCase{"plain_files_are_no_log", Entry::kPlainFile, Entry::kPlainFile, false}),
    [](const auto& row) { return row.param.name; });

// The codes a test reports, and what a receiver must show for each.
struct Expected {
  int letter, code;
  int syslogPriority;  // facility user (8) + severity
  int journalPriority;
  std::string message;
};

// Codes 102 and 110 are errors with severity 3, so 8 + 3 = 11 for syslog; the rest have severity
// 6, so 14. Letter 0 shows as ** in the text. The order matters, as both delivery tests compare by
// position.
const std::vector<Expected> kEvents = {
    {0, 0, 14, 6, "Drive ** Start"},
    {'E', 101, 14, 6, "Drive E: Failover occured"},
    {'E', 102, 11, 3, "Drive E: Error detected"},
    {'F', 110, 11, 3, "Drive F: Filesystemlimit reached"},
    {'E', 103, 14, 6, "Drive E: Disconnected"},
};

// "<PRI>Mmm dd hh:mm:ss ORBELIN[pid]: message", as syslog(3) sends it to /dev/log.
struct Datagram {
  int priority, pid;
  std::string message;
};

// Returns nothing at the first part that doesn't match. For "<14>Dec 18 09:31:02 ORBELIN[4242]:
// Drive ** Start" n is 2 and 4 characters go; the stamp takes 16 and the identifier 8; then n is 4
// and the message starts at 4 + 3 = 7.
std::optional<Datagram> ParseDatagram(std::string_view s) {
  auto digits = [](std::string_view v, size_t at) {
    size_t n = 0;
    while (at + n < v.size() && std::isdigit(static_cast<unsigned char>(v[at + n]))) ++n;
    return n;
  };
  Datagram d;
  size_t n = digits(s, 1);
  // n + 2 counts the digits and both brackets, so the size check has to come before s[n + 1] is
  // read.
  if (s.empty() || s[0] != '<' || n == 0 || s.size() < n + 2 || s[n + 1] != '>')
    return std::nullopt;
  d.priority = std::stoi(std::string(s.substr(1, n)));
  s.remove_prefix(n + 2);
  // The time stamp: "Dec 18 09:31:02" (the day padded with a space).
  constexpr std::string_view kStamp = "Aaa ?D DD:DD:DD ";
  if (s.size() < kStamp.size()) return std::nullopt;
  for (size_t i = 0; i < kStamp.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool ok = kStamp[i] == 'A'   ? std::isupper(c) != 0
              : kStamp[i] == 'a' ? std::islower(c) != 0
              : kStamp[i] == 'D' ? std::isdigit(c) != 0
              : kStamp[i] == '?' ? (c == ' ' || std::isdigit(c))
                                 : c == static_cast<unsigned char>(kStamp[i]);
    if (!ok) return std::nullopt;
  }
  s.remove_prefix(kStamp.size());
  constexpr std::string_view kIdent = "ORBELIN[";
  if (s.substr(0, kIdent.size()) != kIdent) return std::nullopt;
  s.remove_prefix(kIdent.size());
  n = digits(s, 0);
  if (n == 0 || s.substr(n, 3) != "]: ") return std::nullopt;
  d.pid = std::stoi(std::string(s.substr(0, n)));
  d.message = std::string(s.substr(n + 3));
  return d;
}

void ReportAll(CEventLog& log) {
  log.Open(1, 1, "");
  ASSERT_TRUE(log.IsOpen());
  for (const Expected& e : kEvents) {
    log.Report(e.letter, e.code);
    log.Report(e.letter, 104);  // not in the table: nothing reaches the receiver
  }
}

// /dev/log is a socket this test binds (tests/env/with-devlog.sh); no journal runs.
TEST_F(SystemLogTest, SyslogReceiverGetsOneDatagramPerEvent) {
  const char* path = std::getenv("ORBELIN_TEST_DEVLOG");
  if (!path) GTEST_SKIP() << "needs with-devlog.sh (root, private mount namespace)";
  DatagramReceiver devLog(path);
  ASSERT_TRUE(devLog.ok());
  ASSERT_TRUE(platform::SystemLogReachable()) << "/dev/log links to the bound socket";

  CEventLog log;
  // The socket is bound before the first report and read after the last; until then the datagrams
  // wait in its queue in sending order.
  ReportAll(log);

  for (const Expected& e : kEvents) {
    std::optional<std::string> got = devLog.Receive(2000);
    ASSERT_TRUE(got) << "no datagram for code " << e.code;
    std::optional<Datagram> d = ParseDatagram(*got);
    ASSERT_TRUE(d) << *got;
    EXPECT_EQ(d->priority, e.syslogPriority) << *got;
    EXPECT_EQ(d->pid, getpid());
    EXPECT_EQ(d->message, e.message);
  }
  // The five expected datagrams are taken by now, so one sent for code 104 after the last event
  // would turn up here.
  EXPECT_FALSE(devLog.Receive(200)) << "nothing beyond the table's codes";
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The text of a string field of one journalctl JSON line (escapes kept as they are).
std::string Field(const std::string& jsonLine, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  size_t at = jsonLine.find(key);
  // Also the result when the value isn't a JSON string, since the key includes the opening quote.
  // It equals none of the expected texts.
  if (at == std::string::npos) return "<missing>";
  std::string value;
  for (size_t i = at + key.size(); i < jsonLine.size() && jsonLine[i] != '"'; ++i) {
    // A backslash and the character after it are copied together, so an escaped quote doesn't end
    // the value.
    if (jsonLine[i] == '\\' && i + 1 < jsonLine.size()) value += jsonLine[i++];
    value += jsonLine[i];
  }
  return value;
}

// A journald of the test's own runs (tests/env/with-journald.sh).
TEST_F(SystemLogTest, JournalGetsOneEntryPerEventWithItsFields) {
  if (!std::getenv("ORBELIN_TEST_JOURNAL")) GTEST_SKIP() << "needs with-journald.sh";
  ASSERT_TRUE(platform::SystemLogReachable());

  CEventLog log;
  ReportAll(log);

  const std::string query =
      "journalctl --no-pager -o json SYSLOG_IDENTIFIER=ORBELIN _PID=" + std::to_string(getpid()) +
      " 2>/dev/null";
  std::vector<std::string> lines;
  // The journal stores entries asynchronously, so the query is repeated with 50 ms pauses for
  // about 5 s. The list is emptied in each round because journalctl prints the full answer again.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    lines.clear();
    std::string out = RunCommand(query);
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(out.substr(start, end - start));
    if (lines.size() >= kEvents.size()) break;
  }
  // The loop stops at five lines or more, so this also fails when the answer holds an extra entry.
  ASSERT_EQ(lines.size(), kEvents.size());
  for (size_t i = 0; i < kEvents.size(); ++i) {
    const Expected& e = kEvents[i];
    EXPECT_EQ(Field(lines[i], "MESSAGE"), e.message);
    EXPECT_EQ(Field(lines[i], "PRIORITY"), std::to_string(e.journalPriority));
    EXPECT_EQ(Field(lines[i], "ORBELIN_EVENT"), std::to_string(e.code));
    EXPECT_EQ(Field(lines[i], "SYSLOG_IDENTIFIER"), "ORBELIN");
  }
}

}  // namespace
