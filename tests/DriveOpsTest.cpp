// CDriveOps against two worlds: the in-memory fake (always) and the real one (Samba servers on
// loopback, GVfs in a private session, a real drive folder; run by with-smb.sh, skipped when its
// variables are missing). The same cases run against both, so the fake stays honest.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/DriveOps.h"
#include "platform/BoundedCall.h"
#include "platform/DriveFolder.h"
#include "platform/FixedText.h"
#include "platform/GvfsMounts.h"
#include "tests/fakes/FakeDriveEnv.h"

// GLib keeps small per-thread records (the thread-default context stack) of the mount threads,
// which the leak checker sees as lost when such a thread is still running at exit.
extern "C" const char* __lsan_default_suppressions() {
  // The leak checker calls this hook itself and matches each `leak:` pattern against the frames of
  // a reported allocation. An allocation with no GLib frame in its stack is still reported, so a
  // leak of our own code stays visible.
  return "leak:libglib-2.0.so\n";
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fractional seconds on the steady clock, so a change of the system time during a case can't break
// the time bounds checked with it.
double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// An unset variable gives an empty text, because building a std::string from a null pointer is
// undefined. RealWorld::Available relies on this. Classes with a member of the same name must
// write ::Env to reach this function.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A share target. Clearing the whole struct first leaves targetType at 0, the value the drive
// operations take as a share here, and zeroes the bytes of the text fields that Set does not
// write.
ShareTarget Remote(const std::string& host, const std::string& share, const std::string& user,
                   const std::string& pw) {
  ShareTarget t;
  std::memset(&t, 0, sizeof t);
  fixedtext::Set(t.host, host);
  fixedtext::Set(t.directory, share);
  fixedtext::Set(t.userName, user);
  fixedtext::Set(t.password, pw);
  return t;
}

// A folder target: targetType 1, with the path in the same directory field that holds the share
// name of a remote target. Host, user and password stay empty.
ShareTarget Folder(const std::string& path) {
  ShareTarget t;
  std::memset(&t, 0, sizeof t);
  t.targetType = 1;
  fixedtext::Set(t.directory, path);
  return t;
}

// One world the drive operations run in, and the few things a test does to it.
class World {
 public:
  // Virtual because the tests own their world through a unique_ptr<World>: destroying it must
  // reach RealWorld's destructor, which brings hosts and servers back.
  virtual ~World() = default;
  virtual platform::DriveEnv Env() = 0;
  // Filled by the constructors of the derived worlds. The tests expect both hosts to offer the
  // same two shares: share needs user and password, guestShare takes a caller without a name.
  std::string host, otherHost, share, guestShare, user, password, domain;
  virtual std::string MakeFolder(const std::string& name) = 0;  // an existing, listable folder
  virtual std::string MissingFolder() = 0;
  // Puts something other than a link at the letter's place in the drive folder, as a user might.
  // The drive operations must neither replace nor release it.
  virtual void MakeOwnEntry(int letter) = 0;
  virtual bool OwnEntryIntact(int letter) = 0;
  virtual void SetHostUp(const std::string& h, bool up) = 0;
  virtual void SetServerRunning(const std::string& h, bool running) = 0;
  virtual bool Mounted(const std::string& h, const std::string& s) = 0;
  // Mounted(h, s) once it equals expected, or after 2 s: the FUSE root lists a change a moment
  // after the unmount call has returned.
  bool MountedNow(const std::string& h, const std::string& s, bool expected) {
    // Returns what was last seen, not whether it matched: expected merely ends the waiting early.
    // Callers therefore write EXPECT_TRUE(MountedNow(h, s, true)) and EXPECT_FALSE(MountedNow(h,
    // s, false)); a state that does not arrive fails after about 2 s.
    auto t = std::chrono::steady_clock::now();
    for (;;) {
      bool m = Mounted(h, s);
      if (m == expected || std::chrono::steady_clock::now() - t > std::chrono::seconds(2)) return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Mount and unmount calls seen so far; -1 where the world can't count them.
  virtual int NetworkCalls() { return -1; }
};

// The in-memory world. Hosts, shares, folders and letters live in one FakeDriveEnv, so a case
// needs no server and can also count the mount and unmount calls made.
class FakeWorld : public World {
 public:
  FakeWorld() {
    host = "nas1";
    otherHost = "nas2";
    share = "private";
    guestShare = "public";
    user = "alice";
    password = "secret";
    domain = "WG";
    // Both hosts get the same pair of shares, so a case can drop one host and go on with the other
    // under the same share names and login.
    for (const std::string& h : {host, otherHost}) {
      fake_.AddShare(h, share, user, password);
      fake_.AddShare(h, guestShare, "", "");
    }
  }
  platform::DriveEnv Env() override { return fake_.Env(); }
  std::string MakeFolder(const std::string& name) override {
    std::string p = "/fake/home/" + name;
    fake_.AddFolder(p);
    return p;
  }
  std::string MissingFolder() override { return "/fake/home/missing"; }
  void MakeOwnEntry(int letter) override { fake_.AddOwnEntry(letter); }
  bool OwnEntryIntact(int letter) override {
    return fake_.EntryOf(letter) == platform::EntryKind::kOwn;
  }
  void SetHostUp(const std::string& h, bool up) override { fake_.SetHostUp(h, up); }
  void SetServerRunning(const std::string& h, bool r) override { fake_.SetServerRunning(h, r); }
  bool Mounted(const std::string& h, const std::string& s) override {
    return fake_.IsMounted(h, s);
  }
  // Adds up both kinds of call, so an equal count before and after an operation shows that it
  // neither mounted nor unmounted anything.
  int NetworkCalls() override { return fake_.MountCalls() + fake_.UnmountCalls(); }

  FakeDriveEnv fake_;
};

// Samba on the rig's two loopback addresses, GVfs of the rig's session, a drive folder of the
// test's own.
class RealWorld : public World {
 public:
  // The first address stands for the whole rig. Tests ask this before they construct a RealWorld,
  // because the constructor reads the other variables without checking them.
  static bool Available() { return !::Env("ORBELIN_SMB_ADDR_A").empty(); }

  RealWorld() {
    host = ::Env("ORBELIN_SMB_ADDR_A");
    otherHost = ::Env("ORBELIN_SMB_ADDR_B");
    share = ::Env("ORBELIN_SMB_SHARE");
    guestShare = ::Env("ORBELIN_SMB_GUEST_SHARE");
    user = ::Env("ORBELIN_SMB_USER");
    password = ::Env("ORBELIN_SMB_PASSWORD");
    domain = ::Env("ORBELIN_SMB_DOMAIN");
    rigScript_ = ::Env("ORBELIN_RIG_SCRIPT");
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/orbelin-drives.XXXXXX";
    base_ = mkdtemp(tmpl);
    // The drive folder's path is only named here, not created. The folder appears once something
    // is put into it, by MakeOwnEntry or by the drive operations.
    root_ = base_ + "/Drives";
  }
  // The servers outlive a case, so one that ended early must not leave a host or server down for
  // the next. Rig is called directly: SetHostUp and SetServerRunning would erase from the very set
  // being walked.
  ~RealWorld() override {
    for (const auto& h : hostsDown_) Rig("up", h);
    for (const auto& h : serversStopped_) Rig("start-server", h);
    // With an error code, a file system failure is reported in ec and not thrown, which inside a
    // destructor would end the process. remove_all deletes symbolic links without following them,
    // so the targets of leftover drive links are not touched.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  platform::DriveEnv Env() override { return platform::MakeSystemDriveEnv(root_); }
  std::string MakeFolder(const std::string& name) override {
    std::string p = base_ + "/" + name;
    fs::create_directories(p);
    return p;
  }
  std::string MissingFolder() override { return base_ + "/missing"; }
  void MakeOwnEntry(int letter) override {
    // A real directory with a file inside, so that OwnEntryIntact can notice both a replaced entry
    // and an emptied one.
    fs::create_directories(root_ + "/" + static_cast<char>(letter));
    std::ofstream(root_ + "/" + static_cast<char>(letter) + "/mine.txt") << "mine";
  }
  bool OwnEntryIntact(int letter) override {
    std::string p = root_ + "/" + static_cast<char>(letter);
    struct stat st;
    // lstat looks at the entry itself. With stat, a link to some directory would pass for the
    // user's own folder.
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && fs::exists(p + "/mine.txt");
  }
  // Switches the host through the rig's script and records the ones that are down for the
  // destructor. Bringing a host up also waits until a mount on it succeeds.
  void SetHostUp(const std::string& h, bool up) override {
    Rig(up ? "up" : "down", h);
    if (up)
      hostsDown_.erase(h);
    else
      hostsDown_.insert(h);
    if (up) {
      // The SMB client keeps its dead connection for a while; later cases need the host back.
      auto t = Clock::now();
      // The guest share serves as the trial because it needs no login. The loop tries every 250 ms
      // and ends after 30 s even without success, so a host that stays away shows up in later
      // checks, not here.
      auto mounts = Env().mounts;
      while (SecondsSince(t) < 30 && !mounts->Mount(h, guestShare, "", "", nullptr))
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      // The trial mount must go again, or later checks that nothing is mounted on this host would
      // start from a wrong state.
      mounts->Unmount(h, guestShare);
      std::printf("host %s usable again after %.1f s\n", h.c_str(), SecondsSince(t));
    }
  }
  // Stops or starts the SMB server while the host itself stays reachable, unlike SetHostUp.
  // Stopped servers are recorded for the destructor. Nothing waits here for the server to be
  // usable, so callers poll where that matters.
  void SetServerRunning(const std::string& h, bool running) override {
    Rig(running ? "start-server" : "stop-server", h);
    if (running)
      serversStopped_.erase(h);
    else
      serversStopped_.insert(h);
  }
  bool Mounted(const std::string& h, const std::string& s) override {
    // The FUSE root lists one entry per mounted share; reading it never touches a server.
    std::string name = "smb-share:server=" + h + ",share=" + s;
    DIR* d = opendir((::Env("XDG_RUNTIME_DIR") + "/gvfs").c_str());
    // A root folder that can't be opened counts as nothing mounted.
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d))
      if (name == e->d_name) found = true;
    closedir(d);
    return found;
  }
  const std::string& Base() const { return base_; }
  const std::string& Root() const { return root_; }

 private:
  // The quotes keep a script path with spaces in one piece. A failing command is recorded as a
  // fatal failure, but ASSERT_EQ returns from this function alone: the caller carries on with its
  // next statement.
  void Rig(const std::string& cmd, const std::string& h) {
    std::string line = "'" + rigScript_ + "' " + cmd + " " + h;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }
  std::string rigScript_, base_, root_;
  std::set<std::string> hostsDown_, serversStopped_;
};

enum class Kind { kFake, kReal };

// Gives each case a new world of the kind in its parameter and one CDriveOps working in it. The
// test bodies use the World interface, so the same expectations hold for the fake and for real
// servers.
class DriveOpsTest : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::kReal) {
      // The skip returns from SetUp at once and leaves world_ and ops_ null. TearDown still runs
      // afterwards and has to cope with that.
      if (!RealWorld::Available()) GTEST_SKIP() << "no SMB rig (run through with-smb.sh)";
      world_ = std::make_unique<RealWorld>();
    } else {
      world_ = std::make_unique<FakeWorld>();
    }
    ops_ = std::make_unique<CDriveOps>(world_->Env());
  }
  void TearDown() override {
    // Null after a skip, and also when a case has ended the operations itself with ops_.reset().
    if (!ops_) return;
    // Leave nothing mounted for the next case.
    for (int letter = 'C'; letter <= 'Z'; ++letter) ops_->DisconnectNetwork(letter);
    // Letters come first, since releasing the last one unmounts its share. This pass then catches
    // a share that no letter holds, such as one kept mounted by TestTarget for a connect that did
    // not follow.
    for (const auto& h : {world_->host, world_->otherHost})
      for (const auto& s : {world_->share, world_->guestShare})
        if (world_->Mounted(h, s)) world_->Env().mounts->Unmount(h, s);
  }
  bool IsReal() const { return GetParam() == Kind::kReal; }
  // The form QueryMapping reports for a share: for nas1 and private it is \\nas1\private.
  std::string RemoteName(const std::string& h, const std::string& s) {
    return "\\\\" + h + "\\" + s;
  }
  int ConnectPrimary(int letter) {
    return ops_->ConnectShare(letter, world_->host, world_->share, world_->user, world_->password);
  }
  // Reads a letter's binding and checks the rule that the result is 1 exactly when the text is not
  // empty. The starting text makes a forgotten clear visible: a result of 0 that left "untouched"
  // in place would be compared with 1 and fail.
  std::string Mapping(int letter) {
    std::string text = "untouched";
    int r = ops_->QueryMapping(letter, text);
    EXPECT_EQ(r, text.empty() ? 0 : 1) << "result and text disagree for " << char(letter);
    return text;
  }

  std::unique_ptr<World> world_;
  // Declared after world_ and so destroyed before it: the operations give up their mounts while
  // the fake or the real drive folder still exists.
  std::unique_ptr<CDriveOps> ops_;
};

