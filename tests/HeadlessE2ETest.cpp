// The real program end to end: `orbelin --headless` in private HOME/XDG folders against two real
// Samba servers on loopback addresses with GVfs (tests/env/with-smb.sh). Packets to the primary
// server are dropped and let through again with nftables; the log file, the drive folder and an
// action's output show what the program did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DataFileFixtures.h"
#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "reporting/ActionRecord.h"

// POSIX leaves this declaration to the program. Spawn passes it on, so the child sees the
// variables that SetUp sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Building a std::string from a null pointer is undefined, so an unset variable becomes an empty
// string, which SetUp takes as a missing rig.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Gives an empty string for a file that does not exist yet, so the tests can poll for output
// before the program has written any.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Polls until pred is true or the time is up.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the deadline: it catches a change during the final sleep, and makes pred
  // run at least once even with a timeout of 0.
  return pred();
}

// A test first writes its share with WriteShare, then calls Spawn and keeps the result in pid_,
// and sets pid_ back to -1 once it has waited for the end. TearDown relies on that value to know
// whether a process is left.
class HeadlessE2ETest : public testing::Test {
 protected:
  void SetUp() override {
    rig_ = Env("ORBELIN_RIG_SCRIPT");
    // Skipping leaves SetUp here and the test body does not run, but TearDown still does, with
    // rig_ empty and pid_ at -1.
    if (rig_.empty()) GTEST_SKIP() << "needs the SMB rig (tests/env/with-smb.sh)";
    addrA_ = Env("ORBELIN_SMB_ADDR_A");
    addrB_ = Env("ORBELIN_SMB_ADDR_B");
    driveRoot_ = Env("ORBELIN_DRIVE_ROOT");
    const std::string home = dir_ / "home";
    for (const char* sub : {"config/Tamrik", "data/orbelin", "etc", "out", "local"}) {
      fs::create_directories(dir_ / sub);
    }
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir_ / "etc").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    logFile_ = dir_ / "out/orbelin.log";
    actionOut_ = dir_ / "out/action.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything is started.
    std::ofstream(dir_ / "config/Tamrik/ORBELIN.conf")
        << "[Settings]\nLog=1\nLogType=0\nLogFile=" << logFile_
        << "\nInterval=2\nDriveRoot=" << driveRoot_ << "\n";
    const std::string helper = dir_ / "out/argv.sh";
    // The script appends its arguments, joined by spaces, as one line. A second run of the action
    // would add a second line and break the exact comparison in the tests.
    std::ofstream(helper) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << actionOut_ << "'\n";
    chmod(helper.c_str(), 0700);
    WriteAction(helper);
  }
  void TearDown() override {
    // Reached with a live process only when a test ended early. The check matters: kill with -1
    // would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // A test may have stopped while server A was cut off; the next one needs it reachable again.
    if (!rig_.empty()) Rig("up", addrA_);
  }

  void WriteAction(const std::string& program) {
    ActionRecord a{};
    // WriteShare refers to this action by the same number in failoverAction.
    a.id = 1;
    a.inUse = 1;
    fixedtext::Set(a.description, "proof");
    fixedtext::Set(a.program, program);
    fixedtext::Set(a.parameters, "%DRIVE% %OPERATION% %STATUS%");
    // The file is the record's plain memory image; the {} above sets the members not assigned here
    // to zero.
    testdata::WriteAll(dir_ / "data/orbelin/action.dat",
                       std::string(reinterpret_cast<const char*>(&a), sizeof a));
  }

  // Share 1 on F: the password-protected share of server A, in the older complemented form that
  // the program moves into the keyring; the failover is given by the caller.
  void WriteShare(const ShareTarget& failover) {
    ShareRecord r{};
    r.shareId = 1;
    r.failoverEnabled = r.reconnect = r.messages = r.autostart = 1;
    r.driveLetter = 'F';
    r.failoverAction = 1;
    fixedtext::Set(r.primary.host, addrA_);
    fixedtext::Set(r.primary.directory, Env("ORBELIN_SMB_SHARE"));
    fixedtext::Set(r.primary.userName, Env("ORBELIN_SMB_USER"));
    const std::string pw = Env("ORBELIN_SMB_PASSWORD");
    for (size_t i = 0; i < pw.size(); ++i) {
      // Each byte is stored as 255 minus its value, so 'a' (97) becomes 158. The inner cast keeps
      // bytes above 127 from counting as negative.
      r.primary.password[i] = static_cast<char>(255 - static_cast<unsigned char>(pw[i]));
    }
    r.failover = failover;
    testdata::WriteAll(dir_ / "data/orbelin/share.dat",
                       std::string(reinterpret_cast<const char*>(&r), sizeof r));
  }

  // Returns the status from std::system, which is 0 when the script succeeded; its output is
  // discarded.
  int Rig(const std::string& cmd, const std::string& addr) {
    return std::system((rig_ + " " + cmd + " " + addr + " >/dev/null 2>&1").c_str());
  }

  pid_t Spawn() {
    const std::string bin = ORBELIN_BINARY;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = dir_ / "out/orbelin.stderr";
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Append mode, because a second instance started by the same test writes to this file too.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must come after descriptor 1 is opened, so that standard error lands in the same file.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    char* argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>("--headless"), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno.
    const int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }
  // The exit status, or -1 when the process is still running after timeoutMs.
  static int WaitExit(pid_t pid, int timeoutMs) {
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, which also
    // reaps it. WaitUntil stops at that first success, so the child is not waited for twice.
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!ended) return -1;
    // A death by signal becomes 128 plus its number, for example 143 for SIGTERM (15), and so
    // cannot pass for a clean exit with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Log() { return Slurp(logFile_); }
  // Counts over the whole log since the start, so waiting for a second connection means asking for
  // n = 2, not 1.
  bool LogCount(const std::string& text, size_t n, int timeoutMs) {
    return WaitUntil([&] { return Count(Log(), text) >= n; }, timeoutMs);
  }
  // Empty when F is missing or is no symbolic link; the tests use that to see that the drive was
  // released.
  std::string LinkOfF() {
    std::error_code ec;
    const fs::path target = fs::read_symlink(driveRoot_ + "/F", ec);
    return ec ? std::string() : target.string();
  }
  // Opening the folder follows the link, so this fails when the link is there but its target
  // cannot be read.
  bool Listable() {
    std::error_code ec;
    fs::directory_iterator it(driveRoot_ + "/F", ec);
    return !ec;
  }
  // Only a part of the mount folder's name; the tests search for it within the link's target.
  static std::string MountOf(const std::string& addr, const std::string& share) {
    return "server=" + addr + ",share=" + share;
  }

  testdata::TempDir dir_;
  std::string rig_, addrA_, addrB_, driveRoot_, logFile_, actionOut_;
  pid_t pid_ = -1;
};

