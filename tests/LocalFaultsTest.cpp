// Faults of the machine itself, end to end with the real `orbelin --headless`, where no session
// bus (so no keyring and no network mounts) exists: the data folder turned read-only, the log
// file's disk full, share.dat replaced by garbage while the program runs. Each watched drive
// here fails over to a local folder, so its reported state is known. For each: no crash, no
// hang past the bound, the drive's reported state true, nothing lost.
//
// Runs as root in a private mount namespace of its own (read-only bind mounts, a tiny tmpfs);
// skips where that cannot be had.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "tests/HeadlessProgram.h"

namespace fs = std::filesystem;
using testenv::HeadlessProgram;
using testenv::ReadFile;
using testenv::WaitFor;

namespace {

constexpr auto kBindBound = std::chrono::seconds(20);
constexpr auto kStopBound = std::chrono::seconds(15);

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A drive whose primary share cannot be mounted here and whose failover is a local folder.
ShareRecord LocalFailover(int id, char letter, const fs::path& folder) {
  ShareRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.shareId = id;
  rec.failoverEnabled = 1;
  rec.reconnect = 1;
  rec.messages = 1;
  rec.autostart = 1;
  rec.driveLetter = letter;
  fixedtext::Set(rec.primary.host, "127.0.0.18");
  fixedtext::Set(rec.primary.directory, "data");
  fixedtext::Set(rec.primary.userName, "alice");
  rec.failover.targetType = 1;
  fixedtext::Set(rec.failover.directory, folder.string());
  for (size_t i = 0; i < sizeof rec.reserved; ++i) rec.reserved[i] = static_cast<unsigned char>(i);
  return rec;
}

std::string Bytes(const ShareRecord& rec) {
  return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

class LocalFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) return;
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Nothing mounted here reaches the rest of the machine, and it all goes with this process.
    namespaced_ = ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }

  void SetUp() override {
    if (!namespaced_) GTEST_SKIP() << "needs root and a private mount namespace";
    // A keyring that keeps passwords makes an older share file's passwords a change to save at
    // the end, which the cases below rely on.
    if (!std::getenv("ORBELIN_TEST_KEYRING")) GTEST_SKIP() << "needs with-keyring.sh";
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/orbelin-fault.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "backup");
    program_ = std::make_unique<HeadlessProgram>(root_);
    fs::create_directories(program_->DataFolder());
    fs::permissions(program_->DataFolder(), fs::perms::owner_all);
    record_ = LocalFailover(4, 'S', root_ / "backup");
  }

  void TearDown() override {
    program_.reset();
    for (const fs::path& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
    if (!root_.empty()) fs::remove_all(root_);
  }

  void Settings(const fs::path& logFile) {
    program_->WriteSettings(
        {{"Log", "1"}, {"LogType", "0"}, {"LogFile", logFile.string()}, {"Interval", "2"}});
  }

  // The drive is bound to its failover folder: the link exists and points there.
  bool OnFailover() {
    std::error_code ec;
    fs::path target = fs::read_symlink(program_->Drive('S'), ec);
    return !ec && fs::equivalent(target, root_ / "backup", ec);
  }

  fs::path SharePath() const { return program_->DataFolder() / "share.dat"; }
  fs::path ActionPath() const { return program_->DataFolder() / "action.dat"; }

  static inline bool namespaced_ = false;
  fs::path root_;
  std::unique_ptr<HeadlessProgram> program_;
  ShareRecord record_;
  std::vector<fs::path> mounts_;
};