TEST_P(DriveOpsTest, BindsListsAndReleasesAShare) {
  ASSERT_EQ(ConnectPrimary('F'), 1);
  EXPECT_EQ(Mapping('F'), RemoteName(world_->host, world_->share));
  // The drive types these tests see: 4 for a share, 3 for a local folder, 1 for a letter with
  // nothing on it, 0 for a letter bound to a missing target.
  EXPECT_EQ(ops_->DriveType('F'), 4);
  EXPECT_EQ(ops_->DrivePresent('F'), 1);
  EXPECT_TRUE(world_->MountedNow(world_->host, world_->share, true));

  // Released without user name and password: the host and share are enough to match the letter's
  // binding.
  EXPECT_EQ(ops_->DisconnectTarget('F', Remote(world_->host, world_->share, "", "")), 1);
  EXPECT_EQ(Mapping('F'), "");
  EXPECT_EQ(ops_->DriveType('F'), 1);
  EXPECT_EQ(ops_->DrivePresent('F'), 0);
  EXPECT_FALSE(world_->MountedNow(world_->host, world_->share, false));
  EXPECT_EQ(ops_->DisconnectNetwork('F'), 0) << "nothing left to cancel";
}

TEST_P(DriveOpsTest, ReleasingOneOfTwoLettersKeepsTheShareMounted) {
  ASSERT_EQ(ConnectPrimary('F'), 1);
  ASSERT_EQ(ConnectPrimary('G'), 1) << "a mounted share binds a second letter";
  // The release removes F's link, finds G still on the share and skips the unmount. The one for G
  // finds no other letter and unmounts.
  EXPECT_EQ(ops_->DisconnectNetwork('F'), 1);
  EXPECT_TRUE(world_->MountedNow(world_->host, world_->share, true));
  EXPECT_EQ(ops_->DrivePresent('G'), 1);
  EXPECT_EQ(ops_->DisconnectNetwork('G'), 1);
  EXPECT_FALSE(world_->MountedNow(world_->host, world_->share, false));
}

