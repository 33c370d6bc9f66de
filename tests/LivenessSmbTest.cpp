// How the drive checks behave against real Samba servers and GVfs (with-smb.sh): a pass looks at
// a drive without reading its root (the server's own count of directory queries stays where it
// was, however many entries the root holds), a drive whose host is gone is given up after the
// probe, one whose host answers ping but not SMB is waited for up to the bound, and the real
// program's failover and return are reported in the order the passes make them.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "KeyringEnv.h"
#include "core/DriveOps.h"
#include "core/ShareMonitor.h"
#include "core/ShareRecord.h"
#include "platform/DriveEnv.h"
#include "platform/FixedText.h"
#include "tests/HeadlessProgram.h"

// GLib keeps small per-thread records of the mount threads, which the leak checker sees as lost
// when such a thread is still running at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n";
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

int Rig(const std::string& args) {
  return std::system(("'" + Env("ORBELIN_RIG_SCRIPT") + "' " + args + " > /dev/null").c_str());
}

// The server's own count of SMB2 requests of a kind ("find" is a directory query).
long Requests(const std::string& addr, const std::string& kind) {
  const auto out =
      testenv::Output("'" + Env("ORBELIN_RIG_SCRIPT") + "' count " + addr + " " + kind);
  return out ? std::atol(out->c_str()) : -1;
}

ShareTarget Guest(const std::string& host) {
  ShareTarget t;
  std::memset(&t, 0, sizeof t);
  fixedtext::Set(t.host, host);
  fixedtext::Set(t.directory, Env("ORBELIN_SMB_GUEST_SHARE"));
  return t;
}

ShareRecord Record(int letter, const std::string& primary, const std::string& failover) {
  ShareRecord r;
  std::memset(&r, 0, sizeof r);
  r.shareId = 1;
  r.failoverEnabled = r.reconnect = r.messages = r.autostart = 1;
  r.driveLetter = letter;
  r.primary = Guest(primary);
  r.failover = Guest(failover);
  return r;
}

// The real file calls, counted: how often a drive was read and how often only looked at.
class CountingFiles : public platform::IFileSystem {
 public:
  explicit CountingFiles(std::shared_ptr<platform::IFileSystem> inner) : inner_(std::move(inner)) {}
  bool ListOne(const std::string& folder) override {
    ++lists;
    return inner_->ListOne(folder);
  }
  bool OpensFolder(const std::string& folder, const platform::SlowAnswer& slow) override {
    ++looks;
    return inner_->OpensFolder(folder, slow);
  }
  bool Readable(const std::string& folder) override { return inner_->Readable(folder); }
  bool Exists(const std::string& path) override { return inner_->Exists(path); }
  bool Space(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes) override {
    return inner_->Space(path, freeBytes, totalBytes);
  }
  bool Stuck(const std::string& path) override { return inner_->Stuck(path); }
  std::atomic<int> lists{0}, looks{0};

 private:
  std::shared_ptr<platform::IFileSystem> inner_;
};

class LivenessDrive : public testing::Test {
 protected:
  void SetUp() override {
    if (Env("ORBELIN_RIG_SCRIPT").empty()) GTEST_SKIP() << "needs the SMB rig (with-smb.sh)";
    a_ = Env("ORBELIN_SMB_ADDR_A");
    b_ = Env("ORBELIN_SMB_ADDR_B");
    root_ = Env("ORBELIN_RIG") + "/liveness-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    platform::DriveEnv env = platform::MakeSystemDriveEnv(root_);
    files_ = std::make_shared<CountingFiles>(env.files);
    env.files = files_;
    ops_ = std::make_unique<CDriveOps>(env);
  }
  void TearDown() override {
    if (a_.empty()) return;
    for (const std::string& h : {a_, b_}) {
      Rig("up " + h);
      Rig("unblock-smb " + h);
    }
    for (int letter = 'C'; letter <= 'Z'; ++letter) ops_->DisconnectNetwork(letter);
  }
  // DrivePresent's result and how long it took; the call comes 1.5 s after the drive was last
  // looked at, so no cached answer of the kernel stands in for the server's.
  std::pair<int, double> TimedPresent(int letter) {
    const auto t = Clock::now();
    const int present = ops_->DrivePresent(letter);
    return {present, SecondsSince(t)};
  }
  static void PastTheAttributeCache() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }

  std::string a_, b_, root_;
  std::shared_ptr<CountingFiles> files_;
  std::unique_ptr<CDriveOps> ops_;
};

