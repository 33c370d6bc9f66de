// Faults of the network end to end: the real `orbelin --headless` against real Samba servers
// and GVfs (with-smb.sh on 127.0.0.18/19). A drive on server A with server B as its failover
// target lives through A's server killed and restarted, A's packets dropped and restored, GVfs's
// FUSE bridge killed under its bound link (the program starts it again) or killed for good (the
// drive keeps its local failover), the keyring locked and the keyring gone. For each: no crash,
// no hang past the operation bound, the drive's reported state (its log lines and its link) true,
// and the program ends in time. The keyring cases come last: they leave the rig's keyring locked
// or gone.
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

// The rig's own FUSE bridge, by its PID (the PID namespace holds only the rig's processes),
// killed; its mount is left dead, as after a crash. Returns the PID it had.
pid_t KillFuseBridge() {
  const std::string found = testenv::Output("pgrep -x gvfsd-fuse").value_or("");
  const pid_t fuse = std::atoi(found.c_str());
  if (fuse <= 0) return 0;
  if (::kill(fuse, SIGKILL) != 0) return 0;
  WaitFor([&] { return ::kill(fuse, 0) != 0; }, std::chrono::seconds(5));
  return fuse;
}

pid_t FuseBridgePid() {
  return std::atoi(testenv::Output("pgrep -x gvfsd-fuse").value_or("").c_str());
}