TEST_P(DriveOpsTest, BindsAndReleasesAFolderOnlyByItsExactPath) {
  std::string data = world_->MakeFolder("data");
  std::string other = world_->MakeFolder("other");
  ASSERT_EQ(ops_->ConnectTarget('H', Folder(data)), 1);
  EXPECT_EQ(Mapping('H'), data);
  EXPECT_EQ(ops_->DriveType('H'), 3);
  EXPECT_EQ(ops_->DrivePresent('H'), 1);
  EXPECT_EQ(ops_->TestTarget('H', Folder(other)), 1) << "a folder target tests the letter";

  EXPECT_EQ(ops_->DisconnectTarget('H', Folder(other)), 0);
  // The path is compared as text: a trailing slash makes it a different one, although it names the
  // same folder.
  EXPECT_EQ(ops_->DisconnectTarget('H', Folder(data + "/")), 0);
  EXPECT_EQ(ops_->DisconnectNetwork('H'), 0) << "a folder binding is no network connection";
  EXPECT_EQ(Mapping('H'), data);
  EXPECT_EQ(ops_->DisconnectTarget('H', Folder(data)), 1);
  EXPECT_EQ(Mapping('H'), "");
  // The folder still exists. The test fails because the letter no longer leads anywhere, the
  // counterpart of the check with the other folder above.
  EXPECT_EQ(ops_->TestTarget('H', Folder(data)), 0);
}

TEST_P(DriveOpsTest, FolderTargetThatDoesNotExistFails) {
  EXPECT_EQ(ops_->ConnectTarget('J', Folder(world_->MissingFolder())), 0);
  EXPECT_EQ(ops_->DriveType('J'), 0) << "bound, but to nothing";
  // A last argument of 1 binds and 0 releases. The failed connect left its link behind, so the
  // first release finds it and returns 1; the second finds nothing and returns 0.
  EXPECT_EQ(ops_->SubstituteFolder('J', world_->MissingFolder(), 0), 1);
  EXPECT_EQ(ops_->SubstituteFolder('J', world_->MissingFolder(), 0), 0);
}

// What holds a letter already, and must stay as it was when a share is connected to it.
enum class Holder { kOwnEntry, kFolderLink, kShareLink };

// Each row fills a letter in a different way, then tries to put a share and a folder on it. Both
// attempts must be refused, the old binding must read as before, and the refused share must not be
// left mounted.
TEST_P(DriveOpsTest, ALetterInUseRefusesAShare) {
  const struct {
    int letter;
    Holder holder;
  } rows[] = {{'K', Holder::kOwnEntry}, {'L', Holder::kFolderLink}, {'M', Holder::kShareLink}};
  std::string folder = world_->MakeFolder("held");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(1, static_cast<char>(row.letter)));
    std::string before;
    switch (row.holder) {
      case Holder::kOwnEntry:
        world_->MakeOwnEntry(row.letter);
        break;
      case Holder::kFolderLink:
        ASSERT_EQ(ops_->SubstituteFolder(row.letter, folder, 1), 1);
        before = folder;
        break;
      case Holder::kShareLink:
        // The holder uses the other host and the guest share, so the check below that the primary
        // share is not mounted can't be confused by this mount.
        ASSERT_EQ(ops_->ConnectShare(row.letter, world_->otherHost, world_->guestShare, "", ""), 1);
        before = RemoteName(world_->otherHost, world_->guestShare);
        break;
    }
    int calls = world_->NetworkCalls();
    EXPECT_EQ(ConnectPrimary(row.letter), 0);
    // The real world can't count calls and reports -1, so this check runs with the fake alone.
    if (calls >= 0) {
      EXPECT_EQ(world_->NetworkCalls(), calls) << "refused before any mount";
    }
    // For the user's own entry before is still empty, since such an entry is not reported as a
    // binding.
    EXPECT_EQ(Mapping(row.letter), before);
    EXPECT_EQ(ops_->SubstituteFolder(row.letter, world_->MakeFolder("new"), 1), 0);
    EXPECT_FALSE(world_->MountedNow(world_->host, world_->share, false));
  }
  // The user's own folder is a plain local disk: never released, never listed as a binding.
  EXPECT_EQ(ops_->DriveType('K'), 3);
  EXPECT_EQ(ops_->DisconnectNetwork('K'), 0);
  EXPECT_EQ(ops_->SubstituteFolder('K', folder, 0), 0);
  EXPECT_TRUE(world_->OwnEntryIntact('K'));
}

TEST_P(DriveOpsTest, TestShareLeavesALetterOnTheSameShareBound) {
  ASSERT_EQ(ConnectPrimary('N'), 1);
  // The test finds the share already mounted for N. It must not unmount it afterwards as it does
  // with a mount made for the test alone, or the letter would lose its share.
  EXPECT_EQ(ops_->TestShare(world_->host, world_->share, world_->user, world_->password), 1);
  EXPECT_EQ(Mapping('N'), RemoteName(world_->host, world_->share));
  EXPECT_EQ(ops_->DrivePresent('N'), 1);
  EXPECT_TRUE(world_->MountedNow(world_->host, world_->share, true));
}

