// The share list with the real keyring of with-keyring.sh, locked when the program starts and
// unlocked later (through gnome-keyring's control socket, as a desktop's log-in does), on the
// fake drive world and the virtual clock: the stored passwords are read once it opens, the
// drives bind with them, and what the user typed in between is kept and stored.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "EngineFixture.h"
#include "KeyringEnv.h"
#include "core/ShareList.h"
#include "platform/Notice.h"

namespace {

using namespace enginetest;
using platform::SecretTarget;

// The real keyring, and a count of the unlock requests made of it.
class CountingStore : public platform::ICredentialStore {
 public:
  platform::KeyringState State() override { return keyring_.State(); }
  bool Store(const platform::SecretKey& key, const std::string& password) override {
    return keyring_.Store(key, password);
  }
  std::optional<std::string> Lookup(const platform::SecretKey& key, bool* answered) override {
    return keyring_.Lookup(key, answered);
  }
  bool Remove(const platform::SecretKey& key) override { return keyring_.Remove(key); }
  bool RemoveAllExcept(const std::string& folder, const std::vector<int>& ids) override {
    return keyring_.RemoveAllExcept(folder, ids);
  }
  bool RequestUnlock() override {
    // Counted before it is passed on, so a request the keyring turns down counts as well.
    unlockRequests.fetch_add(1);
    return keyring_.RequestUnlock();
  }
  // Atomic so that a request made from one of the list's threads and the test's own read do not
  // clash.
  std::atomic<int> unlockRequests{0};

 private:
  platform::SecretServiceStore keyring_;
};

// Gives the list a data folder, two hosts whose shares need passwords, and the real keyring. The
// list borrows the world, the clock, the log and the store by pointer, so it has to go before they
// do.
class ShareListKeyringTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test locks the keyring, so it must not run on one that others use. A skip leaves SetUp
    // here, but TearDown still runs, then with no list and no hosts.
    if (!testenv::MayLockKeyring()) GTEST_SKIP() << "needs a keyring of its own";
    platform::ForgetNoticesForTests();
    // The folder is part of each key. It has to be spelled as the list spells it, or test and list
    // would look at different entries.
    folder_ = std::filesystem::weakly_canonical(dir_.path()).string();
    store_.RemoveAllExcept(folder_, {});
    world_.AddHost(kHostA);
    world_.AddShare(kHostA, "secure", "alice", "alice-pw");
    world_.AddHost(kHostB);
    // Host B takes "bob-new" while the test puts "bob-old" into the keyring, so G can bind with
    // the typed password but not with the stored one.
    world_.AddShare(kHostB, "docs", "bob", "bob-new");
  }
  void TearDown() override {
    // Monitors wait on the virtual clock. It must run free before the list is destroyed, or their
    // threads would wait for time that nobody advances.
    clock_.RunFree();
    list_.reset();
    // A test that stopped half-way leaves the keyring locked, and the clean-up below needs it
    // open. An unknown lock state is taken as not locked.
    if (testenv::KeyringLocked().value_or(false)) testenv::UnlockKeyring();
    store_.RemoveAllExcept(folder_, {});
  }
  platform::SecretKey K(int id, SecretTarget target) const { return {folder_, id, target}; }
  static ShareRecord Secured(int id, int letter, const char* host, const char* share,
                             const char* user) {
    ShareRecord r = MakeRecord(id, letter);
    // Without a failover the drive is either on its primary, which needs the password, or not
    // bound at all.
    r.failoverEnabled = 0;
    fixedtext::Set(r.primary.host, host);
    fixedtext::Set(r.primary.directory, share);
    fixedtext::Set(r.primary.userName, user);
    return r;
  }
  bool Bound(int letter, const char* host, const char* share) {
    std::string target;
    // With no entry for the letter, target stays empty and the comparison gives false.
    world_.EntryOf(letter, &target);
    return target == FakeDriveEnv::MountPath(host, share);
  }

  testdata::TempDir dir_;
  std::string folder_;
  FakeDriveEnv world_;
  FakeClock clock_;
  RecordingLog sink_;
  CountingStore store_;
  std::unique_ptr<CShareList> list_;
};