// Long enough for a pass that meets a dead server (bounded calls of a few seconds each).
constexpr int kPassTimeoutMs = 30000;

TEST_F(HeadlessE2ETest, FailsOverToASecondShareReturnsAndReleasesAtTheEnd) {
  ShareTarget failover{};
  // Type 0 goes with a host and a share name; the local-folder test uses type 1 with a directory
  // alone.
  failover.targetType = 0;
  fixedtext::Set(failover.host, addrB_);
  fixedtext::Set(failover.directory, Env("ORBELIN_SMB_GUEST_SHARE"));
  WriteShare(failover);
  pid_ = Spawn();
  ASSERT_GT(pid_, 0);

  ASSERT_TRUE(LogCount("F: Connection established", 1, kPassTimeoutMs)) << Log();
  // Offset 20 is just behind the 19 characters of date and time and one space, which leaves no
  // room for an earlier line.
  EXPECT_EQ(Log().find("0000 ** Start"), 20u) << "the start is the first line";
  EXPECT_NE(LinkOfF().find(MountOf(addrA_, Env("ORBELIN_SMB_SHARE"))), std::string::npos);
  EXPECT_TRUE(Listable());

  // A second instance ends at once, successfully, and leaves the first alone.
  const pid_t second = Spawn();
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second, 3000), 0);
  // 0 means that the first instance is still running; its pid here would mean that it had ended.
  EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0);

  ASSERT_EQ(Rig("down", addrA_), 0);
  ASSERT_TRUE(LogCount("F: Failover occured", 1, kPassTimeoutMs)) << Log();
  EXPECT_NE(LinkOfF().find(MountOf(addrB_, Env("ORBELIN_SMB_GUEST_SHARE"))), std::string::npos)
      << Log();
  EXPECT_TRUE(Listable()) << Log();
  // The action runs as a process of its own, so its output is polled for instead of expected
  // together with the log line.
  EXPECT_TRUE(WaitUntil([&] { return Slurp(actionOut_) == "F: FAILOVER OK\n"; }, 5000))
      << Slurp(actionOut_);

  ASSERT_EQ(Rig("up", addrA_), 0);
  ASSERT_TRUE(LogCount("F: Connection established", 2, kPassTimeoutMs)) << Log();
  EXPECT_NE(LinkOfF().find(MountOf(addrA_, Env("ORBELIN_SMB_SHARE"))), std::string::npos);

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid_, 20000), 0) << Slurp(dir_ / "out/orbelin.stderr");
  // The process has been waited for and its number may be reused, so TearDown must not signal it.
  pid_ = -1;
  const std::string log = Log();
  // Compares the very end of the log: releasing the drive has to be the last thing reported.
  EXPECT_EQ(log.substr(log.size() - std::strlen("F: Disconnected\r\n")), "F: Disconnected\r\n");
  EXPECT_EQ(LinkOfF(), "");
  // The password went into the keyring; the file keeps none.
  const std::string share = testdata::ReadAll(dir_ / "data/orbelin/share.dat");
  ASSERT_EQ(share.size(), 640u);
  // Bytes 238 to 279 of the single 640-byte record must be zero once the program has run.
  EXPECT_EQ(share.substr(24 + 214, 42), std::string(42, '\0'));
}

