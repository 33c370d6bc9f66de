// The headless user's whole story against real shares: a share added by `orbelin share add`
// while no ORBELIN runs, its password on standard input, is bound by the headless program that
// starts next; `orbelin status` follows it; failover, disconnect and connect through the running
// program log exactly as the status window's buttons; the locked configuration refuses changes;
// `orbelin share remove` releases it. Throughout, the password is looked for wherever it must
// never be: the command line and environment of every process, the commands' output, the
// program's standard error, the log, the journal and the data folder. It is in the keyring only.
//
// Runs in tests/env/with-journald.sh around with-smb.sh (two Samba servers, GVfs, a keyring and
// a private session bus); skips elsewhere.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KeyringEnv.h"
#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "tests/HeadlessProgram.h"
#include "tests/SignalWatch.h"

namespace fs = std::filesystem;
using testenv::HeadlessProgram;
using testenv::ReadFile;
using testenv::SignalWatch;
using testenv::WaitFor;
using Result = testenv::HeadlessProgram::CommandResult;

namespace {

constexpr auto kBindBound = std::chrono::seconds(40);
constexpr auto kStopBound = std::chrono::seconds(30);

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A password made up for this run, known to no other process of the machine.
std::string FreshPassword() {
  std::random_device random;
  const char letters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string pw = "Pw";
  for (int i = 0; i < 16; ++i) pw += letters[random() % (sizeof letters - 1)];
  return pw;
}

// Gives the rig's user the password on the server whose configuration is conf, on smbpasswd's
// standard input (never its command line).
bool SetServerPassword(const std::string& conf, const std::string& user, const std::string& pw) {
  const std::string command = "smbpasswd -c '" + conf + "' -s '" + user + "' >/dev/null";
  FILE* p = ::popen(command.c_str(), "w");
  if (p == nullptr) return false;
  std::fprintf(p, "%s\n%s\n", pw.c_str(), pw.c_str());
  return ::pclose(p) == 0;
}

// Looks at the command line and environment of every process, over and over, while it lives.
class ProcessScan {
 public:
  explicit ProcessScan(std::string secret) : secret_(std::move(secret)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        ScanOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
  }
  ~ProcessScan() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::set<std::string> Found() {
    std::lock_guard<std::mutex> hold(mutex_);
    return found_;
  }
  size_t Scans() const { return scans_; }
  // Whether a process of that name was seen: the scan sees the session's daemons too.
  bool Saw(const std::string& name) {
    std::lock_guard<std::mutex> hold(mutex_);
    return names_.count(name) != 0;
  }

 private:
  void ScanOnce() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (pid == std::to_string(::getpid())) continue;  // the test itself knows the password
      std::string comm = ReadFile(entry.path() / "comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      {
        std::lock_guard<std::mutex> hold(mutex_);
        names_.insert(comm);
      }
      for (const char* what : {"cmdline", "environ"}) {
        if (ReadFile(entry.path() / what).find(secret_) == std::string::npos) continue;
        std::lock_guard<std::mutex> hold(mutex_);
        found_.insert(comm + " (" + pid + "): " + what);
      }
    }
    ++scans_;
  }

  const std::string secret_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> scans_{0};
  std::mutex mutex_;  // guards found_ and names_
  std::set<std::string> found_;
  std::set<std::string> names_;
  std::thread thread_;
};