TEST_F(LivenessDrive, PassesNeverReadARootOfManyEntries) {
  const fs::path share = fs::path(Env("ORBELIN_SMB_SHARES_A")) / Env("ORBELIN_SMB_GUEST_SHARE");
  for (int i = 0; i < 20000; ++i) std::ofstream(share / ("entry" + std::to_string(i)));

  enginetest::RecordingLog sink;
  CEventLog log(&sink);
  log.Open(1, 1, "");
  const MonitorSettings settings = enginetest::MakeSettings(2);
  MonitorHooks hooks;
  hooks.playSound = [](const std::string&) {};
  auto monitor = std::make_unique<CShareMonitor>(Record('F', a_, b_), ActionCommands{}, &settings,
                                                 &log, ops_.get(), nullptr, hooks);
  ASSERT_TRUE(testenv::WaitFor([&] { return monitor->Status().changeCount == 1; },
                               std::chrono::seconds(20)));
  ASSERT_EQ(monitor->IsConnected(), 1);
  const long finds = Requests(a_, "find");
  ASSERT_GE(finds, 0);
  const int looks = files_->looks;
  std::this_thread::sleep_for(std::chrono::milliseconds(7000));
  EXPECT_GE(files_->looks - looks, 3) << "three passes looked at the drive";
  EXPECT_EQ(files_->lists.load(), 0);
  EXPECT_EQ(Requests(a_, "find"), finds) << "a pass made the server read the root";
  EXPECT_EQ(monitor->Status().changeCount, 1);
  EXPECT_EQ(sink.Codes(), (std::vector<int>{100}));

  // The count counts: one listing of the drive is seen by the server.
  DIR* dir = opendir((root_ + "/F/").c_str());
  ASSERT_NE(dir, nullptr);
  int entries = 0;
  while (readdir(dir)) ++entries;
  closedir(dir);
  EXPECT_GE(entries, 20000);
  EXPECT_GT(Requests(a_, "find"), finds);
  monitor.reset();
  for (int i = 0; i < 20000; ++i) fs::remove(share / ("entry" + std::to_string(i)));
}

TEST_F(LivenessDrive, AHostAnsweringPingButNotSmbIsWaitedForUpToTheBound) {
  ASSERT_EQ(ops_->ConnectShare('G', b_, Env("ORBELIN_SMB_GUEST_SHARE"), "", ""), 1);
  PastTheAttributeCache();
  ASSERT_EQ(Rig("block-smb " + b_), 0);
  const auto [present, seconds] = TimedPresent('G');
  EXPECT_EQ(present, 0);
  const double bound = platform::kServerCallBound.count() / 1000.0;
  EXPECT_GE(seconds, bound - 0.1) << "given up although the host answers";
  EXPECT_LT(seconds, bound + 1.0);
}

TEST_F(LivenessDrive, AHostThatIsGoneIsGivenUpAfterTheProbe) {
  ASSERT_EQ(ops_->ConnectShare('H', a_, Env("ORBELIN_SMB_GUEST_SHARE"), "", ""), 1);
  PastTheAttributeCache();
  ASSERT_EQ(Rig("down " + a_), 0);
  const auto [present, seconds] = TimedPresent('H');
  EXPECT_EQ(present, 0);
  // The slow answer's wait, then the probe's one second without an echo.
  const double slow = CDriveOps::kSlowAnswer.count() / 1000.0;
  EXPECT_GE(seconds, slow + 0.9);
  EXPECT_LT(seconds, slow + 1.6) << "waited for a host that is gone";
  // The call still stuck on the server keeps the drive not listable without a wait.
  const auto [again, secondsAgain] = TimedPresent('H');
  EXPECT_EQ(again, 0);
  EXPECT_LT(secondsAgain, 0.2);
}

// --- the real program ---

// The codes of the log file's lines for one drive letter, in order.
std::vector<int> Codes(const std::string& log, char letter) {
  std::vector<int> codes;
  std::istringstream in(log);
  const std::string tag = std::string(1, letter) + ": ";
  for (std::string line; std::getline(in, line);) {
    // "dd.mm.yyyy hh:mm:ss CODE message"
    if (line.size() < 25 || line.find(tag, 25) == std::string::npos) continue;
    codes.push_back(std::atoi(line.c_str() + 20));
  }
  return codes;
}