TEST_F(HeadlessE2ETest, FailsOverToALocalFolderAndBack) {
  const std::string local = dir_ / "local";
  std::ofstream(local + "/marker") << "x";
  ShareTarget failover{};
  failover.targetType = 1;
  fixedtext::Set(failover.directory, local);
  WriteShare(failover);
  pid_ = Spawn();
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(LogCount("F: Connection established", 1, kPassTimeoutMs)) << Log();

  ASSERT_EQ(Rig("down", addrA_), 0);
  ASSERT_TRUE(LogCount("F: Failover occured", 1, kPassTimeoutMs)) << Log();
  // A local folder is linked directly, so the whole target is compared and not just a part of it.
  EXPECT_EQ(LinkOfF(), local);
  EXPECT_TRUE(fs::exists(driveRoot_ + "/F/marker"));
  EXPECT_TRUE(WaitUntil([&] { return Slurp(actionOut_) == "F: FAILOVER OK\n"; }, 5000));

  ASSERT_EQ(Rig("up", addrA_), 0);
  ASSERT_TRUE(LogCount("F: Connection established", 2, kPassTimeoutMs)) << Log();
  EXPECT_NE(LinkOfF().find(MountOf(addrA_, Env("ORBELIN_SMB_SHARE"))), std::string::npos);

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid_, 20000), 0) << Slurp(dir_ / "out/orbelin.stderr");
  pid_ = -1;
  // One release for the whole run: neither the failover nor the return may log a disconnect of its
  // own.
  EXPECT_EQ(Count(Log(), "F: Disconnected"), 1u);
  EXPECT_EQ(LinkOfF(), "");
  EXPECT_TRUE(fs::exists(local + "/marker"));  // the folder itself is never touched
}

}  // namespace
