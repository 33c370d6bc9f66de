#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "KeyringEnv.h"
#include "PromptWatcher.h"
#include "platform/CredentialStore.h"
#include "platform/Notice.h"

namespace {

using platform::ICredentialStore;
using platform::SecretTarget;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The data folder most cases store under; a second one for the cases that need two.
const std::string kFolder = "/home/u/.local/share/orbelin";
const std::string kOtherFolder = "/srv/start folder";

platform::SecretKey K(int id, SecretTarget target, const std::string& folder = kFolder) {
  return {folder, id, target};
}

// What every store must do; run over the in-memory store and the real keyring.
struct StoreCase {
  const char* name;
  std::function<std::unique_ptr<ICredentialStore>()> make;
  bool needsKeyring;
};

class CredentialStoreContract : public testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    if (GetParam().needsKeyring) ORBELIN_REQUIRE_KEYRING();
    store_ = GetParam().make();
    // Each case starts from an empty store: the keyring outlives a single test.
    store_->RemoveAllExcept(kFolder, {});
  }
  std::unique_ptr<ICredentialStore> store_;
};

TEST_P(CredentialStoreContract, KeepsOnePasswordPerShareAndTarget) {
  ICredentialStore& s = *store_;
  EXPECT_TRUE(s.Available());
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary)), std::nullopt);
  ASSERT_TRUE(s.Store(K(3, SecretTarget::kPrimary), "first"));
  ASSERT_TRUE(s.Store(K(3, SecretTarget::kPrimary), "second"));  // replaces
  ASSERT_TRUE(s.Store(K(3, SecretTarget::kFailover), "other"));
  // "3" must not match "30", nor one target the other.
  ASSERT_TRUE(s.Store(K(30, SecretTarget::kPrimary), "thirty"));
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary)), "second");
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kFailover)), "other");
  EXPECT_EQ(s.Lookup(K(30, SecretTarget::kPrimary)), "thirty");
  EXPECT_EQ(s.Lookup(K(30, SecretTarget::kFailover)), std::nullopt);

  EXPECT_TRUE(s.Remove(K(3, SecretTarget::kPrimary)));
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary)), std::nullopt);
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kFailover)), "other");
  EXPECT_TRUE(s.Remove(K(3, SecretTarget::kPrimary)));  // nothing left to remove is fine
  bool answered = false;
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary), &answered), std::nullopt);
  EXPECT_TRUE(answered) << "an open store that has none says so";
}

TEST_P(CredentialStoreContract, EachDataFolderKeepsItsOwnPasswords) {
  ICredentialStore& s = *store_;
  s.RemoveAllExcept(kOtherFolder, {});
  ASSERT_TRUE(s.Store(K(3, SecretTarget::kPrimary), "home"));
  ASSERT_TRUE(s.Store(K(3, SecretTarget::kPrimary, kOtherFolder), "start-folder"));
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary)), "home");
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary, kOtherFolder)), "start-folder");

  // Saving the other folder without share 3 removes only its own item.
  EXPECT_TRUE(s.RemoveAllExcept(kOtherFolder, {}));
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary, kOtherFolder)), std::nullopt);
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary)), "home");
  EXPECT_TRUE(s.Remove(K(3, SecretTarget::kPrimary, kOtherFolder)));
  EXPECT_EQ(s.Lookup(K(3, SecretTarget::kPrimary)), "home");
}

TEST_P(CredentialStoreContract, KeepsThePasswordsBytesExactly) {
  // Blanks, quotes, a byte that is not UTF-8 (a Latin-1 "ü" from an old share file) and the
  // full 42 bytes a field can hold.
  const std::string odd = std::string("p@ss w0rd \"'\xFC") + std::string(29, 'x');
  ASSERT_EQ(odd.size(), 42u);
  ASSERT_TRUE(store_->Store(K(1, SecretTarget::kFailover), odd));
  EXPECT_EQ(store_->Lookup(K(1, SecretTarget::kFailover)), odd);
  ASSERT_TRUE(store_->Store(K(2, SecretTarget::kPrimary), "\xC3\xA4\xE2\x82\xAC"));
  EXPECT_EQ(store_->Lookup(K(2, SecretTarget::kPrimary)), "\xC3\xA4\xE2\x82\xAC");
}