class ControlSmbTest : public testing::Test {
 protected:
  void SetUp() override {
    if (Env("ORBELIN_RIG_SCRIPT").empty()) GTEST_SKIP() << "needs the SMB rig (with-smb.sh)";
    if (Env("ORBELIN_TEST_JOURNAL").empty()) GTEST_SKIP() << "needs with-journald.sh";
    addrA_ = Env("ORBELIN_SMB_ADDR_A");
    addrB_ = Env("ORBELIN_SMB_ADDR_B");
    user_ = Env("ORBELIN_SMB_USER");
    password_ = FreshPassword();
    ASSERT_TRUE(SetServerPassword(Env("ORBELIN_SMB_DIR_A") + "/smb.conf", user_, password_));
    root_ = fs::path(Env("ORBELIN_RIG")) / "control-test";
    fs::create_directories(root_);
    program_ = std::make_unique<HeadlessProgram>(root_ / "p");
    program_->WriteSettings({{"Log", "1"},
                             {"LogType", "0"},
                             {"LogFile", program_->LogFile().string()},
                             {"Interval", "2"}});
  }
  void TearDown() override {
    if (program_) program_->Stop(kStopBound);
  }

  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    Result r = program_->Command(args, input);
    outputs_ += r.out + r.err;
    return r;
  }
  // The state of F as `orbelin status --json` gives it, once it is `state`.
  bool StateOfF(const std::string& state) {
    return WaitFor(
        [&] {
          const Result r = program_->Command({"status", "--json"});
          const size_t f = r.out.find("\"letter\": \"F\"");
          if (r.status != 0 || f == std::string::npos) return false;
          const size_t end = r.out.find('}', f);
          const size_t begin = r.out.rfind('{', f);
          return r.out.substr(begin, end - begin).find("\"state\": \"" + state + "\"") !=
                 std::string::npos;
        },
        kBindBound);
  }
  std::string LinkOfF() {
    std::error_code ec;
    return fs::read_symlink(program_->Drive('F'), ec).string();
  }
  std::string ShareFile() { return ReadFile(program_->DataFolder() / "share.dat"); }
  std::string Journal() {
    return testenv::Output("journalctl --no-pager -o export 2>/dev/null").value_or("");
  }

  std::string addrA_, addrB_, user_, password_;
  fs::path root_;
  std::unique_ptr<HeadlessProgram> program_;
  std::string outputs_;
};

