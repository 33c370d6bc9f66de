// Faults of the network end to end: the real `orbelin --headless` against real Samba servers
// and GVfs (with-smb.sh on 127.0.0.18/19). A drive on server A with server B as its failover
// target lives through A's server killed and restarted, A's packets dropped and restored, and
// GVfs's FUSE daemon killed under its bound link and started again, the keyring locked and the
// keyring gone. For each: no crash, no hang past the operation bound, the drive's reported state
// (its log lines and its link) true, and the program ends in time. The keyring cases come last:
// they leave the rig's keyring locked or gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "tests/HeadlessProgram.h"
#include "tests/KeyringEnv.h"

namespace fs = std::filesystem;
using testenv::HeadlessProgram;
using testenv::ReadFile;
using testenv::WaitFor;

namespace {

// A pass runs every 2 s; a failed server costs it at most the operation bound (a few seconds)
// per call, a probe one second. Generous bounds, still far from any hang.
constexpr auto kChangeBound = std::chrono::seconds(45);
constexpr auto kStopBound = std::chrono::seconds(20);

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int Rig(const std::string& command, const std::string& addr) {
  const std::string line = "'" + Env("ORBELIN_RIG_SCRIPT") + "' " + command + " " + addr;
  return std::system(line.c_str());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

ShareTarget Remote(const std::string& host) {
  ShareTarget t;
  std::memset(&t, 0, sizeof t);
  fixedtext::Set(t.host, host);
  fixedtext::Set(t.directory, Env("ORBELIN_SMB_SHARE"));
  fixedtext::Set(t.userName, Env("ORBELIN_SMB_USER"));
  std::string pw = Env("ORBELIN_SMB_PASSWORD");
  for (char& c : pw) c = static_cast<char>(~static_cast<unsigned char>(c));
  fixedtext::Set(t.password, pw);
  return t;
}

class SmbFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("ORBELIN_SMB_ADDR_A").empty() || Env("ORBELIN_RIG_SCRIPT").empty()) {
      GTEST_SKIP() << "needs with-smb.sh";
    }
    a_ = Env("ORBELIN_SMB_ADDR_A");
    b_ = Env("ORBELIN_SMB_ADDR_B");
    root_ =
        fs::path(Env("ORBELIN_RIG")) /
        ("faults-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    program_ = std::make_unique<HeadlessProgram>(root_);
    fs::create_directories(program_->DataFolder());
    fs::permissions(program_->DataFolder(), fs::perms::owner_all);
    ShareRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.shareId = 1;
    rec.failoverEnabled = 1;
    rec.reconnect = 1;
    rec.messages = 1;
    rec.autostart = 1;
    rec.driveLetter = 'S';
    rec.primary = Remote(a_);
    rec.failover = Remote(b_);
    std::ofstream(program_->DataFolder() / "share.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(&rec), sizeof rec);
    program_->WriteSettings({{"Log", "1"},
                             {"LogType", "0"},
                             {"LogFile", program_->LogFile().string()},
                             {"Interval", "2"}});
  }

  void TearDown() override {
    if (a_.empty()) return;
    const bool ended = program_->Stop(kStopBound);
    EXPECT_TRUE(ended) << "the program did not end within the bound; status " << program_->Status()
                       << "\n"
                       << program_->Stderr();
    Rig("up", a_);
    Rig("start-server", a_);
  }

  // Where the drive's link points: "A", "B", "" for no link, "?" for anything else.
  std::string BoundTo() {
    std::error_code ec;
    const std::string target = fs::read_symlink(program_->Drive('S'), ec).string();
    if (ec) return "";
    if (target.find("server=" + a_ + ",") != std::string::npos) return "A";
    if (target.find("server=" + b_ + ",") != std::string::npos) return "B";
    return "?";
  }
  bool Listable() {
    std::error_code ec;
    fs::directory_iterator it(program_->Drive('S'), ec);
    return !ec;
  }
  std::string Log() { return program_->Log(); }
  std::string Diagnose() { return "log:\n" + Log() + "\nstderr:\n" + program_->Stderr(); }

  void StartConnectedToA() {
    ASSERT_TRUE(program_->Start());
    ASSERT_TRUE(
        WaitFor([&] { return Count(Log(), "S: Connection established") == 1; }, kChangeBound))
        << Diagnose();
    EXPECT_EQ(BoundTo(), "A");
    EXPECT_TRUE(Listable());
  }

  // The drive fails over to B within the bound, and the program lives on.
  void ExpectFailoverToB() {
    EXPECT_TRUE(WaitFor([&] { return Count(Log(), "S: Failover occured") >= 1; }, kChangeBound))
        << Diagnose();
    EXPECT_EQ(BoundTo(), "B");
    EXPECT_TRUE(Listable());
    EXPECT_TRUE(program_->Running());
  }

  // Back on A once A answers again (reconnect is on).
  void ExpectBackOnA() {
    EXPECT_TRUE(
        WaitFor([&] { return Count(Log(), "S: Connection established") >= 2; }, kChangeBound))
        << Diagnose();
    EXPECT_TRUE(WaitFor([&] { return BoundTo() == "A" && Listable(); }, std::chrono::seconds(5)))
        << BoundTo();
    EXPECT_TRUE(program_->Running());
  }

  std::string a_, b_;
  fs::path root_;
  std::unique_ptr<HeadlessProgram> program_;
};

TEST_F(SmbFaults, ServerKilledAndRestarted) {
  StartConnectedToA();
  ASSERT_EQ(Rig("stop-server", a_), 0);
  ExpectFailoverToB();
  ASSERT_EQ(Rig("start-server", a_), 0);
  ExpectBackOnA();
}

TEST_F(SmbFaults, PacketsDroppedAndRestored) {
  StartConnectedToA();
  ASSERT_EQ(Rig("down", a_), 0);
  ExpectFailoverToB();
  ASSERT_EQ(Rig("up", a_), 0);
  ExpectBackOnA();
  // Dropped again, and the program told to end in the middle of it: it still ends in time.
  ASSERT_EQ(Rig("down", a_), 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(program_->Stop(kStopBound)) << Diagnose();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound);
}

TEST_F(SmbFaults, FuseDaemonKilledUnderABoundDriveAndStartedAgain) {
  StartConnectedToA();
  const fs::path session = fs::path(Env("ORBELIN_RIG")) / "session";
  const pid_t fuse = std::atoi(ReadFile(session / "fuse.pid").c_str());
  ASSERT_GT(fuse, 0);
  // The rig's own gvfsd-fuse, by its PID; its FUSE mount is left dangling.
  ASSERT_EQ(::kill(fuse, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return ::kill(fuse, 0) != 0; }, std::chrono::seconds(5)));
  // The link stays, its mount is gone: the drive is reported as failed, and nothing hangs.
  EXPECT_TRUE(WaitFor([&] { return Count(Log(), "S: Error detected") >= 1; }, kChangeBound))
      << Diagnose();
  EXPECT_TRUE(program_->Running());