TEST_P(CredentialStoreContract, RemoveAllExceptDropsSharesNoLongerListed) {
  ICredentialStore& s = *store_;
  for (int id : {2, 4, 5}) {
    ASSERT_TRUE(s.Store(K(id, SecretTarget::kPrimary), "p" + std::to_string(id)));
    ASSERT_TRUE(s.Store(K(id, SecretTarget::kFailover), "f" + std::to_string(id)));
  }
  EXPECT_TRUE(s.RemoveAllExcept(kFolder, {2, 9}));
  EXPECT_EQ(s.Lookup(K(2, SecretTarget::kPrimary)), "p2");
  EXPECT_EQ(s.Lookup(K(2, SecretTarget::kFailover)), "f2");
  for (int id : {4, 5}) {
    EXPECT_EQ(s.Lookup(K(id, SecretTarget::kPrimary)), std::nullopt) << id;
    EXPECT_EQ(s.Lookup(K(id, SecretTarget::kFailover)), std::nullopt) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CredentialStoreContract,
    testing::Values(StoreCase{"memory",
                              [] { return std::make_unique<platform::MemoryCredentialStore>(); },
                              false},
                    StoreCase{"secret_service",
                              [] { return std::make_unique<platform::SecretServiceStore>(); },
                              true}),
    [](const auto& row) { return row.param.name; });

class SecretServiceStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ORBELIN_REQUIRE_KEYRING();
    store_.RemoveAllExcept(kFolder, {});
  }
  platform::SecretServiceStore store_;
};

TEST_F(SecretServiceStoreTest, ItemsAreTheDesktopsOwnKeyringItems) {
  ASSERT_TRUE(store_.Store(K(7, SecretTarget::kPrimary), "s3cret"));
  ASSERT_TRUE(store_.Store(K(7, SecretTarget::kFailover), "fail"));
  EXPECT_EQ(testenv::ToolLookup(7, "primary", kFolder), "s3cret");
  EXPECT_EQ(testenv::ToolLookup(7, "failover", kFolder), "fail");
  auto listing = testenv::Output(
      "secret-tool search xdg:schema org.tamrik.Orbelin.Password share-id 7 target primary 2>&1");
  ASSERT_TRUE(listing.has_value());
  EXPECT_NE(listing->find("label = ORBELIN share 7 primary"), std::string::npos) << *listing;
  EXPECT_NE(listing->find("attribute.data-folder = " + kFolder), std::string::npos) << *listing;

  ASSERT_TRUE(store_.Remove(K(7, SecretTarget::kPrimary)));
  EXPECT_EQ(testenv::ToolLookup(7, "primary"), std::nullopt);
  EXPECT_EQ(testenv::ToolLookup(7, "failover"), "fail");
}

TEST_F(SecretServiceStoreTest, RemoveAllExceptLeavesOtherProgramsItemsAlone) {
  // Another program's item with the same attribute names but not of our schema.
  ASSERT_TRUE(testenv::Output(
      "printf theirs | secret-tool store --label=foreign share-id 4 target primary"));
  ASSERT_TRUE(store_.Store(K(4, SecretTarget::kPrimary), "ours"));
  store_.RemoveAllExcept(kFolder, {});
  EXPECT_EQ(store_.Lookup(K(4, SecretTarget::kPrimary)), std::nullopt);
  EXPECT_EQ(testenv::ToolLookup(4, "primary"), "theirs");
  testenv::Output("secret-tool clear share-id 4 target primary");
}