TEST_P(DriveOpsTest, TestShareAloneLeavesNothingMounted) {
  EXPECT_EQ(ops_->TestShare(world_->otherHost, world_->share, world_->user, world_->password), 1);
  EXPECT_FALSE(world_->MountedNow(world_->otherHost, world_->share, false));
  // Looks at the whole range of letters, so a test that borrowed one for its work and left it
  // bound would be noticed.
  for (int letter = 'C'; letter <= 'Z'; ++letter) EXPECT_EQ(Mapping(letter), "");
}

// A monitor's return to its primary: the letter's test leaves the share mounted, and the connect
// that follows links to that mount without probing or mounting again.
TEST_P(DriveOpsTest, ALetterTestedAShareAndIsBoundToItWithoutMountingAgain) {
  const ShareTarget primary = Remote(world_->host, world_->share, world_->user, world_->password);
  ASSERT_EQ(ops_->TestTarget('T', primary), 1);
  EXPECT_TRUE(world_->MountedNow(world_->host, world_->share, true)) << "kept for the connect";
  EXPECT_EQ(Mapping('T'), "") << "a test binds nothing";
  // Counted after the test, so its mount is already included. An equal count after the connect
  // shows that the kept mount was used.
  const int calls = world_->NetworkCalls();
  ASSERT_EQ(ops_->ConnectTarget('T', primary), 1);
  if (calls >= 0) {
    EXPECT_EQ(world_->NetworkCalls(), calls) << "no second mount";
  }
  EXPECT_EQ(Mapping('T'), RemoteName(world_->host, world_->share));
  EXPECT_EQ(ops_->DrivePresent('T'), 1);
  // The mount kept by the test now belongs to the letter's binding, so releasing the letter
  // unmounts it like any other.
  EXPECT_EQ(ops_->DisconnectNetwork('T'), 1);
  EXPECT_FALSE(world_->MountedNow(world_->host, world_->share, false));
}

// A kept mount that no connect uses is given up: when the letter tests something else, when
// another letter is connected to that share and released, and when the operations end.
TEST_P(DriveOpsTest, AKeptMountNoConnectUsesIsGivenUp) {
  const ShareTarget first = Remote(world_->host, world_->share, world_->user, world_->password);
  const ShareTarget second = Remote(world_->otherHost, world_->guestShare, "", "");
  ASSERT_EQ(ops_->TestTarget('U', first), 1);
  // One letter keeps one tested share at most: testing the second target gives up the mount kept
  // for the first.
  ASSERT_EQ(ops_->TestTarget('U', second), 1);
  EXPECT_FALSE(world_->MountedNow(world_->host, world_->share, false)) << "replaced, given up";
  EXPECT_TRUE(world_->MountedNow(world_->otherHost, world_->guestShare, true));
  // A letter bound to the kept share and released leaves it to the letter that keeps it.
  ASSERT_EQ(ops_->ConnectTarget('V', second), 1);
  ASSERT_EQ(ops_->DisconnectNetwork('V'), 1);
  EXPECT_TRUE(world_->MountedNow(world_->otherHost, world_->guestShare, true));
  // Ending the operations gives up what U still keeps. TearDown then finds ops_ null and has
  // nothing to do.
  ops_.reset();
  EXPECT_FALSE(world_->MountedNow(world_->otherHost, world_->guestShare, false));
}

// One login attempt: which share, which form of user name, which password, and the result
// TestShare must give for it. The worlds supply the actual names, so the same rows fit both.
struct CredentialCase {
  const char* name;
  bool guestShare;
  enum { kNone, kUser, kDomainUser } user;
  enum { kEmpty, kRight, kWrong } password;
  int expected;
};

class CredentialTest : public testing::TestWithParam<std::tuple<Kind, CredentialCase>> {};

TEST_P(CredentialTest, TestShareUsesTheCredentialsGiven) {
  Kind kind = std::get<0>(GetParam());
  const CredentialCase& c = std::get<1>(GetParam());
  std::unique_ptr<World> world;
  if (kind == Kind::kReal) {
    if (!RealWorld::Available()) GTEST_SKIP() << "no SMB rig (run through with-smb.sh)";
    world = std::make_unique<RealWorld>();
  } else {
    world = std::make_unique<FakeWorld>();
  }
  // Created after the world, so it is destroyed first and can still reach the world's mounts.
  CDriveOps ops(world->Env());
  // In the fake world this gives an empty name, alice or WG\alice; a wrong password becomes
  // not-secret.
  std::string user = c.user == CredentialCase::kNone   ? ""
                     : c.user == CredentialCase::kUser ? world->user
                                                       : world->domain + "\\" + world->user;
  std::string pw = c.password == CredentialCase::kEmpty   ? ""
                   : c.password == CredentialCase::kRight ? world->password
                                                          : "not-" + world->password;
  const std::string& share = c.guestShare ? world->guestShare : world->share;
  EXPECT_EQ(ops.TestShare(world->otherHost, share, user, pw), c.expected);
  EXPECT_FALSE(world->MountedNow(world->otherHost, share, false));
}

INSTANTIATE_TEST_SUITE_P(
    Both, CredentialTest,
    testing::Combine(
        testing::Values(Kind::kFake, Kind::kReal),
        testing::Values(CredentialCase{"user_right_password", false, CredentialCase::kUser,
                                       CredentialCase::kRight, 1},
                        CredentialCase{"domain_user_right_password", false,
                                       CredentialCase::kDomainUser, CredentialCase::kRight, 1},
                        CredentialCase{"wrong_password", false, CredentialCase::kUser,
                                       CredentialCase::kWrong, 0},
                        // A user name with an empty password is tried as that user, not as a guest.
                        CredentialCase{"user_empty_password", false, CredentialCase::kUser,
                                       CredentialCase::kEmpty, 0},
                        CredentialCase{"anonymous_on_private_share", false, CredentialCase::kNone,
                                       CredentialCase::kEmpty, 0},
                        CredentialCase{"anonymous_on_guest_share", true, CredentialCase::kNone,
                                       CredentialCase::kEmpty, 1},
                        // Without a user name the password is not used at all.
                        CredentialCase{"password_without_user_on_guest_share", true,
                                       CredentialCase::kNone, CredentialCase::kWrong, 1})),
    [](const auto& row) {
      // Google Test wants unique names of letters, digits and underscores. The prefix keeps the
      // two worlds apart, as in Fake_wrong_password and Real_wrong_password.
      return std::string(std::get<0>(row.param) == Kind::kFake ? "Fake_" : "Real_") +
             std::get<1>(row.param).name;
    });

