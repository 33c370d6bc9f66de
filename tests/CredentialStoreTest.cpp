#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>

#include "KeyringEnv.h"
#include "platform/CredentialStore.h"

namespace {

using platform::ICredentialStore;
using platform::SecretTarget;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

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
    store_->RemoveAllExcept({});
  }
  std::unique_ptr<ICredentialStore> store_;
};

TEST_P(CredentialStoreContract, KeepsOnePasswordPerShareAndTarget) {
  ICredentialStore& s = *store_;
  EXPECT_TRUE(s.Available());
  EXPECT_EQ(s.Lookup(3, SecretTarget::kPrimary), std::nullopt);
  ASSERT_TRUE(s.Store(3, SecretTarget::kPrimary, "first"));
  ASSERT_TRUE(s.Store(3, SecretTarget::kPrimary, "second"));  // replaces
  ASSERT_TRUE(s.Store(3, SecretTarget::kFailover, "other"));
  // "3" must not match "30", nor one target the other.
  ASSERT_TRUE(s.Store(30, SecretTarget::kPrimary, "thirty"));
  EXPECT_EQ(s.Lookup(3, SecretTarget::kPrimary), "second");
  EXPECT_EQ(s.Lookup(3, SecretTarget::kFailover), "other");
  EXPECT_EQ(s.Lookup(30, SecretTarget::kPrimary), "thirty");
  EXPECT_EQ(s.Lookup(30, SecretTarget::kFailover), std::nullopt);

  EXPECT_TRUE(s.Remove(3, SecretTarget::kPrimary));
  EXPECT_EQ(s.Lookup(3, SecretTarget::kPrimary), std::nullopt);
  EXPECT_EQ(s.Lookup(3, SecretTarget::kFailover), "other");
  EXPECT_TRUE(s.Remove(3, SecretTarget::kPrimary));  // nothing left to remove is fine
}

TEST_P(CredentialStoreContract, KeepsThePasswordsBytesExactly) {
  // Blanks, quotes, a byte that is not UTF-8 (a Latin-1 "ü" from an old share file) and the
  // full 42 bytes a field can hold.
  const std::string odd = std::string("p@ss w0rd \"'\xFC") + std::string(29, 'x');
  ASSERT_EQ(odd.size(), 42u);
  ASSERT_TRUE(store_->Store(1, SecretTarget::kFailover, odd));
  EXPECT_EQ(store_->Lookup(1, SecretTarget::kFailover), odd);
  ASSERT_TRUE(store_->Store(2, SecretTarget::kPrimary, "\xC3\xA4\xE2\x82\xAC"));
  EXPECT_EQ(store_->Lookup(2, SecretTarget::kPrimary), "\xC3\xA4\xE2\x82\xAC");
}

TEST_P(CredentialStoreContract, RemoveAllExceptDropsSharesNoLongerListed) {
  ICredentialStore& s = *store_;
  for (int id : {2, 4, 5}) {
    ASSERT_TRUE(s.Store(id, SecretTarget::kPrimary, "p" + std::to_string(id)));
    ASSERT_TRUE(s.Store(id, SecretTarget::kFailover, "f" + std::to_string(id)));
  }
  s.RemoveAllExcept({2, 9});
  EXPECT_EQ(s.Lookup(2, SecretTarget::kPrimary), "p2");
  EXPECT_EQ(s.Lookup(2, SecretTarget::kFailover), "f2");
  for (int id : {4, 5}) {
    EXPECT_EQ(s.Lookup(id, SecretTarget::kPrimary), std::nullopt) << id;
    EXPECT_EQ(s.Lookup(id, SecretTarget::kFailover), std::nullopt) << id;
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
    store_.RemoveAllExcept({});
  }
  platform::SecretServiceStore store_;
};

TEST_F(SecretServiceStoreTest, ItemsAreTheDesktopsOwnKeyringItems) {
  ASSERT_TRUE(store_.Store(7, SecretTarget::kPrimary, "s3cret"));
  ASSERT_TRUE(store_.Store(7, SecretTarget::kFailover, "fail"));
  EXPECT_EQ(testenv::ToolLookup(7, "primary"), "s3cret");
  EXPECT_EQ(testenv::ToolLookup(7, "failover"), "fail");
  auto listing = testenv::Output(
      "secret-tool search xdg:schema org.tamrik.Orbelin.Password share-id 7 target primary 2>&1");
  ASSERT_TRUE(listing.has_value());
  EXPECT_NE(listing->find("label = ORBELIN share 7 primary"), std::string::npos) << *listing;

  ASSERT_TRUE(store_.Remove(7, SecretTarget::kPrimary));
  EXPECT_EQ(testenv::ToolLookup(7, "primary"), std::nullopt);
  EXPECT_EQ(testenv::ToolLookup(7, "failover"), "fail");
}