// Items of an earlier version name no data folder. A folder without an item of its own reads
// them; its first store of that share and target takes them over, and a removal or a save that
// no longer lists the share takes them along.
TEST_F(SecretServiceStoreTest, OlderItemsWithoutADataFolderAreReadThenTakenOver) {
  const auto older = [](int id, const char* target, const char* password) {
    return testenv::Output(std::string("printf ") + password +
                           " | secret-tool store --label=older xdg:schema "
                           "org.tamrik.Orbelin.Password share-id " +
                           std::to_string(id) + " target " + target)
        .has_value();
  };
  ASSERT_TRUE(older(6, "primary", "six-old"));
  ASSERT_TRUE(older(7, "primary", "seven-old"));
  ASSERT_TRUE(older(8, "failover", "eight-old"));
  bool answered = false;
  EXPECT_EQ(store_.Lookup(K(6, SecretTarget::kPrimary), &answered), "six-old");
  EXPECT_TRUE(answered);
  EXPECT_EQ(store_.Lookup(K(6, SecretTarget::kFailover)), std::nullopt);

  // Its own item wins over the older one, and replaces it.
  ASSERT_TRUE(store_.Store(K(6, SecretTarget::kPrimary), "six-new"));
  EXPECT_EQ(store_.Lookup(K(6, SecretTarget::kPrimary)), "six-new");
  EXPECT_EQ(testenv::ToolLookup(6, "primary"), "six-new") << "the older item is still there";

  // A password the user cleared must not come back from the older item.
  ASSERT_TRUE(store_.Remove(K(7, SecretTarget::kPrimary)));
  EXPECT_EQ(store_.Lookup(K(7, SecretTarget::kPrimary)), std::nullopt);
  EXPECT_EQ(testenv::ToolLookup(7, "primary"), std::nullopt);

  // A share no longer listed: its older item goes too; another folder's item stays.
  ASSERT_TRUE(store_.Store(K(8, SecretTarget::kFailover, kOtherFolder), "eight-other"));
  EXPECT_TRUE(store_.RemoveAllExcept(kFolder, {6}));
  EXPECT_EQ(store_.Lookup(K(8, SecretTarget::kFailover)), std::nullopt);
  EXPECT_EQ(store_.Lookup(K(8, SecretTarget::kFailover, kOtherFolder)), "eight-other");
  EXPECT_EQ(store_.Lookup(K(6, SecretTarget::kPrimary)), "six-new");
  store_.RemoveAllExcept(kOtherFolder, {});
}

// A keyring that stops answering (here: the daemon is stopped) must fail each call within the
// time-out instead of hanging the caller.
TEST_F(SecretServiceStoreTest, AHungKeyringFailsWithinTheTimeout) {
  ASSERT_TRUE(store_.Store(K(8, SecretTarget::kPrimary), "before"));
  int pid = testenv::KeyringPid();
  ASSERT_GT(pid, 0);
  platform::SecretServiceStore bounded(milliseconds(300));
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // Resumed whatever happens below, or every later test would wait on it.
  struct Resume {
    int pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{pid};
  struct Call {
    const char* name;
    std::function<bool()> failed;
  };
  const Call calls[] = {
      {"State", [&] { return bounded.State() != platform::KeyringState::kOpen; }},
      {"Lookup", [&] { return !bounded.Lookup(K(8, SecretTarget::kPrimary)).has_value(); }},
      {"Store", [&] { return !bounded.Store(K(8, SecretTarget::kPrimary), "after"); }},
      {"Remove", [&] { return !bounded.Remove(K(8, SecretTarget::kPrimary)); }},
      {"RemoveAllExcept", [&] { return !bounded.RemoveAllExcept(kFolder, {}); }},
      {"RequestUnlock", [&] { return !bounded.RequestUnlock(); }},
  };
  for (const Call& c : calls) {
    auto start = Clock::now();
    bool failed = c.failed();
    auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    EXPECT_TRUE(failed) << c.name;
    EXPECT_LT(took.count(), 2000) << c.name;
  }
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  // Once it answers again, so do we. (What it does with the requests it got while stopped is
  // its own matter: they were sent before we gave up.)
  EXPECT_TRUE(store_.Available());
  ASSERT_TRUE(store_.Store(K(8, SecretTarget::kPrimary), "again"));
  EXPECT_EQ(store_.Lookup(K(8, SecretTarget::kPrimary)), "again");
}

TEST(MakeCredentialStore, UsesTheKeyringWhenItAnswers) {
  ORBELIN_REQUIRE_KEYRING();
  platform::ForgetNoticesForTests();
  testing::internal::CaptureStderr();
  auto store = platform::MakeCredentialStore();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(dynamic_cast<platform::SecretServiceStore*>(store.get()), nullptr);
  EXPECT_EQ(err, "");
}

// Runs only in a keyring of its own, which it locks and unlocks again.
class LockedKeyring : public testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::MayLockKeyring()) GTEST_SKIP() << "needs a keyring of its own";
    store_.RemoveAllExcept(kFolder, {});
  }
  void TearDown() override {
    if (testenv::KeyringLocked().value_or(false)) testenv::UnlockKeyring();
  }
  platform::SecretServiceStore store_;
};