// The reason a target test gives is the drive layer's own: the probe's result, GIO's error for
// the mount, the folder's stat.
struct ReasonCase {
  // A situation to set up and the reason CheckShare or CheckFolder must give for it. kNone as the
  // reason means that the check succeeds.
  const char* name;
  enum {
    kRightLogin,
    kWrongPassword,
    kMissingShare,
    kDroppedHost,
    kStoppedServer,
    kExistingFolder,
    kMissingFolder,
    kBelowMissing
  } what;
  TargetCheck::Reason reason;
};

class ReasonTest : public testing::TestWithParam<std::tuple<Kind, ReasonCase>> {};

TEST_P(ReasonTest, ATargetTestSaysWhyItFailed) {
  const Kind kind = std::get<0>(GetParam());
  const ReasonCase& c = std::get<1>(GetParam());
  std::unique_ptr<World> world;
  if (kind == Kind::kReal) {
    if (!RealWorld::Available()) GTEST_SKIP() << "no SMB rig (run through with-smb.sh)";
    world = std::make_unique<RealWorld>();
  } else {
    world = std::make_unique<FakeWorld>();
  }
  CDriveOps ops(world->Env());
  const std::string& host = world->otherHost;
  TargetCheck check;
  switch (c.what) {
    case ReasonCase::kRightLogin:
      check = ops.CheckShare(host, world->share, world->user, world->password);
      break;
    case ReasonCase::kWrongPassword:
      check = ops.CheckShare(host, world->share, world->user, "not-" + world->password);
      break;
    case ReasonCase::kMissingShare:
      check = ops.CheckShare(host, "nosuchshare", world->user, world->password);
      break;
    case ReasonCase::kDroppedHost:
      // The host is brought back right after the check and before the expectations, so a failing
      // one can't leave it down. In the real world this also waits until the host can be mounted
      // again.
      world->SetHostUp(host, false);
      check = ops.CheckShare(host, world->share, world->user, world->password);
      world->SetHostUp(host, true);
      break;
    case ReasonCase::kStoppedServer:
      world->SetServerRunning(host, false);
      check = ops.CheckShare(host, world->share, world->user, world->password);
      world->SetServerRunning(host, true);
      break;
    case ReasonCase::kExistingFolder:
      check = ops.CheckFolder(world->MakeFolder("mirror"));
      break;
    case ReasonCase::kMissingFolder:
      check = ops.CheckFolder(world->MissingFolder());
      break;
    case ReasonCase::kBelowMissing:
      // Climbs out of an existing folder into a missing one, so both the last name and its parent
      // are absent. The reason must still be that the folder was not found.
      check = ops.CheckFolder(world->MakeFolder("mirror") + "/../missing/below");
      break;
  }
  // Ties the two results together: ok is 1 exactly when there is no reason.
  EXPECT_EQ(check.ok, c.reason == TargetCheck::Reason::kNone ? 1 : 0) << check.message;
  EXPECT_EQ(check.reason, c.reason) << check.message;
  EXPECT_FALSE(world->MountedNow(host, world->share, false));
}

INSTANTIATE_TEST_SUITE_P(
    Both, ReasonTest,
    testing::Combine(
        testing::Values(Kind::kFake, Kind::kReal),
        testing::Values(
            ReasonCase{"right_login", ReasonCase::kRightLogin, TargetCheck::Reason::kNone},
            ReasonCase{"wrong_password", ReasonCase::kWrongPassword,
                       TargetCheck::Reason::kLoginRefused},
            ReasonCase{"missing_share", ReasonCase::kMissingShare,
                       TargetCheck::Reason::kShareNotFound},
            ReasonCase{"dropped_host", ReasonCase::kDroppedHost, TargetCheck::Reason::kHostDown},
            // The host answers the probe, but no SMB server runs on it.
            ReasonCase{"stopped_server", ReasonCase::kStoppedServer,
                       TargetCheck::Reason::kHostDown},
            ReasonCase{"existing_folder", ReasonCase::kExistingFolder, TargetCheck::Reason::kNone},
            ReasonCase{"missing_folder", ReasonCase::kMissingFolder,
                       TargetCheck::Reason::kFolderNotFound},
            ReasonCase{"path_below_a_missing_folder", ReasonCase::kBelowMissing,
                       TargetCheck::Reason::kFolderNotFound})),
    [](const auto& row) {
      return std::string(std::get<0>(row.param) == Kind::kFake ? "Fake_" : "Real_") +
             std::get<1>(row.param).name;
    });

TEST_P(DriveOpsTest, AHostThatDropsPacketsFailsWithinTheBounds) {
  // P is bound while the host still answers. The rest of the case shows what an existing binding
  // does once the host drops its packets, next to a new connect on Q.
  ASSERT_EQ(ConnectPrimary('P'), 1);
  world_->SetHostUp(world_->host, false);

  int calls = world_->NetworkCalls();
  auto t = Clock::now();
  EXPECT_EQ(ConnectPrimary('Q'), 0);
  double connect = SecondsSince(t);
  EXPECT_LT(connect, 1.8) << "the probe decides, no mount is tried";
  if (calls >= 0) {
    EXPECT_EQ(world_->NetworkCalls(), calls);
  }
  EXPECT_EQ(ops_->TestShare(world_->host, world_->share, world_->user, world_->password), 0);
  EXPECT_EQ(Mapping('Q'), "");

  t = Clock::now();
  EXPECT_EQ(ops_->DrivePresent('P'), 0);
  // The bound is counted in milliseconds and divided into seconds, with one more second as room
  // for a slow machine.
  EXPECT_LT(SecondsSince(t), platform::kServerCallBound.count() / 1000.0 + 1.0);
  t = Clock::now();
  EXPECT_EQ(ops_->DrivePresent('P'), 0) << "a stuck listing keeps the drive unlistable";
  // An arbitrary starting value that shows whether a failed FreeSpace writes to its output.
  uint32_t total = 77;
  EXPECT_EQ(ops_->FreeSpace('P', &total), 0u);
  EXPECT_EQ(total, 77u);
  // The time covers both calls above. Together they stay within a single bound, so the second does
  // not wait a full bound of its own after the first.
  EXPECT_LT(SecondsSince(t), platform::kServerCallBound.count() / 1000.0 + 1.0);
  EXPECT_EQ(Mapping('P'), RemoteName(world_->host, world_->share)) << "still bound";
  EXPECT_EQ(ops_->DriveType('P'), 4) << "answered without asking the server";

  t = Clock::now();
  // Releasing works without the server: the letter is free within the bound even though the host
  // can't answer.
  EXPECT_EQ(ops_->DisconnectNetwork('P'), 1);
  EXPECT_LT(SecondsSince(t), platform::kServerCallBound.count() / 1000.0 + 1.0);
  EXPECT_EQ(Mapping('P'), "");
  // Left to the destructor, the host would merely be switched on. This call also waits until it
  // can be mounted again.
  world_->SetHostUp(world_->host, true);
}

