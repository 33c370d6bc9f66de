// A short soak of the real `orbelin --headless` against a real Samba server and GVfs (with-smb.sh
// on 127.0.0.46/47): eight drives on server A's share with local failover folders, Interval 2, an
// action on every change, and A's packets dropped for 6 s and let through for 6 s, round after
// round. After the last round the program holds no more descriptors, threads and resident memory
// than after the first (within small fixed margins), no GVfs mount is left that no letter uses,
// no child of the program is a zombie, and the log holds a report for every change (each with its
// action), none twice in a row for a drive. A program that kept something of every outage (as
// GIO's objects of calls on contexts nobody ran again did, a socket and wakeup descriptors per
// outage) fails here within a few rounds.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "reporting/ActionRecord.h"
#include "tests/HeadlessProgram.h"

namespace fs = std::filesystem;
using testenv::HeadlessProgram;
using testenv::ReadFile;
using testenv::WaitFor;

namespace {

const std::string kLetters = "KLMNOPQR";
constexpr int kRounds = 7;  // the first one settles, the six after it must not add anything
constexpr auto kDown = std::chrono::seconds(6), kUp = std::chrono::seconds(6);
// Eight drives fail back one after another, each a pass of 2 s plus a fresh mount's settling.
constexpr auto kSettleBound = std::chrono::seconds(90);

// What may differ between two moments that hold the same: a peer connection to the share's
// daemon that is open at one moment and closing at the other, and an action's pipe (descriptors);
// the threads GLib's pool starts for a while and the reapers of actions still running (threads);
// the glibc arenas' and the threads' stacks' pages touched once more (resident memory). Within
// the six rounds a leak of one descriptor or one thread per outage goes beyond its margin, and so
// does one of 150 KB of memory per outage (1 MB with AddressSanitizer).
constexpr int kFdMargin = 3;
constexpr int kThreadMargin = 4;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's shadow and its allocator's caches move by more; its quarantine of freed
// memory is kept small for the program (see Start), or it would grow with every allocation.
constexpr long kRssMarginKb = 6 * 1024;
#else
constexpr long kRssMarginKb = 768;
#endif

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int Rig(const std::string& command, const std::string& addr) {
  return std::system(("'" + Env("ORBELIN_RIG_SCRIPT") + "' " + command + " " + addr).c_str());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Figures {
  int fds = 0, threads = 0, zombies = 0;
  long rssKb = 0;
};

// The program's own figures, read from /proc as anyone could.
Figures Measure(pid_t pid) {
  Figures f;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (auto it = fs::directory_iterator(proc + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++f.fds;
  std::istringstream status(ReadFile(proc + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
  }
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) S ppid ...": the state and the parent follow the last ')'.
    const std::string stat = ReadFile(it->path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid && state == 'Z') ++f.zombies;
  }
  return f;
}

std::string Show(const Figures& f) {
  return std::to_string(f.fds) + " descriptors, " + std::to_string(f.threads) + " threads, " +
         std::to_string(f.rssKb) + " kB resident, " + std::to_string(f.zombies) + " zombies";
}

// The reports of one drive, in order, by the words the log and the action use for them.
std::vector<std::string> LogReports(const std::string& log, char letter) {
  std::vector<std::string> out;
  std::istringstream in(log);
  const std::string prefix = std::string(1, letter) + ": ";
  for (std::string line; std::getline(in, line);) {
    if (line.find(prefix + "Connection established") != std::string::npos) out.push_back("CONNECT");
    if (line.find(prefix + "Failover occured") != std::string::npos) out.push_back("FAILOVER");
    if (line.find(prefix + "Error detected") != std::string::npos) out.push_back("ERROR");
  }
  return out;
}

std::vector<std::string> ActionReports(const std::string& actions, char letter) {
  std::vector<std::string> out;
  std::istringstream in(actions);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string drive, operation;
    words >> drive >> operation;
    if (drive == std::string(1, letter) || drive == std::string(1, letter) + ":")
      out.push_back(operation);
  }
  return out;
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("ORBELIN_SMB_ADDR_A").empty() || Env("ORBELIN_RIG_SCRIPT").empty())
      GTEST_SKIP() << "needs with-smb.sh";
    a_ = Env("ORBELIN_SMB_ADDR_A");
    root_ = fs::path(Env("ORBELIN_RIG")) / "soak";
    fs::remove_all(root_);
    program_ = std::make_unique<HeadlessProgram>(root_);
    fs::create_directories(program_->DataFolder());
    fs::permissions(program_->DataFolder(), fs::perms::owner_all);
    actions_ = root_ / "actions.txt";
    const fs::path helper = root_ / "action.sh";
    std::ofstream(helper) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << actions_.string() << "'\n";
    fs::permissions(helper, fs::perms::owner_all);
    WriteFiles(helper);
    program_->WriteSettings({{"Log", "1"},
                             {"LogType", "0"},
                             {"LogFile", program_->LogFile().string()},
                             {"Interval", "2"}});
  }

  void TearDown() override {
    if (a_.empty()) return;
    Rig("up", a_);
    EXPECT_TRUE(program_->Stop(std::chrono::seconds(30))) << program_->Stderr();
  }