TEST_F(ControlSmbTest, AHeadlessUserSetsUpAndWatchesADrive) {
  ProcessScan scan(password_);
  SignalWatch signals(root_ / "signals.txt");
  const std::string primary = "//" + addrA_ + "/" + Env("ORBELIN_SMB_SHARE");
  const std::string failover = "//" + addrB_ + "/" + Env("ORBELIN_SMB_GUEST_SHARE");

  // No ORBELIN runs yet: the share goes into the files, the password into the keyring.
  Result r = Run({"status"});
  EXPECT_EQ(r.status, 3);
  r = Run({"share", "add", "F", primary, "--user", user_, "--password-stdin", "--failover",
           failover, "--autostart", "--messages"},
          password_ + "\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testenv::ToolLookup(1, "primary").value_or(""), password_);
  EXPECT_FALSE(testenv::ToolLookup(1, "failover").has_value()) << "the failover takes guests";

  // The headless program that starts next binds it with the keyring's password.
  ASSERT_TRUE(program_->Start());
  ASSERT_TRUE(StateOfF("primary")) << program_->Stderr() << program_->Log();
  EXPECT_NE(LinkOfF().find("server=" + addrA_), std::string::npos) << LinkOfF();
  r = Run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("F:     primary  \\\\" + addrA_ + "\\" + Env("ORBELIN_SMB_SHARE")),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(signals.Saw("F primary"));

  // The status window's buttons, from the command line.
  r = Run({"failover", "F"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(StateOfF("failover"));
  EXPECT_NE(LinkOfF().find("server=" + addrB_), std::string::npos) << LinkOfF();
  EXPECT_TRUE(signals.Saw("F failover"));
  r = Run({"status", "--json"});
  EXPECT_NE(r.out.find("\"target\": \"\\\\\\\\" + addrB_), std::string::npos) << r.out;

  r = Run({"disconnect", "f"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(StateOfF("unavailable"));
  EXPECT_FALSE(fs::is_symlink(program_->Drive('F')));
  EXPECT_TRUE(signals.Saw("F unavailable"));
  // Released by hand, the drive stays released: the monitor pauses.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_FALSE(fs::is_symlink(program_->Drive('F')));

  r = Run({"connect", "F:"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(StateOfF("failover")) << "connected to the target it was on";
  r = Run({"failover", "F"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(StateOfF("primary"));

  // Each logged as its button logs it, after the start's connection.
  const std::string log = program_->Log();
  size_t at = log.find("0100 F: Connection established");
  for (const char* line : {"0101 F: Failover occured", "0103 F: Disconnected",
                           "0100 F: Connection established", "0101 F: Failover occured"}) {
    ASSERT_NE(at, std::string::npos) << log;
    at = log.find(line, at + 1);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
  }

  // The locked configuration refuses changes, the running program's too.
  const std::string before = ShareFile();
  ASSERT_TRUE(program_->Stop(kStopBound)) << program_->Stderr();
  program_->WriteMachineSettings({{"AllowSave", "0"}});
  ASSERT_TRUE(program_->Start());
  ASSERT_TRUE(StateOfF("primary"));
  r = Run({"share", "add", "G", failover});
  EXPECT_EQ(r.status, 1);
  r = Run({"share", "remove", "F"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("AllowSave=0"), std::string::npos) << r.err;
  // And bad input changes nothing either.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"share", "add", "G", "//" + addrB_}, {"connect", "X"}, {"failover", "Q"}}) {
    EXPECT_EQ(Run(args).status, 2) << args[1];
  }
  EXPECT_EQ(ShareFile(), before);
  ASSERT_TRUE(program_->Stop(kStopBound));
  program_->WriteMachineSettings({});

  // Removed through the running program: released, reported, out of the file and the keyring.
  ASSERT_TRUE(program_->Start());
  ASSERT_TRUE(StateOfF("primary"));
  const size_t logged = Count(program_->Log(), "0103 F: Disconnected");
  r = Run({"share", "remove", "F"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(program_->Drive('F')));
  EXPECT_EQ(Count(program_->Log(), "0103 F: Disconnected"), logged + 1);
  EXPECT_TRUE(ShareFile().empty());
  EXPECT_FALSE(testenv::ToolLookup(1, "primary").has_value());
  r = Run({"status", "--json"});
  EXPECT_EQ(r.out.find("\"F\""), std::string::npos) << r.out;
  ASSERT_TRUE(program_->Stop(kStopBound));

  // Once more with the journal as the log: added through the running program this time.
  program_->WriteSettings({{"Log", "1"}, {"LogType", "1"}, {"Interval", "2"}});
  ASSERT_TRUE(program_->Start());
  ASSERT_TRUE(WaitFor([&] { return Run({"status"}).status == 0; }, kBindBound));
  r = Run({"share", "add", "F", primary, "--user", user_, "--password-stdin", "--autostart",
           "--messages"},
          password_ + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(StateOfF("primary")) << program_->Stderr();
  EXPECT_EQ(testenv::ToolLookup(1, "primary").value_or(""), password_)
      << "the identifier is free again: the share file held no share";
  ASSERT_TRUE(program_->Stop(kStopBound));
  const std::string journal = Journal();
  EXPECT_NE(journal.find("MESSAGE=Drive F: Connection established"), std::string::npos);
  EXPECT_NE(journal.find("ORBELIN_EVENT=103"), std::string::npos);

  // Where the password must never be.
  scan.Stop();
  EXPECT_GT(scan.Scans(), 10u);
  for (const char* daemon : {"gvfsd-smb", "gnome-keyring-d", "orbelin"}) {
    EXPECT_TRUE(scan.Saw(daemon)) << "the scan never saw " << daemon;
  }
  for (const std::string& where : scan.Found()) ADD_FAILURE() << "the password is in " << where;
  EXPECT_EQ(journal.find(password_), std::string::npos) << "the journal";
  EXPECT_EQ(program_->Log().find(password_), std::string::npos) << "the log file";
  EXPECT_EQ(program_->Stderr().find(password_), std::string::npos) << "standard error";
  EXPECT_EQ(outputs_.find(password_), std::string::npos) << "a command's output";
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(ReadFile(e.path()).find(password_), std::string::npos) << e.path();
  }
}

}  // namespace