TEST_P(DriveOpsTest, AStoppedServerComesBackWithoutRebinding) {
  // The other host: a listing stuck on the dropped host may hold its mount for a while.
  const std::string& h = world_->otherHost;
  ASSERT_EQ(ops_->ConnectShare('R', h, world_->share, world_->user, world_->password), 1);
  world_->SetServerRunning(h, false);
  // For a second after a drive was last looked at (here: the connect's check), the kernel has
  // the root's attributes without asking the server; the check after that asks it.
  if (IsReal()) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  auto t = Clock::now();
  EXPECT_EQ(ops_->DrivePresent('R'), 0);
  EXPECT_LT(SecondsSince(t), platform::kServerCallBound.count() / 1000.0 + 1.0);
  EXPECT_EQ(ops_->ConnectShare('S', h, world_->guestShare, "", ""), 0)
      << "the host answers, its server does not";
  EXPECT_EQ(Mapping('S'), "");

  world_->SetServerRunning(h, true);
  // The server needs time to come back, so R is polled for up to 15 s. It is not connected again
  // in between: its success shows that the old binding recovers by itself.
  int present = 0;
  for (t = Clock::now(); !present && SecondsSince(t) < 15;) {
    present = ops_->DrivePresent('R');
    if (!present) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(present, 1);
  EXPECT_EQ(Mapping('R'), RemoteName(h, world_->share));
}

TEST_P(DriveOpsTest, PathExistsFindsFoldersFilesAndListings) {
  // The rows ask for the folder itself and for its listing pattern, with either kind of slash. A
  // pattern counts as present when its folder exists, so the one below the missing folder gives 0,
  // as does an empty path.
  std::string folder = world_->MakeFolder("search");
  const struct {
    std::string path;
    int expected;
  } rows[] = {
      {folder, 1},
      {folder + "/*.*", 1},
      {folder + "\\*.*", 1},
      {world_->MissingFolder(), 0},
      {world_->MissingFolder() + "/*.*", 0},
      {"", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(ops_->PathExists(row.path), row.expected) << row.path;
}

INSTANTIATE_TEST_SUITE_P(Both, DriveOpsTest, testing::Values(Kind::kFake, Kind::kReal),
                         [](const auto& row) {
                           return row.param == Kind::kFake ? "Fake" : "Real";
                         });

// --- the fake alone: situations the real rig can't make cheaply ---

TEST(FakeDriveOps, FreeSpaceDropsTheFractionAndGivesTheTotal) {
  FakeDriveEnv fake;
  // 5,767,168 free bytes are 5.5 megabytes of 1,048,576 bytes and must come out as 5. The total is
  // one byte above 10 megabytes and must come out as 10, so both values are rounded down.
  fake.AddShare("nas", "s", "", "", 5767168, (10ull << 20) + 1);
  fake.AddFolder("/big", 5ull << 40, 6ull << 40);
  CDriveOps ops(fake.Env());
  ASSERT_EQ(ops.ConnectShare('F', "nas", "s", "", ""), 1);
  uint32_t total = 0;
  EXPECT_EQ(ops.FreeSpace('F', &total), 5u);
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(ops.FreeSpace('F'), 5u) << "the total is optional";
  // 5 TiB in megabytes needs 23 bits: no truncation below 4 PiB.
  ASSERT_EQ(ops.SubstituteFolder('G', "/big", 1), 1);
  // 5 TiB is 5 << 40 bytes; divided by 1 << 20 bytes per megabyte this leaves 5 << 20, or
  // 5,242,880.
  EXPECT_EQ(ops.FreeSpace('G', &total), 5u << 20);
  EXPECT_EQ(total, 6u << 20);
  total = 99;
  EXPECT_EQ(ops.FreeSpace('H', &total), 0u);
  EXPECT_EQ(total, 99u) << "left untouched on failure";
}

TEST(FakeDriveOps, AVanishedMountStaysBoundButIsNotListable) {
  FakeDriveEnv fake;
  fake.AddShare("nas", "s", "u", "p");
  CDriveOps ops(fake.Env());
  ASSERT_EQ(ops.ConnectShare('F', "nas", "s", "u", "p"), 1);
  fake.VanishMounts();
  std::string text;
  // The binding is still reported after the mount has gone, so the answer can't depend on the
  // share being mounted.
  EXPECT_EQ(ops.QueryMapping('F', text), 1);
  EXPECT_EQ(text, "\\\\nas\\s");
  EXPECT_EQ(ops.DrivePresent('F'), 0);
  // The letter can be released although there is no mount left, and that release is what lets the
  // connect below start afresh.
  EXPECT_EQ(ops.DisconnectNetwork('F'), 1);
  EXPECT_EQ(ops.ConnectShare('F', "nas", "s", "u", "p"), 1) << "a fresh mount binds again";
}

// ThreadMode 0: each drive has its own drive operations, so only the process's mount record keeps
// one letter's release (check whether another letter uses the share, then unmount) and another
// letter's bind (mount, then link) from interleaving.
TEST(FakeDriveOps, TwoLettersOnOneShareNeverUnmountItUnderEachOther) {
  FakeDriveEnv fake;
  fake.AddShare("nas", "s", "", "");
  // Two separate objects over one fake world, so no lock inside a single CDriveOps could order
  // their work.
  CDriveOps forF(fake.Env()), forG(fake.Env());
  ASSERT_EQ(forF.ConnectShare('F', "nas", "s", "", ""), 1);
  fake.HoldCalls("nas", FakeDriveEnv::kUnmount);
  // F's release found no other letter on the share and is inside its unmount.
  std::thread releaseF([&] { EXPECT_EQ(forF.DisconnectNetwork('F'), 1); });
  // G must not start before F's release is inside its unmount. Otherwise G could bind first, F
  // would find the share in use and skip the unmount, and the case would test nothing.
  ASSERT_TRUE(fake.WaitForHeldCalls(1));
  // A plain int is enough: the thread writes it, and it is read after join, which orders the two.
  int boundG = -1;
  std::thread bindG([&] { boundG = forG.ConnectShare('G', "nas", "s", "", ""); });
  // Room for G's bind to slip in between, as it would without the record: with it, G waits for
  // the share's turn and mounts afresh after the unmount.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  fake.ReleaseCalls("nas");
  releaseF.join();
  bindG.join();
  EXPECT_EQ(boundG, 1);
  // A bind that slipped in during the held unmount would return 1 and then lose its share. The
  // result alone is therefore not enough: the mount and G's listing are checked too.
  EXPECT_TRUE(fake.IsMounted("nas", "s"));
  EXPECT_EQ(forG.DrivePresent('G'), 1);
}

TEST(FakeDriveOps, DriveTypeAsksNoServerAndWaitsForNoOperation) {
  FakeDriveEnv fake;
  fake.AddShare("nas", "s", "", "");
  CDriveOps ops(fake.Env());
  ASSERT_EQ(ops.ConnectShare('F', "nas", "s", "", ""), 1);
  fake.AddLink('G', FakeDriveEnv::MountPath("nas", "s") + "/projects");
  fake.HoldCalls("nas");
  // Another operation of the same object waits in the server's call meanwhile.
  std::thread stuck([&] { ops.DrivePresent('F'); });
  ASSERT_TRUE(fake.WaitForHeldCalls(1));
  // The held call is released further down. If DriveType waited for the server or for the
  // operation in the other thread, this line would not return.
  EXPECT_EQ(ops.DriveType('F'), 4);
  EXPECT_EQ(ops.DriveType('G'), 4) << "a folder inside a share's mount is remote too";
  EXPECT_EQ(ops.DriveType('H'), 1);
  fake.ReleaseCalls("nas");
  stuck.join();
}

// What DrivePresent does with a share that answers, fails or keeps it waiting.
struct LivenessCase {
  const char* name;
  bool callsHang;    // calls through the share's mount never answer
  bool hostAnswers;  // the probe gets an echo
  bool serverRuns;   // the SMB server answers (a stopped one fails calls at once)
  int present;       // DrivePresent's result
  int probes;        // probes it made
  int earlyGiveUps;  // calls given up after the probe found no host
  int boundWaits;    // calls waited for up to the bound
};

class LivenessTest : public testing::TestWithParam<LivenessCase> {};

// A call that is answered or fails at once needs no probe. One that hangs causes a single probe: a
// silent host ends the wait early (1 probe, 1 early give-up, 0 bound waits), while a host that
// answers is waited for up to the bound (1, 0, 1).
TEST_P(LivenessTest, ASlowShareHasItsHostProbedAndOnlyALiveHostIsWaitedFor) {
  const LivenessCase& c = GetParam();
  FakeDriveEnv fake;
  fake.AddShare("nas", "s", "", "");
  CDriveOps ops(fake.Env());
  ASSERT_EQ(ops.ConnectShare('F', "nas", "s", "", ""), 1);
  // Taken after the connect, so that probes and listings made while binding are not counted as
  // DrivePresent's.
  const int probes = fake.ProbeCount(), lists = fake.ListCalls();
  fake.SetCallsHang("nas", c.callsHang);
  fake.SetHostUp("nas", c.hostAnswers);
  fake.SetServerRunning("nas", c.serverRuns);
  EXPECT_EQ(ops.DrivePresent('F'), c.present);
  EXPECT_EQ(fake.ProbeCount() - probes, c.probes);
  EXPECT_EQ(fake.EarlyGiveUps(), c.earlyGiveUps);
  EXPECT_EQ(fake.BoundWaits(), c.boundWaits);
  EXPECT_EQ(fake.ListCalls(), lists) << "the check reads nothing from the root";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LivenessTest,
    testing::Values(LivenessCase{"answers", false, true, true, 1, 0, 0, 0},
                    LivenessCase{"server_stopped_fails_at_once", false, true, false, 0, 0, 0, 0},
                    LivenessCase{"host_dropped_is_lost_after_the_probe", true, false, true, 0, 1, 1,
                                 0},
                    LivenessCase{"smb_dropped_host_answers_ping_waits_to_the_bound", true, true,
                                 true, 0, 1, 0, 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FakeDriveOps, AFolderBindingIsCheckedWithoutAnyProbe) {
  FakeDriveEnv fake;
  fake.AddFolder("/fake/home/copy");
  CDriveOps ops(fake.Env());
  ASSERT_EQ(ops.SubstituteFolder('G', "/fake/home/copy", 1), 1);
  EXPECT_EQ(ops.DrivePresent('G'), 1);
  fake.RemoveFolder("/fake/home/copy");
  EXPECT_EQ(ops.DrivePresent('G'), 0);
  // Counted from the start of the case, so neither the bind, nor the successful check, nor the one
  // on the removed folder asked for a probe.
  EXPECT_EQ(fake.ProbeCount(), 0);
}

// --- the real layer's parts ---

TEST(RealDriveOps, FreeSpaceOfATmpfsDropsTheFraction) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  char tmpl[] = "/tmp/orbelin-space.XXXXXX";
  std::string base = mkdtemp(tmpl);
  std::string disk = base + "/disk";
  fs::create_directories(disk);
  // 5,632 KiB = 5,767,168 bytes: 5.5 megabytes, all free.
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=5632k"), 0) << std::strerror(errno);
  {
    // The inner block ends the operations before the tmpfs is unmounted and its folder removed.
    CDriveOps ops(platform::MakeSystemDriveEnv(base + "/Drives"));
    ASSERT_EQ(ops.SubstituteFolder('T', disk, 1), 1);
    uint32_t total = 0;
    EXPECT_EQ(ops.FreeSpace('T', &total), 5u);
    EXPECT_EQ(total, 5u);
  }
  umount(disk.c_str());
  fs::remove_all(base);
}

TEST(RealDriveOps, TheDriveFolderIsMadePrivateAndTheUsersEntriesStay) {
  char tmpl[] = "/tmp/orbelin-folder.XXXXXX";
  std::string base = mkdtemp(tmpl);
  // Neither folder of this path exists yet. Read must take that as an empty letter, and CreateLink
  // must make both levels.
  std::string root = base + "/a/Drives";
  platform::DriveFolder folder(root);
  EXPECT_EQ(folder.Read('F', nullptr), platform::EntryKind::kNone);
  ASSERT_TRUE(folder.CreateLink('F', base));
  struct stat st;
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0700 gives access to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second link for the letter is refused and not swapped in; the target read below is still the
  // first one.
  EXPECT_FALSE(folder.CreateLink('F', "/elsewhere")) << "one binding per letter";
  std::string target;
  EXPECT_EQ(folder.Read('F', &target), platform::EntryKind::kLink);
  EXPECT_EQ(target, base);

  std::ofstream(root + "/G") << "user file";
  EXPECT_EQ(folder.Read('G', nullptr), platform::EntryKind::kOwn);
  // A plain file at a letter's place counts as the user's own, just like a folder, so RemoveLink
  // must leave it alone.
  EXPECT_FALSE(folder.RemoveLink('G', nullptr));
  EXPECT_TRUE(fs::exists(root + "/G"));
  EXPECT_EQ(folder.EntryPath('a'), "") << "letters are upper case";
  EXPECT_EQ(folder.EntryPath(0), "");
  EXPECT_FALSE(folder.CreateLink(0, base));

  // Many threads, one letter: exactly one wins.
  std::atomic<int> wins{0};
  // Creating the link must itself decide the winner. A look at the letter followed by a separate
  // create would let several of the eight threads believe they had bound it.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { wins += folder.CreateLink('H', base) ? 1 : 0; });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wins.load(), 1);
  fs::remove_all(base);
}

// Counts the entries of a folder without the names that start with a dot, or gives -1 if it can't
// be opened. Reading /proc/self/fd opens one descriptor that is itself listed: with 10 open
// before, 11 are seen and 10 returned.
int CountEntries(const char* folder) {
  int n = 0;
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n - (std::string(folder) == "/proc/self/fd" ? 1 : 0);  // the listing's own
}

// Every mount and unmount starts and ends one of GVfs's share daemons and the peer connection to
// it; calls given up on a dropping host end late. Nothing of any of them stays with the caller.
TEST(RealDriveOps, MountsAndUnmountsInTimeOrGivenUpLeaveNoDescriptorsOrThreads) {
  if (!RealWorld::Available()) GTEST_SKIP() << "no SMB rig (run through with-smb.sh)";
  RealWorld world;
  CDriveOps ops(world.Env());
  auto mounts = world.Env().mounts;
  // One full use of the share: two letters bound, both released with the unmount at the second,
  // then a test that mounts and unmounts by itself. It ends as it began, so it can be repeated.
  const auto round = [&] {
    ASSERT_EQ(ops.ConnectShare('F', world.host, world.guestShare, "", ""), 1);
    ASSERT_EQ(ops.ConnectShare('G', world.host, world.guestShare, "", ""), 1);
    EXPECT_EQ(ops.DisconnectNetwork('F'), 1);
    EXPECT_EQ(ops.DisconnectNetwork('G'), 1);  // the last letter: unmounted
    EXPECT_EQ(ops.TestShare(world.host, world.guestShare, "", ""), 1);
  };
  // A first round before counting, so that what the libraries set up once and keep is part of the
  // starting numbers.
  round();
  // One connection to the share daemon of the moment may be open or closing: two descriptors;
  // the threads GLib's own pool keeps come and go by a few.
  constexpr int kFdMargin = 2, kThreadMargin = 4;
  const int fds = CountEntries("/proc/self/fd"), threads = CountEntries("/proc/self/task");
  // Six rounds against a margin of two: a single descriptor lost per round would add 6 and be
  // noticed.
  for (int i = 0; i < 6; ++i) round();
  EXPECT_LE(CountEntries("/proc/self/fd"), fds + kFdMargin) << "after 6 rounds in time";

  world.SetHostUp(world.host, false);
  // The text under which the mount's bounded call is registered, needed to ask IsStuck about it.
  const std::string key = platform::GvfsMounts::UriOf(world.host, world.share);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(mounts->Mount(world.host, world.share, world.user, world.password, nullptr));
    const auto t = Clock::now();
    // The next Mount must start a call of its own. While the earlier one is stuck under the same
    // key it would be refused at once, and the loop would test one given-up mount, not three.
    while (platform::IsStuck(key) && SecondsSince(t) < 60)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(platform::IsStuck(key)) << "the given-up mount never ended";
  }
  world.SetHostUp(world.host, true);
  round();
  EXPECT_LE(CountEntries("/proc/self/fd"), fds + kFdMargin) << "after mounts given up";
  EXPECT_LE(CountEntries("/proc/self/task"), threads + kThreadMargin);
}

TEST(BoundedCall, GivesUpAndKeepsOneStuckCallPerKey) {
  // Shared and captured by value: the stuck call goes on after RunBounded has returned, so it must
  // not refer to the test's local variables.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto stuck = [release, runs] {
    ++*runs;
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  };
  std::atomic<int> gaveUp{0};
  auto t = Clock::now();
  EXPECT_FALSE(platform::RunBounded(
      "k", stuck, [&] { ++gaveUp; }, std::chrono::milliseconds(100)));
  // Slightly below the 100 ms bound to allow for timer rounding, yet enough to show that the call
  // was really waited for.
  EXPECT_GE(SecondsSince(t), 0.09);
  EXPECT_LT(SecondsSince(t), 1.0);
  EXPECT_EQ(gaveUp.load(), 1);
  EXPECT_TRUE(platform::IsStuck("k"));

  t = Clock::now();
  EXPECT_FALSE(platform::RunBounded("k", stuck, {}, std::chrono::milliseconds(100)));
  EXPECT_LT(SecondsSince(t), 0.05) << "no wait and no new thread while one is stuck";
  EXPECT_EQ(runs->load(), 1);
  // Being stuck belongs to the key: a call under another key runs and returns its own result
  // meanwhile.
  EXPECT_TRUE(platform::RunBounded("other", [] { return true; }));

  *release = true;
  for (t = Clock::now(); platform::IsStuck("k") && SecondsSince(t) < 2;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(platform::IsStuck("k"));
  EXPECT_TRUE(platform::RunBounded("k", [] { return true; }));
  // A call that ends in time passes on its own result, so false can mean either a call given up or
  // one that answered false.
  EXPECT_FALSE(platform::RunBounded("k", [] { return false; }));
}

// The rows cover extra fields before and after the wanted ones, a trailing slash and an escaped
// space. A name without a share, one of another kind, a path lacking the fields and an empty path
// are refused.
TEST(SmbMountName, SplitsHostAndShare) {
  const struct {
    std::string path;
    bool ok;
    std::string host, share;
  } rows[] = {
      {"/run/user/1/gvfs/smb-share:server=127.0.0.10,share=private", true, "127.0.0.10", "private"},
      {"/r/gvfs/smb-share:domain=WG,server=nas,share=data,user=bob/", true, "nas", "data"},
      {"/r/gvfs/smb-share:server=nas,share=my%20files", true, "nas", "my files"},
      {"/r/gvfs/smb-share:server=nas", false, "", ""},
      {"/r/gvfs/sftp:host=nas", false, "", ""},
      {"/home/user/smb-share", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& row : rows) {
    // Placeholders that differ from the expected names, so a parser that reports success without
    // writing its outputs fails. After a refusal the outputs are not checked.
    std::string host = "-", share = "-";
    EXPECT_EQ(platform::ParseSmbMountName(row.path, &host, &share), row.ok) << row.path;
    if (row.ok) {
      EXPECT_EQ(host, row.host) << row.path;
      EXPECT_EQ(share, row.share) << row.path;
    }
  }
}

}  // namespace