bool FuseBridgeServes() {
  std::error_code ec;
  fs::directory_iterator it(Env("XDG_RUNTIME_DIR") + "/gvfs", ec);
  return !ec &&
         std::system(
             ("grep -q ' " + Env("XDG_RUNTIME_DIR") + "/gvfs fuse' /proc/mounts").c_str()) == 0;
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
    WriteShare(Remote(b_));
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
    PutBackFuseBridgeProgram();
    RestoreFuseBridge();
  }

  void PutBackFuseBridgeProgram() {
    if (!bridgeReplaced_) return;
    EXPECT_EQ(std::system("umount /usr/libexec/gvfsd-fuse"), 0);
    bridgeReplaced_ = false;
  }

  // The session's FUSE bridge serving its folder again, as a session would restart it, for the
  // next case whatever this one left.
  static void RestoreFuseBridge() {
    const std::string gvfs = Env("XDG_RUNTIME_DIR") + "/gvfs";
    if (WaitFor(FuseBridgeServes, std::chrono::seconds(2))) return;
    const std::string log = Env("ORBELIN_RIG") + "/session/gvfsd-fuse.log";
    const std::string restart = "(umount -l '" + gvfs + "' 2>/dev/null; [ -d '" + gvfs +
                                "' ] || { rm -f '" + gvfs + "'; mkdir -m 700 '" + gvfs +
                                "'; }); setsid /usr/libexec/gvfsd-fuse -f '" + gvfs + "' > '" +
                                log + "' 2>&1 < /dev/null &";
    EXPECT_EQ(std::system(restart.c_str()), 0);
    EXPECT_TRUE(WaitFor(FuseBridgeServes, std::chrono::seconds(10)));
  }

  // Drive S on A's share, failing over to the given target.
  void WriteShare(const ShareTarget& failover) {
    ShareRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.shareId = 1;
    rec.failoverEnabled = 1;
    rec.reconnect = 1;
    rec.messages = 1;
    rec.autostart = 1;
    rec.driveLetter = 'S';
    rec.primary = Remote(a_);
    rec.failover = failover;
    std::ofstream(program_->DataFolder() / "share.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  // A local folder of the test as the failover target.
  fs::path UseLocalFailover() {
    const fs::path local = root_ / "local";
    fs::create_directories(local);
    std::ofstream(local / "here.txt") << "local";
    ShareTarget t;
    std::memset(&t, 0, sizeof t);
    t.targetType = 1;
    fixedtext::Set(t.directory, local.string());
    WriteShare(t);
    return local;
  }

  // Where the drive's link points: "A", "B", "L" for the local failover, "" for no link, "?" for
  // anything else.
  std::string BoundTo() {
    std::error_code ec;
    const std::string target = fs::read_symlink(program_->Drive('S'), ec).string();
    if (ec) return "";
    if (target.find("server=" + a_ + ",") != std::string::npos) return "A";
    if (target.find("server=" + b_ + ",") != std::string::npos) return "B";
    if (target == (root_ / "local").string()) return "L";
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
  bool bridgeReplaced_ = false;  // the bridge's program bind-mounted over in the rig's namespace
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

const char* const kBridgeStarted = "the GVfs FUSE bridge (gvfsd-fuse) had ended; started it again";
const char* const kBridgeFailed =
    "the GVfs FUSE bridge (gvfsd-fuse) has ended and could not be started again";

// The bridge killed under a bound drive: the program starts it again as the desktop's gvfsd
// would, says so once, and the drive is back on its share (by way of its failover, whose path
// leads through the bridge too).
TEST_F(SmbFaults, FuseBridgeKilledUnderABoundDriveIsStartedAgain) {
  StartConnectedToA();
  const pid_t killed = KillFuseBridge();
  ASSERT_GT(killed, 0) << "no gvfsd-fuse in the rig";
  EXPECT_TRUE(WaitFor(
      [&] {
        return Count(Log(), "S: Connection established") >= 2 && BoundTo() == "A" && Listable();
      },
      kChangeBound))
      << Diagnose();
  EXPECT_TRUE(program_->Running());
  const pid_t started = FuseBridgePid();
  EXPECT_GT(started, 0);
  EXPECT_NE(started, killed);
  EXPECT_TRUE(FuseBridgeServes());
  EXPECT_EQ(Count(program_->Stderr(), kBridgeStarted), 1u) << program_->Stderr();
  EXPECT_EQ(Count(program_->Stderr(), kBridgeFailed), 0u) << program_->Stderr();
  EXPECT_EQ(Log().find("gvfsd-fuse"), std::string::npos) << "the log file keeps event lines only";

  // Killed again: brought back again, one more notice.
  ASSERT_GT(KillFuseBridge(), 0);
  EXPECT_TRUE(WaitFor(
      [&] {
        return Count(program_->Stderr(), kBridgeStarted) == 2 && FuseBridgeServes() &&
               BoundTo() == "A" && Listable();
      },
      kChangeBound))
      << Diagnose();
}

// A bridge that can't be started (in the rig's own mount namespace, its program replaced by one
// that never serves): said once, the hung start ended, not tried again pass after pass, and the
// drive keeps its local failover; once the bridge serves again, the drive returns to its share.
TEST_F(SmbFaults, FuseBridgeThatCannotStartKeepsTheLocalFailover) {
  UseLocalFailover();
  StartConnectedToA();
  const fs::path neverServes = root_ / "gvfsd-fuse";
  std::ofstream(neverServes) << "#!/bin/sh\nsleep 600\n";
  fs::permissions(neverServes, fs::perms::owner_all);
  ASSERT_EQ(
      std::system(("mount --bind '" + neverServes.string() + "' /usr/libexec/gvfsd-fuse").c_str()),
      0);
  bridgeReplaced_ = true;
  ASSERT_GT(KillFuseBridge(), 0) << "no gvfsd-fuse in the rig";

  EXPECT_TRUE(WaitFor([&] { return Count(Log(), "S: Failover occured") >= 1; }, kChangeBound))
      << Diagnose();
  EXPECT_TRUE(WaitFor([&] { return Count(program_->Stderr(), kBridgeFailed) >= 1; }, kChangeBound))
      << Diagnose();
  // Several more passes: no second attempt, no second notice, the failover stays.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  EXPECT_EQ(Count(program_->Stderr(), kBridgeFailed), 1u) << program_->Stderr();
  EXPECT_EQ(Count(program_->Stderr(), kBridgeStarted), 0u) << program_->Stderr();
  EXPECT_EQ(BoundTo(), "L");
  EXPECT_TRUE(Listable());
  EXPECT_EQ(FuseBridgePid(), 0) << "the start that never served was left running";
  EXPECT_TRUE(program_->Running());

  // The session's bridge back, as a session would restart it: the drive returns to A.
  PutBackFuseBridgeProgram();
  RestoreFuseBridge();
  EXPECT_TRUE(WaitFor(
      [&] {
        return Count(Log(), "S: Connection established") >= 2 && BoundTo() == "A" && Listable();
      },
      kChangeBound))
      << Diagnose();
  EXPECT_EQ(Count(program_->Stderr(), kBridgeFailed), 1u) << program_->Stderr();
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
  EXPECT_NE(program_->Stderr().find("the keyring is locked"), std::string::npos)
      << "that the password waits for the keyring was not said: " << program_->Stderr();
  EXPECT_EQ(Count(Log(), "S: Connection established"), 1u) << Diagnose();
  EXPECT_EQ(Count(Log(), "S: Failover occured"), 0u) << Diagnose();
  EXPECT_TRUE(program_->Running());
  EXPECT_TRUE(program_->Stop(kStopBound)) << Diagnose();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kChangeBound + kStopBound);
  EXPECT_EQ(ReadFile(program_->DataFolder() / "share.dat"), shareFile)
      << "a run with a locked keyring changed the share file";
}

// The keyring daemon is gone (the bus may start a fresh one, whose keyring is locked): the drive
// connects with the password of the older share file, the program says that the passwords cannot
// go into a keyring, and the file keeps them.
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

  const std::string before = ReadFile(program_->DataFolder() / "share.dat");
  const auto begin = std::chrono::steady_clock::now();
  StartConnectedToA();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30))
      << "a missing keyring held up the start";
  const std::string said = program_->Stderr();
  EXPECT_TRUE(said.find("no Secret Service answers") != std::string::npos ||
              said.find("the keyring is locked") != std::string::npos)
      << "the missing keyring was not reported: " << said;
  EXPECT_TRUE(program_->Stop(kStopBound)) << Diagnose();
  const std::string file = ReadFile(program_->DataFolder() / "share.dat");
  ASSERT_EQ(file.size(), sizeof(ShareRecord));
  EXPECT_EQ(file, before) << "the older passwords left the file without a keyring to hold them";
  ShareRecord saved;
  std::memcpy(&saved, file.data(), sizeof saved);
  EXPECT_EQ(fixedtext::Get(saved.primary.host), a_);
  EXPECT_EQ(fixedtext::Get(saved.failover.host), b_);
  EXPECT_NE(saved.primary.password[0], 0) << "the older password is gone from the file";
}

}  // namespace