TEST_F(LocalFaults, AReadOnlyDataFolderKeepsItsFilesAndTheProgramRunsOn) {
  // A share file in the older form, so the program wants to save it at the end, and an action.
  ShareRecord legacy = record_;
  const std::string pw = "alt";
  for (size_t i = 0; i < pw.size(); ++i) legacy.primary.password[i] = static_cast<char>(~pw[i]);
  WriteFile(SharePath(), Bytes(legacy));
  const std::string action(640, '\0');
  std::string oneAction = action;
  oneAction[0] = 1;  // identifier 1
  oneAction[4] = 1;  // in use
  WriteFile(ActionPath(), oneAction);
  Settings(root_ / "orbelin.log");

  const fs::path folder = program_->DataFolder();
  ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
  mounts_.push_back(folder);
  ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0);
  ASSERT_NE(::access((folder / "probe").c_str(), W_OK), 0);

  ASSERT_TRUE(program_->Start());
  EXPECT_TRUE(WaitFor([&] { return OnFailover(); }, kBindBound))
      << program_->Stderr() << program_->Log();
  EXPECT_TRUE(
      WaitFor([&] { return program_->Log().find("S: Failover occured") != std::string::npos; },
              std::chrono::seconds(5)))
      << program_->Log();
  EXPECT_TRUE(program_->Running());
  EXPECT_TRUE(program_->Stop(kStopBound)) << "status " << program_->Status() << "\n"
                                          << program_->Stderr();
  EXPECT_EQ(ReadFile(SharePath()), Bytes(legacy)) << "the old share file did not stay";
  EXPECT_EQ(ReadFile(ActionPath()), oneAction) << "the old action file did not stay";
  EXPECT_NE(program_->Log().find("S: Disconnected"), std::string::npos) << program_->Log();
}

TEST_F(LocalFaults, AFullLogDiskLosesOnlyLogLinesAndTheyComeBackWithSpace) {
  const fs::path logDisk = root_ / "logdisk";
  fs::create_directories(logDisk);
  ASSERT_EQ(::mount("tmpfs", logDisk.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0);
  mounts_.push_back(logDisk);
  // Fill it to the last byte.
  {
    std::ofstream filler(logDisk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.good(); ++i) filler << block;
  }
  WriteFile(SharePath(), Bytes(record_));
  Settings(logDisk / "orbelin.log");

  ASSERT_TRUE(program_->Start());
  EXPECT_TRUE(WaitFor([&] { return OnFailover(); }, kBindBound)) << program_->Stderr();
  EXPECT_TRUE(program_->Running());
  // Space again: the next event (the drive released at the end) reaches the log.
  fs::remove(logDisk / "filler");
  EXPECT_TRUE(program_->Stop(kStopBound)) << "status " << program_->Status() << "\n"
                                          << program_->Stderr();
  EXPECT_NE(ReadFile(logDisk / "orbelin.log").find("S: Disconnected"), std::string::npos)
      << "the log did not recover once space was back:\n"
      << ReadFile(logDisk / "orbelin.log");
  EXPECT_EQ(ReadFile(SharePath()), Bytes(record_));
}

TEST_F(LocalFaults, GarbageInPlaceOfTheShareFileIsReplacedByTheSharesInMemory) {
  // The older password form makes the list changed, so the end of the program saves it.
  ShareRecord legacy = record_;
  legacy.primary.password[0] = static_cast<char>(~'q');
  WriteFile(SharePath(), Bytes(legacy));
  ShareRecord second = LocalFailover(9, 'M', root_ / "backup");
  WriteFile(SharePath(), Bytes(legacy) + Bytes(second));
  Settings(root_ / "orbelin.log");

  ASSERT_TRUE(program_->Start());
  EXPECT_TRUE(WaitFor([&] { return OnFailover(); }, kBindBound)) << program_->Stderr();
  // Someone writes garbage over the file while the program runs.
  std::mt19937 random(7);
  std::string garbage(1001, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  WriteFile(SharePath(), garbage);
  EXPECT_TRUE(program_->Running());
  EXPECT_TRUE(program_->Stop(kStopBound)) << "status " << program_->Status() << "\n"
                                          << program_->Stderr();

  // Both shares, in the list's order (S before M), every byte but the passwords as loaded.
  const std::string file = ReadFile(SharePath());
  ASSERT_EQ(file.size(), 2 * sizeof(ShareRecord)) << "the shares in memory were lost";
  ShareRecord s, m;
  std::memcpy(&s, file.data(), sizeof s);
  std::memcpy(&m, file.data() + sizeof s, sizeof m);
  EXPECT_EQ(Bytes(s), Bytes(record_));
  EXPECT_EQ(Bytes(m), Bytes(second));
}

}  // namespace