TEST_F(SecretServiceStoreTest, RemoveAllExceptLeavesOtherProgramsItemsAlone) {
  // Another program's item with the same attribute names but not of our schema.
  ASSERT_TRUE(testenv::Output(
      "printf theirs | secret-tool store --label=foreign share-id 4 target primary"));
  ASSERT_TRUE(store_.Store(4, SecretTarget::kPrimary, "ours"));
  store_.RemoveAllExcept({});
  EXPECT_EQ(store_.Lookup(4, SecretTarget::kPrimary), std::nullopt);
  EXPECT_EQ(testenv::ToolLookup(4, "primary"), "theirs");
  testenv::Output("secret-tool clear share-id 4 target primary");
}

// A keyring that stops answering (here: the daemon is stopped) must fail each call within the
// time-out instead of hanging the caller.
TEST_F(SecretServiceStoreTest, AHungKeyringFailsWithinTheTimeout) {
  ASSERT_TRUE(store_.Store(8, SecretTarget::kPrimary, "before"));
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
      {"Available", [&] { return !bounded.Available(); }},
      {"Lookup", [&] { return !bounded.Lookup(8, SecretTarget::kPrimary).has_value(); }},
      {"Store", [&] { return !bounded.Store(8, SecretTarget::kPrimary, "after"); }},
      {"Remove", [&] { return !bounded.Remove(8, SecretTarget::kPrimary); }},
      {"RemoveAllExcept",
       [&] {
         bounded.RemoveAllExcept({});
         return true;
       }},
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
  ASSERT_TRUE(store_.Store(8, SecretTarget::kPrimary, "again"));
  EXPECT_EQ(store_.Lookup(8, SecretTarget::kPrimary), "again");
}

TEST(MakeCredentialStore, UsesTheKeyringWhenItAnswers) {
  ORBELIN_REQUIRE_KEYRING();
  testing::internal::CaptureStderr();
  auto store = platform::MakeCredentialStore();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(dynamic_cast<platform::SecretServiceStore*>(store.get()), nullptr);
  EXPECT_EQ(err, "");
}

// Runs only in a keyring of its own (the lock cannot be undone without a prompt).
TEST(LockedKeyring, IsNotAvailableAndStoresNothing) {
  if (!testenv::MayLockKeyring()) GTEST_SKIP() << "needs a keyring of its own";
  platform::SecretServiceStore store;
  ASSERT_TRUE(store.Store(5, SecretTarget::kPrimary, "kept"));
  ASSERT_TRUE(testenv::Output(
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock "
      "array:objpath:/org/freedesktop/secrets/collection/login"));
  EXPECT_FALSE(store.Available());
  EXPECT_FALSE(store.Store(5, SecretTarget::kPrimary, "new"));
  EXPECT_EQ(store.Lookup(5, SecretTarget::kPrimary), std::nullopt);
}

// Runs only under without-session-bus.sh.
TEST(NoSessionBus, FallsBackToMemoryAndSaysSoOnce) {
  if (!testenv::HaveNoBus()) GTEST_SKIP() << "needs without-session-bus.sh";
  platform::SecretServiceStore keyring;
  auto start = Clock::now();
  EXPECT_FALSE(keyring.Available());
  EXPECT_FALSE(keyring.Store(1, SecretTarget::kPrimary, "pw"));
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), 2000);

  testing::internal::CaptureStderr();
  auto first = platform::MakeCredentialStore();
  auto second = platform::MakeCredentialStore();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(dynamic_cast<platform::MemoryCredentialStore*>(first.get()), nullptr);
  EXPECT_NE(dynamic_cast<platform::MemoryCredentialStore*>(second.get()), nullptr);
  EXPECT_EQ(err,
            "ORBELIN: no Secret Service answers; passwords are kept in memory for this run only\n");
  ASSERT_TRUE(first->Store(1, SecretTarget::kPrimary, "pw"));
  EXPECT_EQ(first->Lookup(1, SecretTarget::kPrimary), "pw");
}

}  // namespace