  // action.dat: action 1 runs the helper with the placeholders. share.dat: one drive per letter
  // on A's guest share, failing over to a local folder of its own, action 1 on every change.
  void WriteFiles(const fs::path& helper) {
    ActionRecord action;
    std::memset(&action, 0, sizeof action);
    action.id = 1;
    action.inUse = 1;
    fixedtext::Set(action.description, "soak");
    fixedtext::Set(action.program, helper.string());
    fixedtext::Set(action.parameters, "%DRIVE% %OPERATION% %STATUS%");
    std::ofstream(program_->DataFolder() / "action.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(&action), sizeof action);
    std::string shares;
    int id = 0;
    for (char letter : kLetters) {
      const fs::path local = root_ / "local" / std::string(1, letter);
      fs::create_directories(local);
      std::ofstream(local / "here.txt") << letter;
      ShareRecord rec;
      std::memset(&rec, 0, sizeof rec);
      rec.shareId = ++id;
      rec.failoverEnabled = rec.reconnect = rec.messages = rec.autostart = 1;
      rec.driveLetter = letter;
      fixedtext::Set(rec.primary.host, a_);
      fixedtext::Set(rec.primary.directory, Env("ORBELIN_SMB_GUEST_SHARE"));
      rec.failover.targetType = 1;
      fixedtext::Set(rec.failover.directory, local.string());
      rec.connectAction = rec.failoverAction = rec.errorAction = 1;
      shares.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    std::ofstream(program_->DataFolder() / "share.dat", std::ios::binary) << shares;
  }

  bool Start() {
    std::vector<std::string> env;
#if defined(__SANITIZE_ADDRESS__)
    env.push_back("ASAN_OPTIONS=" + Env("ASAN_OPTIONS") +
                  ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64");
#endif
    return program_->Start(env);
  }

  // Every drive's link names A's mount and the drive lists.
  bool AllOnA() {
    for (char letter : kLetters) {
      std::error_code ec;
      const std::string target = fs::read_symlink(program_->Drive(letter), ec).string();
      if (ec || target.find("server=" + a_ + ",") == std::string::npos) return false;
      fs::directory_iterator it(program_->Drive(letter), ec);
      if (ec) return false;
    }
    return true;
  }

  // Every drive back on A and reported so: the pass that switches a drive back reports nothing,
  // the one after it reports the connection.
  bool AllOnAAndReported() {
    if (!AllOnA()) return false;
    const std::string log = program_->Log();
    for (char letter : kLetters) {
      const std::vector<std::string> reported = LogReports(log, letter);
      if (reported.empty() || reported.back() != "CONNECT") return false;
    }
    return true;
  }

  // One outage: A's packets dropped, then let through, then every drive back on A.
  void Round(int n) {
    SCOPED_TRACE("round " + std::to_string(n));
    const size_t failovers = Count(program_->Log(), "Failover occured");
    ASSERT_EQ(Rig("down", a_), 0);
    std::this_thread::sleep_for(kDown);
    ASSERT_EQ(Rig("up", a_), 0);
    std::this_thread::sleep_for(kUp);
    ASSERT_TRUE(WaitFor([&] { return AllOnAAndReported(); }, kSettleBound)) << Diagnose();
    EXPECT_GT(Count(program_->Log(), "Failover occured"), failovers)
        << "the outage went unnoticed\n"
        << Diagnose();
  }

  // GVfs's mounts as its FUSE bridge lists them, each with whether a letter links to it.
  std::map<std::string, bool> Mounts() {
    std::map<std::string, bool> mounts;
    std::error_code ec;
    for (auto it = fs::directory_iterator(Env("XDG_RUNTIME_DIR") + "/gvfs", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      mounts[it->path().filename().string()] = false;
    for (char letter : kLetters) {
      const fs::path target = fs::read_symlink(program_->Drive(letter), ec);
      if (!ec && mounts.count(target.filename().string()))
        mounts[target.filename().string()] = true;
    }
    return mounts;
  }

  std::string Diagnose() {
    return "log:\n" + program_->Log() + "\nstderr:\n" + program_->Stderr();
  }

  std::string a_;
  fs::path root_, actions_;
  std::unique_ptr<HeadlessProgram> program_;
};

TEST_F(Soak, FlappingServerGrowsNothingAndEveryChangeIsReported) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return AllOnAAndReported(); }, kSettleBound)) << Diagnose();

  Round(1);
  if (HasFatalFailure()) return;
  const Figures first = Measure(program_->Pid());
  std::printf("after round 1: %s\n", Show(first).c_str());
  for (int n = 2; n <= kRounds; ++n) {
    Round(n);
    if (HasFatalFailure()) return;
    std::printf("after round %d: %s\n", n, Show(Measure(program_->Pid())).c_str());
  }
  // Actions of the last changes may still be running.
  const size_t reports = Count(program_->Log(), "Connection established") +
                         Count(program_->Log(), "Failover occured") +
                         Count(program_->Log(), "Error detected");
  EXPECT_TRUE(WaitFor([&] { return Count(ReadFile(actions_), "\n") >= reports; },
                      std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Figures last = Measure(program_->Pid());
  std::printf("after round %d: %s\n", kRounds, Show(last).c_str());

  EXPECT_LE(last.fds, first.fds + kFdMargin) << Show(first) << " -> " << Show(last);
  EXPECT_LE(last.threads, first.threads + kThreadMargin) << Show(first) << " -> " << Show(last);
  EXPECT_LE(last.rssKb, first.rssKb + kRssMarginKb) << Show(first) << " -> " << Show(last);
  EXPECT_EQ(last.zombies, 0);
  for (const auto& [mount, used] : Mounts()) EXPECT_TRUE(used) << mount << " is used by no letter";
  EXPECT_TRUE(program_->Running());

  const std::string log = program_->Log(), actions = ReadFile(actions_);
  for (char letter : kLetters) {
    SCOPED_TRACE(std::string("drive ") + letter);
    const std::vector<std::string> reported = LogReports(log, letter);
    EXPECT_EQ(reported, ActionReports(actions, letter)) << "a change without its report or action";
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), "CONNECT") << "the last report is not the drive's state";
    for (size_t i = 1; i < reported.size(); ++i)
      EXPECT_NE(reported[i], reported[i - 1]) << "reported twice in a row at " << i;
  }
}

}  // namespace