  // GVfs's FUSE daemon back, as a session would restart it; the drive is bound again.
  const std::string gvfs = Env("XDG_RUNTIME_DIR") + "/gvfs";
  const std::string restart = "(fusermount3 -u '" + gvfs + "' 2>/dev/null || umount -l '" + gvfs +
                              "'); setsid /usr/libexec/gvfsd-fuse -f '" + gvfs + "' > '" +
                              (session / "gvfsd-fuse.log").string() +
                              "' 2>&1 < /dev/null & echo $! > '" + (session / "fuse.pid").string() +
                              "'";
  ASSERT_EQ(std::system(restart.c_str()), 0);
  EXPECT_TRUE(WaitFor(
      [&] {
        return Count(Log(), "S: Connection established") >= 2 && BoundTo() == "A" && Listable();
      },
      kChangeBound))
      << Diagnose();
}

std::string BusCall(const std::string& args) {
  return testenv::Output("dbus-send --session --print-reply " + args + " 2>/dev/null").value_or("");
}

// The keyring of the rig is locked; the program's lookups get nothing and no prompt can come.
TEST_F(SmbFaults, KeyringLockedLeavesTheDriveUnboundAndTheFilesAlone) {
  // A first session moves the password into the keyring.
  StartConnectedToA();
  ASSERT_TRUE(program_->Stop(kStopBound)) << Diagnose();
  ASSERT_EQ(testenv::ToolLookup(1, "primary").value_or(""), Env("ORBELIN_SMB_PASSWORD"));
  const std::string shareFile = ReadFile(program_->DataFolder() / "share.dat");

  BusCall(
      "--dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock "
      "array:objpath:/org/freedesktop/secrets/collection/login");
  ASSERT_NE(BusCall("--dest=org.freedesktop.secrets /org/freedesktop/secrets/collection/login "
                    "org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection "
                    "string:Locked")
                .find("boolean true"),
            std::string::npos)
      << "the keyring did not lock";

  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(program_->Start());
  // Without its password the drive can be bound to neither share. A drive that was never
  // connected has no change of state to report; its state shows as no binding at all, pass
  // after pass, while the program goes on.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  EXPECT_EQ(BoundTo(), "");
  EXPECT_EQ(Count(Log(), "S: Connection established"), 1u) << Diagnose();
  EXPECT_EQ(Count(Log(), "S: Failover occured"), 0u) << Diagnose();
  EXPECT_TRUE(program_->Running());
  EXPECT_TRUE(program_->Stop(kStopBound)) << Diagnose();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kChangeBound + kStopBound);
  EXPECT_EQ(ReadFile(program_->DataFolder() / "share.dat"), shareFile)
      << "a run with a locked keyring changed the share file";
}

// The keyring daemon is gone: passwords are held in memory for the run, and the drive connects
// with the password of the older share file.
TEST_F(SmbFaults, KeyringAbsentStillConnectsWithThePasswordInHand) {
  const std::string owner = BusCall(
      "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets");
  const size_t at = owner.find("uint32 ");
  ASSERT_NE(at, std::string::npos) << "no keyring on the rig's bus";
  const pid_t keyring = std::atoi(owner.c_str() + at + 7);
  ASSERT_GT(keyring, 1);
  ASSERT_EQ(::kill(keyring, SIGKILL), 0);  // the rig's own daemon, by its PID
  ASSERT_TRUE(WaitFor([&] { return ::kill(keyring, 0) != 0; }, std::chrono::seconds(5)));

  const auto begin = std::chrono::steady_clock::now();
  StartConnectedToA();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30))
      << "a missing keyring held up the start";
  EXPECT_NE(program_->Stderr().find("Secret Service"), std::string::npos)
      << "the missing keyring was not reported: " << program_->Stderr();
  EXPECT_TRUE(program_->Stop(kStopBound)) << Diagnose();
  const std::string file = ReadFile(program_->DataFolder() / "share.dat");
  ASSERT_EQ(file.size(), sizeof(ShareRecord));
  ShareRecord saved;
  std::memcpy(&saved, file.data(), sizeof saved);
  EXPECT_EQ(fixedtext::Get(saved.primary.host), a_);
  EXPECT_EQ(fixedtext::Get(saved.failover.host), b_);
}

}  // namespace