TEST_F(LockedKeyring, IsThereButLockedAndAnswersNothing) {
  ASSERT_TRUE(store_.Store(K(5, SecretTarget::kPrimary), "kept"));
  ASSERT_TRUE(testenv::LockKeyring());
  EXPECT_EQ(store_.State(), platform::KeyringState::kLocked);
  EXPECT_FALSE(store_.Available());
  EXPECT_FALSE(store_.Store(K(5, SecretTarget::kPrimary), "new"));
  bool answered = true;
  EXPECT_EQ(store_.Lookup(K(5, SecretTarget::kPrimary), &answered), std::nullopt);
  EXPECT_FALSE(answered) << "a locked item is no missing item";
  // The store is kept, locked as it is: only a missing Secret Service means the run's own.
  testing::internal::CaptureStderr();
  auto made = platform::MakeCredentialStore();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(dynamic_cast<platform::SecretServiceStore*>(made.get()), nullptr);

  ASSERT_TRUE(testenv::UnlockKeyring());
  EXPECT_EQ(store_.State(), platform::KeyringState::kOpen);
  EXPECT_EQ(store_.Lookup(K(5, SecretTarget::kPrimary), &answered), "kept");
  EXPECT_TRUE(answered);
}

// The unlock request brings up the keyring's own prompt and returns without waiting for it.
TEST_F(LockedKeyring, AnUnlockRequestShowsTheKeyringsPromptWithoutWaiting) {
  testenv::PromptWatcher prompter;
  ASSERT_TRUE(prompter.Owned()) << "cannot stand in for the desktop's prompter";
  EXPECT_FALSE(store_.RequestUnlock()) << "an open keyring needs no unlock";
  EXPECT_EQ(prompter.Calls(), 0);

  ASSERT_TRUE(testenv::LockKeyring());
  // Nothing answers the prompt; a request that waited for the answer would hang here.
  EXPECT_TRUE(store_.RequestUnlock());
  for (int i = 0; i < 200 && prompter.Calls() == 0; ++i) {
    std::this_thread::sleep_for(milliseconds(25));
  }
  EXPECT_EQ(prompter.Calls(), 1) << "the keyring showed no prompt";
  EXPECT_EQ(store_.State(), platform::KeyringState::kLocked);
  // A lookup never prompts.
  store_.Lookup(K(5, SecretTarget::kPrimary));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(prompter.Calls(), 1) << "a lookup asked for the prompt";
}

// Runs only under without-session-bus.sh.
TEST(NoSessionBus, FallsBackToMemoryAndSaysSoOnce) {
  if (!testenv::HaveNoBus()) GTEST_SKIP() << "needs without-session-bus.sh";
  platform::SecretServiceStore keyring;
  auto start = Clock::now();
  EXPECT_EQ(keyring.State(), platform::KeyringState::kAbsent);
  EXPECT_FALSE(keyring.Store(K(1, SecretTarget::kPrimary), "pw"));
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), 2000);

  platform::ForgetNoticesForTests();
  testing::internal::CaptureStderr();
  auto first = platform::MakeCredentialStore();
  auto second = platform::MakeCredentialStore();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(dynamic_cast<platform::MemoryCredentialStore*>(first.get()), nullptr);
  EXPECT_NE(dynamic_cast<platform::MemoryCredentialStore*>(second.get()), nullptr);
  EXPECT_EQ(err,
            "orbelin: no Secret Service answers; passwords are kept in memory for this run only\n");
  ASSERT_TRUE(first->Store(K(1, SecretTarget::kPrimary), "pw"));
  EXPECT_EQ(first->Lookup(K(1, SecretTarget::kPrimary)), "pw");
}

}  // namespace