// Runs one list through three stages: locked with both passwords unread, locked with one password
// typed, and unlocked. The last checks show that the late read fills in share 1 and leaves the
// newer password of share 2 alone.
TEST_F(ShareListKeyringTest, LockedAtStartThenUnlockedBindsWithTheStoredPasswords) {
  ASSERT_TRUE(store_.Store(K(1, SecretTarget::kPrimary), "alice-pw"));
  ASSERT_TRUE(store_.Store(K(2, SecretTarget::kPrimary), "bob-old"));
  const ShareRecord f = Secured(1, 'F', kHostA, "secure", "alice");
  const ShareRecord g = Secured(2, 'G', kHostB, "docs", "bob");
  std::string bytes;
  // The share file is the plain records one after the other, with no header.
  for (const ShareRecord* r : {&f, &g}) bytes.append(reinterpret_cast<const char*>(r), sizeof *r);
  ASSERT_TRUE(testdata::WriteAll(dir_ / "share.dat", bytes));
  // Locked before Load, so the list meets a closed keyring from its first read on.
  ASSERT_TRUE(testenv::LockKeyring());

  ShareListParts parts;
  parts.systemLog = &sink_;
  parts.store = &store_;
  parts.hooks.clock = &clock_;
  list_ = std::make_unique<CShareList>(world_.Env(), parts);
  list_->SetThreadMode(1);
  list_->SetMayAskToUnlock(true);  // the tray program
  ASSERT_TRUE(list_->Load(dir_.path()));
  // A monitor starts after its identifier times 333 ms: share 1 at 333 ms, share 2 at 666 ms. The
  // second argument is the number of monitors.
  ASSERT_TRUE(clock_.Advance(2 * 333, 2));
  EXPECT_FALSE(Bound('F', kHostA, "secure")) << "bound without its password";
  EXPECT_TRUE(list_->PasswordsWait());
  int said = 0;
  // SetUp forgot earlier notices, so the ones counted here come from this list.
  for (const platform::SaidNotice& n : platform::SaidNotices()) {
    said += n.kind == platform::Notice::kKeyringLocked ? 1 : 0;
  }
  EXPECT_EQ(said, 1) << "that passwords wait was not said, or said more than once";

  // Meanwhile the user opens share 1 and stores it as it was (its password shown empty), and
  // gives share 2 a new password.
  ShareRecord one{};
  ASSERT_EQ(list_->GetShare(1, &one), 1);
  EXPECT_EQ(fixedtext::Get(one.primary.password), "");
  // The empty password of an unread share must not be taken as a wish to erase it. The lookup of
  // "alice-pw" at the end proves that.
  ASSERT_EQ(list_->StoreShare(one), 1);
  ASSERT_TRUE(list_->Save());
  ShareRecord two{};
  ASSERT_EQ(list_->GetShare(2, &two), 1);
  fixedtext::Set(two.primary.password, "bob-new");
  ASSERT_EQ(list_->StoreShare(two), 1);
  ASSERT_TRUE(list_->Save());
  // One monitor interval of 4 s, so both shares make another pass.
  ASSERT_TRUE(clock_.Advance(4000, 2));
  EXPECT_TRUE(Bound('G', kHostB, "docs")) << "the typed password was not used";
  EXPECT_FALSE(Bound('F', kHostA, "secure"));
  // Still locked, so G was bound with the password held in memory.
  EXPECT_EQ(testenv::KeyringLocked(), true);

  ASSERT_TRUE(testenv::UnlockKeyring());
  bool bound = false;
  // The unlock reaches the list in real time, while the drives are retried in virtual time. Each
  // turn therefore runs one interval and then sleeps 100 ms, for about 20 s at the longest.
  for (int i = 0; i < 200 && !bound; ++i) {
    ASSERT_TRUE(clock_.Advance(4000, 2));
    bound = Bound('F', kHostA, "secure");
    if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(bound) << "the stored password was never read once the keyring opened";
  // Share 1 can be bound before everything that waited is written, so this gives the rest up to 10
  // s more.
  for (int i = 0; i < 200 && list_->PasswordsWait(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(list_->PasswordsWait());
  // Asked of the keyring itself, not of the list: the typed password has replaced "bob-old" there.
  EXPECT_EQ(testenv::ToolLookup(2, "primary", folder_), "bob-new") << "the typed password was lost";
  EXPECT_EQ(testenv::ToolLookup(1, "primary", folder_), "alice-pw")
      << "an unread password was lost";
  ShareRecord shown{};
  ASSERT_EQ(list_->GetShare(1, &shown), 1);
  EXPECT_EQ(fixedtext::Get(shown.primary.password), "alice-pw");
  // Two passwords waited and the list was saved twice, yet the user is asked to unlock once.
  EXPECT_EQ(store_.unlockRequests.load(), 1);
}

}  // namespace