TEST(LivenessProgram, FailoverAndReturnAreReportedInTheOrderOfThePasses) {
  if (Env("ORBELIN_RIG_SCRIPT").empty()) GTEST_SKIP() << "needs the SMB rig (with-smb.sh)";
  const std::string a = Env("ORBELIN_SMB_ADDR_A"), b = Env("ORBELIN_SMB_ADDR_B");
  testenv::HeadlessProgram program(fs::path(Env("ORBELIN_RIG")) / "liveness-program");
  fs::create_directories(program.DataFolder());
  const ShareRecord rec = Record('S', a, b);
  std::ofstream(program.DataFolder() / "share.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&rec), sizeof rec);
  program.WriteSettings(
      {{"Log", "1"}, {"LogType", "0"}, {"LogFile", program.LogFile().string()}, {"Interval", "2"}});
  const auto boundTo = [&](const std::string& addr) {
    std::error_code ec;
    const std::string target = fs::read_symlink(program.Drive('S'), ec).string();
    return !ec && target.find("server=" + addr + ",") != std::string::npos;
  };
  const auto codes = [&] { return Codes(program.Log(), 'S'); };
  const auto diagnose = [&] { return "log:\n" + program.Log() + "\nstderr:\n" + program.Stderr(); };

  ASSERT_TRUE(program.Start());
  ASSERT_TRUE(testenv::WaitFor([&] { return codes().size() == 1; }, std::chrono::seconds(30)))
      << diagnose();
  ASSERT_EQ(Rig("down " + a), 0);
  ASSERT_TRUE(testenv::WaitFor([&] { return codes().size() == 2; }, std::chrono::seconds(30)))
      << diagnose();
  EXPECT_TRUE(boundTo(b));
  ASSERT_EQ(Rig("up " + a), 0);
  // The pass that switches back reports nothing; the one after it sees the drive on the primary.
  ASSERT_TRUE(testenv::WaitFor([&] { return boundTo(a); }, std::chrono::seconds(45))) << diagnose();
  EXPECT_EQ(codes(), (std::vector<int>{100, 101})) << "the switching pass reported";
  EXPECT_TRUE(testenv::WaitFor([&] { return codes().size() == 3; }, std::chrono::seconds(10)))
      << diagnose();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(codes(), (std::vector<int>{100, 101, 100})) << diagnose();
  EXPECT_TRUE(program.Stop(std::chrono::seconds(20))) << diagnose();
}

// The seconds since the epoch of the first drive-call trace line of `what` at or after `since`,
// or a negative number.
double FirstTrace(const std::string& text, const std::string& what, double since) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tag, kind;
    double at = 0;
    if (words >> tag >> at >> kind && tag == "orbelin-trace:" && kind == what && at >= since)
      return at;
  }
  return -1;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(LivenessProgram, AnAddressOfTheMachineThatComesMakesThePassComeAtOnce) {
  if (Env("ORBELIN_RIG_SCRIPT").empty()) GTEST_SKIP() << "needs the SMB rig (with-smb.sh)";
  const std::string a = Env("ORBELIN_SMB_ADDR_A"), b = Env("ORBELIN_SMB_ADDR_B");
  testenv::HeadlessProgram program(fs::path(Env("ORBELIN_RIG")) / "liveness-address");
  fs::create_directories(program.DataFolder());
  const ShareRecord rec = Record('T', a, b);
  std::ofstream(program.DataFolder() / "share.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&rec), sizeof rec);
  program.WriteSettings({{"Log", "1"},
                         {"LogType", "0"},
                         {"LogFile", program.LogFile().string()},
                         {"Interval", "30"}});
  ASSERT_TRUE(program.Start({"ORBELIN_TRACE_DRIVES=1"}));
  ASSERT_TRUE(testenv::WaitFor([&] { return Codes(program.Log(), 'T').size() == 1; },
                               std::chrono::seconds(30)))
      << program.Stderr();
  // The first pass is behind, the next one half a minute away.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double changed = WallSeconds();
  // The rig's network namespace is the test's own.
  ASSERT_EQ(std::system("ip addr add 127.0.0.99/32 dev lo"), 0);
  EXPECT_TRUE(testenv::WaitFor([&] { return FirstTrace(program.Stderr(), "open", changed) > 0; },
                               std::chrono::seconds(3)))
      << program.Stderr();
  const double seen = FirstTrace(program.Stderr(), "change", changed);
  EXPECT_GT(seen, 0) << "the change was not seen";
  EXPECT_LT(FirstTrace(program.Stderr(), "open", changed) - changed, 1.0);
  std::system("ip addr del 127.0.0.99/32 dev lo");
  EXPECT_TRUE(program.Stop(std::chrono::seconds(20))) << program.Stderr();
}

}  // namespace
