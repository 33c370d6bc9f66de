/*
 * Runs the share list against a fake drive world, a virtual clock and a password store in memory,
 * and checks what reaches the drives, the log, the sounds, the share file and the views. A test
 * writes a share file if it needs one, makes the list, loads it and then advances the clock so
 * that the monitors start and make their passes. Advancing names the number of monitors, because
 * the clock waits for them to settle before the test goes on reading. Some tests hold a server's
 * calls instead, to show that reads and requests return while a drive operation is stuck.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "EngineFixture.h"
#include "core/ShareFile.h"
#include "core/ShareList.h"
#include "fakes/FakeChangeWatcher.h"

namespace {

using namespace enginetest;
using Codes = std::vector<int>;

// The status list as plain rows: image, data and the texts of columns 1 to 4.
class RecordingView : public IShareListView {
 public:
  struct Row {
    // No lamp is set yet; -1 cannot be mistaken for one of the status images.
    int image = -1;
    int data = 0;
    std::map<int, std::string> text;
    bool busy = false;
  };
  void DeleteAllItems() override { rows.clear(); }
  void SetItemCount(int count) override { announced = count; }
  int InsertItem(int row, const std::string& text, int image) override {
    Row r;
    r.image = image;
    r.text[0] = text;
    // Rows from this place on move down by one, so row numbers kept from before no longer fit.
    // Tests find a share again by its data.
    rows.insert(rows.begin() + row, r);
    return row;
  }
  // The at() calls throw on a row that does not exist, so a wrong row number ends the test instead
  // of changing memory elsewhere.
  void SetItemData(int row, int data) override { rows.at(row).data = data; }
  void SetItemText(int row, int column, const std::string& text) override {
    rows.at(row).text[column] = text;
    // Counts text and image writes only. Inserting a row, setting its data or marking it busy
    // leaves the count alone.
    ++writes;
  }
  void SetItemImage(int row, int image) override {
    rows.at(row).image = image;
    ++writes;
  }
  // Gives the first row holding this share identifier, or -1 if there is none.
  int FindRowByData(int data) override {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].data == data) return static_cast<int>(i);
    }
    return -1;
  }
  void SetItemBusy(int row, bool busy) override { rows.at(row).busy = busy; }
  std::vector<Row> rows;
  // Stays -1 until a count is announced, which tells "not called" from "called with 0".
  int announced = -1;
  // A test sets this to 0 after a fill and then sees how many cells a refresh touched.
  int writes = 0;
};

// Keeps each drive entry as its text and its data, in the order added.
class RecordingCombo : public IDriveCombo {
 public:
  void ResetContent() override { entries.clear(); }
  int AddString(const std::string& text) override {
    entries.push_back({text, 0});
    // The new entry's index, which the caller hands to SetItemData to attach the letter's code.
    return static_cast<int>(entries.size()) - 1;
  }
  void SetItemData(int entry, int data) override { entries.at(entry).second = data; }
  std::vector<std::pair<std::string, int>> entries;
};

// What done callbacks (or status notifications) were given, from whichever thread they come. Its
// callbacks share it, so a late one never finds it gone.
class Results : public std::enable_shared_from_this<Results> {
 public:
  // Objects are made here because Callback needs a shared_ptr that already owns the object;
  // shared_from_this throws without one.
  static std::shared_ptr<Results> Make() { return std::make_shared<Results>(); }
  std::function<void(int)> Callback() {
    // The copy of the pointer in the callback keeps the object alive even after the test has
    // dropped its own.
    return [self = shared_from_this()](int value) {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->values_.push_back(value);
      self->arrived_.notify_all();
    };
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return values_.size();
  }
  // Waits (real time, up to 10 s) until `count` have come; gives what has come then.
  std::vector<int> Wait(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The condition is looked at before the first wait, so results that came earlier count. After
    // a timeout the shorter list is returned and the caller's comparison fails, instead of the
    // test hanging.
    arrived_.wait_for(hold, std::chrono::seconds(10), [&] { return values_.size() >= count; });
    return values_;
  }

 private:
  std::mutex mutex_;  // guards values_
  std::condition_variable arrived_;
  std::vector<int> values_;
};

// Holds the world and the one list under test. The usual order is WriteShareFile if needed,
// MakeList, Load, then RunStartUps before anything that depends on a monitor's first pass.
class ShareListTest : public testing::Test {
 protected:
  ShareListTest() { AddTwoHosts(world_); }
  ~ShareListTest() override {
    // The order matters: a monitor stuck in a held call or waiting on the clock cannot end, and
    // destroying the list waits for its monitors. This also covers a test that an ASSERT left
    // early.
    world_.ReleaseAll();
    clock_.RunFree();
    list_.reset();
  }

  // Builds the list but does not load it, so a test can put a file in place or look at the
  // unloaded state. The thread mode is set here, before there are any shares. 0 gives each share
  // its own drive operations, 1 shares them.
  void MakeList(int threadMode = 1) {
    ShareListParts parts;
    parts.systemLog = &sink_;
    parts.store = &store_;
    parts.hooks.clock = &clock_;
    parts.hooks.playSound = sounds_.Hook();
    list_ = std::make_unique<CShareList>(world_.Env(), parts);
    // The list reports through its event log, so the log is opened before the first share can
    // report anything.
    list_->EventLog().Open(1, 1, "");
    list_->SetThreadMode(threadMode);
    // A failed ASSERT leaves this helper but not the calling test.
    ASSERT_EQ(list_->Actions().Load(dir_.path()), 1);
  }
  // Writes the records in the order given, so a test can show that loading sorts them.
  void WriteShareFile(const std::vector<ShareRecord>& records) {
    std::string bytes;
    for (const ShareRecord& r : records) {
      bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    testdata::WriteAll(dir_ / "share.dat", bytes);
  }
  std::vector<int> LettersInFile() {
    const std::string bytes = testdata::ReadAll(dir_ / "share.dat");
    std::vector<int> letters;
    // Goes on only while a whole record is left, so a short rest at the end is not read.
    for (size_t at = 0; at + sizeof(ShareRecord) <= bytes.size(); at += sizeof(ShareRecord)) {
      ShareRecord r;
      // Copied out, because a position in a string need not be aligned for a record.
      std::memcpy(&r, bytes.data() + at, sizeof r);
      letters.push_back(r.driveLetter);
    }
    return letters;
  }
  // Share 1 on F: a share of host A that needs alice's password, held in the older complemented
  // form of the share file.
  ShareRecord LegacyRecord(const std::string& plain) {
    // The host has to know the same password in plain form, or a correctly decoded one would still
    // be turned down.
    world_.AddShare(kHostA, "secure", "alice", plain);
    ShareRecord r = MakeRecord(1, 'F');
    fixedtext::Set(r.primary.directory, "secure");
    fixedtext::Set(r.primary.userName, "alice");
    for (size_t i = 0; i < plain.size(); ++i) {
      // Each byte is stored as 255 minus its value: 's' is 115 and becomes 140. The text has to
      // fit the password field, as nothing here checks its length.
      r.primary.password[i] = static_cast<char>(255 - static_cast<unsigned char>(plain[i]));
    }
    return r;
  }
  // Lets every monitor through its start delay and its first pass.
  void RunStartUps(int monitors, int highestId) {
    // Start delays are the identifier times 333 ms, so the highest one decides: with highest
    // identifier 8 the clock goes on by 2664 ms. The count must include each monitor running then,
    // paused ones too.
    ASSERT_TRUE(clock_.Advance(highestId * 333, monitors));
  }
  // 4000 ms is the interval in use as long as a test has not applied another.
  void RunPass(int monitors) { ASSERT_TRUE(clock_.Advance(4000, monitors)); }
  CShareMonitor::StatusSnapshot StatusOf(int id) {
    // Zeroed first: for an unknown identifier the test fails here and the caller still gets
    // defined values.
    CShareMonitor::StatusSnapshot s{};
    EXPECT_TRUE(list_->StatusOf(id, &s));
    return s;
  }
  // The store's key of a share of this list's data folder.
  platform::SecretKey K(int id, platform::SecretTarget target) const {
    // Uses the canonical folder, since the key has to match the one under which the list stored
    // the password.
    return {std::filesystem::weakly_canonical(dir_.path()).string(), id, target};
  }
  // A share whose monitor runs but does not bind the drive by itself. It suits tests about the
  // list, where drives would only add reports.
  static ShareRecord Paused(int id, int letter) {
    ShareRecord r = MakeRecord(id, letter);
    r.autostart = 0;
    return r;
  }

  // Members are destroyed in reverse order, so the list goes first and the folder last. The list
  // uses the world, clock, log and store by pointer and writes into the folder when it ends.
  testdata::TempDir dir_;
  FakeDriveEnv world_;
  FakeClock clock_;
  RecordingLog sink_;
  RecordingSounds sounds_;
  platform::MemoryCredentialStore store_;
  std::unique_ptr<CShareList> list_;
};

// --- loading, identifiers and order -----------------------------------------------------------

TEST_F(ShareListTest, LoadHoldsSharesFromTheHighestLetterAndSaveWritesThemSo) {
  // The letters are out of order in the file; by letter from the top they give Z, M, F, which is
  // 7, 5, 3.
  WriteShareFile({Paused(3, 'F'), Paused(7, 'Z'), Paused(5, 'M')});
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  EXPECT_EQ(list_->Ids(), (std::vector<int>{7, 5, 3}));
  EXPECT_EQ(list_->HighestId(), 7);
  EXPECT_FALSE(list_->IsChanged());
  ShareRecord added = Paused(0, 'K');
  // Identifier 0 means a new share. It gets the highest identifier plus one, here 7 + 1 = 8,
  // written back into the caller's record.
  ASSERT_EQ(list_->StoreShare(added), 1);
  EXPECT_EQ(added.shareId, 8);
  EXPECT_TRUE(list_->IsChanged());
  // K lies between M and F, so the new share goes in third place and not at the end.
  EXPECT_EQ(list_->Ids(), (std::vector<int>{7, 5, 8, 3}));
  RunStartUps(4, 8);
  ASSERT_TRUE(list_->Save());
  EXPECT_EQ(LettersInFile(), (std::vector<int>{'Z', 'M', 'K', 'F'}));
  EXPECT_FALSE(list_->IsChanged());
}

TEST_F(ShareListTest, IdentifiersAreNeverReused) {
  WriteShareFile({Paused(3, 'F'), Paused(7, 'G')});
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord a = Paused(0, 'H');
  list_->StoreShare(a);
  ASSERT_EQ(a.shareId, 8);
  // 8 was the highest identifier. Removing it does not lower the count, so the next share gets 9.
  ASSERT_EQ(list_->RemoveShare(8), 1);
  EXPECT_EQ(list_->RemoveShare(8), 0);
  ShareRecord b = Paused(0, 'H');
  list_->StoreShare(b);
  EXPECT_EQ(b.shareId, 9);
  // A reload keeps the highest identifier too.
  RunStartUps(3, 9);
  list_->Clear();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord c = Paused(0, 'H');
  list_->StoreShare(c);
  EXPECT_EQ(c.shareId, 10);
}

TEST_F(ShareListTest, SharesWithTheSameLetterKeepTheirArrivalOrder) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  // The shares get 1 to 5 in this order. K was given to 2 and 5, G to 1 and 3, C to 4, which makes
  // the expected 2, 5, 1, 3, 4.
  for (int letter : {'G', 'K', 'G', 'C', 'K'}) {
    ShareRecord r = Paused(0, letter);
    list_->StoreShare(r);
  }
  EXPECT_EQ(list_->Ids(), (std::vector<int>{2, 5, 1, 3, 4}));
}

TEST_F(ShareListTest, UpdatingAShareKeepsItsPlaceAndTheMonitorTakesTheNewLetter) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord z = Paused(0, 'Z');
  ShareRecord f = MakeRecord(0, 'F');
  list_->StoreShare(z);
  list_->StoreShare(f);
  RunStartUps(2, 2);
  ASSERT_EQ(Binding(world_, 'F'), "A");
  // The record now carries identifier 2 from the first store, so storing it again changes that
  // share instead of adding one.
  f.driveLetter = 'Y';
  ASSERT_EQ(list_->StoreShare(f), 1);
  EXPECT_EQ(list_->Ids(), (std::vector<int>{1, 2}));
  // The new letter is taken up by the monitor at its next pass, not by StoreShare itself.
  RunPass(2);
  EXPECT_EQ(Binding(world_, 'Y'), "A");
  ShareRecord back;
  ASSERT_EQ(list_->GetShare(2, &back), 1);
  EXPECT_EQ(back.driveLetter, 'Y');
  // A null record and an unknown identifier are both answered with 0.
  EXPECT_EQ(list_->GetShare(2, nullptr), 0);
  EXPECT_EQ(list_->GetShare(99, &back), 0);
}

TEST_F(ShareListTest, MissingFileIsCreatedEmpty) {
  MakeList();
  // A missing file is a first start and not a failure, so Load succeeds.
  ASSERT_TRUE(list_->Load(dir_.path()));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "share.dat"));
  EXPECT_EQ(list_->Count(), 0);
}

TEST_F(ShareListTest, FileOfAWrongSizeIsNeverTouchedAndNothingCanBeAdded) {
  // 641 bytes are not a whole number of records, so Load refuses the file and the list stays
  // unloaded.
  testdata::WriteAll(dir_ / "share.dat", std::string(641, 'x'));
  MakeList();
  EXPECT_FALSE(list_->Load(dir_.path()));
  ShareRecord r = Paused(0, 'F');
  EXPECT_EQ(list_->StoreShare(r), 0);
  EXPECT_EQ(list_->ConnectDrive(1), 0);
  EXPECT_FALSE(list_->Save());
  // Destroyed before the file is compared, because the end of the list is one more moment at which
  // it could write.
  list_.reset();
  EXPECT_EQ(testdata::ReadAll(dir_ / "share.dat"), std::string(641, 'x'));
}

TEST_F(ShareListTest, LegacyPasswordConnectsAndMovesIntoTheStoreAtTheNextSave) {
  const std::string plain = "s3cret";
  WriteShareFile({LegacyRecord(plain)});
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  // The list counts as changed straight after loading, so that the next save moves the password
  // out of the file.
  EXPECT_TRUE(list_->IsChanged());
  RunStartUps(1, 1);
  std::string target;
  world_.EntryOf('F', &target);
  EXPECT_EQ(target, FakeDriveEnv::MountPath(kHostA, "secure"));
  ASSERT_TRUE(list_->Save());
  const std::string bytes = testdata::ReadAll(dir_ / "share.dat");
  // The password field of the first record, found by its offset, must now be all zero bytes;
  // neither the complemented nor the plain form may stay behind.
  EXPECT_EQ(bytes.substr(offsetof(ShareRecord, primary) + offsetof(ShareTarget, password), 42),
            std::string(42, '\0'));
  EXPECT_EQ(store_.Lookup(K(1, platform::SecretTarget::kPrimary)), plain);
}

TEST_F(ShareListTest, LegacyPasswordStaysInTheFileWhenNoStoreOutlivesTheRun) {
  const std::string plain = "s3cret";
  WriteShareFile({LegacyRecord(plain)});
  const std::string before = testdata::ReadAll(dir_ / "share.dat");
  // This store forgets its passwords with the run, so clearing them from the file would lose them
  // for good. MakeList is not used, since it would take the fixture's store.
  platform::MemoryCredentialStore runOnly(/*keepsPasswords=*/false);
  ShareListParts parts;
  parts.systemLog = &sink_;
  parts.store = &runOnly;
  parts.hooks.clock = &clock_;
  parts.hooks.playSound = sounds_.Hook();
  list_ = std::make_unique<CShareList>(world_.Env(), parts);
  list_->SetThreadMode(1);
  ASSERT_TRUE(list_->Load(dir_.path()));
  // Unlike with a lasting store, the old form is no reason to save.
  EXPECT_FALSE(list_->IsChanged());
  RunStartUps(1, 1);
  std::string target;
  world_.EntryOf('F', &target);
  EXPECT_EQ(target, FakeDriveEnv::MountPath(kHostA, "secure"));  // the password still connects
  // The list points to runOnly, which is local to this test, so the list has to be gone before the
  // test returns. The clock is freed first so that the monitor can end.
  clock_.RunFree();
  list_.reset();  // program end: nothing to save, so the old password is not erased
  EXPECT_EQ(testdata::ReadAll(dir_ / "share.dat"), before);
}

TEST_F(ShareListTest, NoShareIsAddedOnceTheLargestIdentifierIsGivenOut) {
  // One more than this would overflow a 32-bit identifier, so the add is refused with 0 and the
  // highest value stays. No start-up is run, as the delay grows with the identifier.
  WriteShareFile({Paused(std::numeric_limits<int32_t>::max(), 'F')});
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord r = Paused(0, 'G');
  EXPECT_EQ(list_->StoreShare(r), 0);
  EXPECT_EQ(list_->Count(), 1);
  EXPECT_EQ(list_->HighestId(), std::numeric_limits<int32_t>::max());
}

// --- settings and the status window -----------------------------------------------------------

TEST_F(ShareListTest, AppliedSettingsReachSharesAddedLater) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  // The interval is given in seconds, 6 becoming 6000 ms in the monitor, and the 1 turns the
  // sounds on. No share exists yet, so the list has to keep the settings for later ones.
  list_->ApplySettings(6, 1, "error.wav", "failover.wav", "connect.wav");
  ShareRecord r = MakeRecord(0, 'F');
  list_->StoreShare(r);
  RunStartUps(1, 1);
  EXPECT_EQ(StatusOf(1).interval, 6000);
  EXPECT_EQ(sounds_.Played(), std::vector<std::string>{"connect.wav"});
  world_.SetHostUp(kHostA, false);
  // One full interval of the new length; the pass finds host A down, goes over to host B and plays
  // the failover sound.
  ASSERT_TRUE(clock_.Advance(6000, 1));
  EXPECT_EQ(sounds_.Played(), (std::vector<std::string>{"connect.wav", "failover.wav"}));
}

// The open status window follows every share, also one added after it opened; once it is gone,
// a share added later gets none.
TEST_F(ShareListTest, StatusWindowReachesSharesAddedLater) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord first = Paused(0, 'F');
  list_->StoreShare(first);
  RunStartUps(1, 1);
  // The callback does nothing, but a callback that is set is what counts as an open window.
  list_->SetNotifyWindow([](int) {});
  ShareRecord second = Paused(0, 'G');
  list_->StoreShare(second);
  RunStartUps(2, 2);
  EXPECT_TRUE(StatusOf(1).hasWindow);
  EXPECT_TRUE(StatusOf(2).hasWindow);
  // A null callback means that the window is gone; shares present and shares added later both lose
  // it.
  list_->SetNotifyWindow(nullptr);
  EXPECT_FALSE(StatusOf(1).hasWindow);
  EXPECT_FALSE(StatusOf(2).hasWindow);
  ShareRecord third = Paused(0, 'H');
  list_->StoreShare(third);
  RunStartUps(3, 3);
  EXPECT_FALSE(StatusOf(3).hasWindow);
}

// --- manual operations ------------------------------------------------------------------------

TEST_F(ShareListTest, DisconnectPausesTheMonitorUntilConnect) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord r = MakeRecord(0, 'F');
  list_->StoreShare(r);
  RunStartUps(1, 1);
  // Taking the codes also empties the log, so each later check sees just what came since.
  ASSERT_EQ(sink_.Take(), Codes{100});
  EXPECT_EQ(list_->DisconnectDrive(1), 1);
  EXPECT_EQ(Binding(world_), "-");
  EXPECT_EQ(list_->IsConnected(1), 0);
  EXPECT_EQ(list_->DisconnectDrive(1), 0);  // not connected: nothing
  // Three passes give the monitor the chance to bind the drive again, which the manual disconnect
  // must prevent.
  for (int i = 0; i < 3; ++i) RunPass(1);
  EXPECT_EQ(Binding(world_), "-");  // reconnect is on, yet the drive stays released
  EXPECT_EQ(sink_.Take(), Codes{103});
  EXPECT_EQ(list_->ConnectDrive(1), 1);
  EXPECT_EQ(list_->ConnectDrive(1), 0);  // connected already: nothing
  EXPECT_EQ(Binding(world_), "A");
  EXPECT_EQ(sink_.Take(), Codes{100});
}

TEST_F(ShareListTest, ManualConnectOfAPausedShareReportsAtOnceAndAgainAtTheFirstPass) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord r = Paused(0, 'F');
  list_->StoreShare(r);
  RunStartUps(1, 1);
  EXPECT_EQ(list_->ConnectDrive(1), 1);
  // Reported by the operation itself, before the paused monitor has made a pass.
  EXPECT_EQ(sink_.Take(), Codes{100});
  ASSERT_TRUE(clock_.Advance(500, 1));  // the paused thread's next look at active
  EXPECT_EQ(sink_.Take(), Codes{100});
  EXPECT_EQ(sounds_.Played().size(), 0u);  // no settings applied: sounds off
}

TEST_F(ShareListTest, FailedManualConnectStillReportsAndResumesTheMonitor) {
  world_.SetHostUp(kHostA, false);
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord r = Paused(0, 'F');
  // With host A down and no failover there is nothing the connect could bind to.
  r.failoverEnabled = 0;
  list_->StoreShare(r);
  RunStartUps(1, 1);
  EXPECT_EQ(list_->ConnectDrive(1), 0);
  // The same code 100 as for a connect that worked: the request is reported, whatever its result.
  EXPECT_EQ(sink_.Take(), Codes{100});
  // A failed connect still ends the pause, so the monitor goes on trying.
  EXPECT_EQ(StatusOf(1).active, 1);
  world_.SetHostUp(kHostA, true);
  ASSERT_TRUE(clock_.Advance(500, 1));
  EXPECT_EQ(Binding(world_), "A");  // the monitor handled it at its next pass
}

TEST_F(ShareListTest, FailoverTwiceReturnsToTheStartAndReportsBoth) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord noFailover = MakeRecord(0, 'G');
  noFailover.failoverEnabled = 0;
  ShareRecord r = MakeRecord(0, 'F');
  // G gets identifier 1 and has no failover; F gets 2 and has one.
  list_->StoreShare(noFailover);
  list_->StoreShare(r);
  RunStartUps(2, 2);
  world_.SetHostUp(kHostA, true);
  sink_.Take();
  // Refused with 0 and no report, which is why the codes below hold two entries and not three.
  EXPECT_EQ(list_->FailoverDrive(1), 0);
  EXPECT_EQ(list_->HasFailover(1), 0);
  EXPECT_EQ(list_->HasFailover(2), 1);
  EXPECT_EQ(list_->FailoverDrive(2), 1);
  EXPECT_EQ(Binding(world_), "B");
  EXPECT_EQ(list_->FailoverDrive(2), 1);
  EXPECT_EQ(Binding(world_), "A");
  // The way back to the primary is reported with the same code as the way to the failover.
  EXPECT_EQ(sink_.Take(), (Codes{101, 101}));
}

TEST_F(ShareListTest, RemovingAConnectedShareReleasesItButTheFileKeepsIt) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord r = MakeRecord(0, 'F');
  list_->StoreShare(r);
  RunStartUps(1, 1);
  ASSERT_TRUE(list_->Save());
  sink_.Take();
  // Removing releases the drive and reports 103 before the call returns, but writing the file is
  // left to the next save.
  ASSERT_EQ(list_->RemoveShare(1), 1);
  EXPECT_EQ(Binding(world_), "-");
  EXPECT_EQ(sink_.Take(), Codes{103});
  EXPECT_EQ(LettersInFile(), std::vector<int>{'F'});
  // The share is gone from the list, and an unknown identifier counts as not connected.
  EXPECT_EQ(list_->IsConnected(1), 0);
}

TEST_F(ShareListTest, ProgramEndReleasesDrivesReportsAndWritesChangesBeforeTheLogCloses) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord r = MakeRecord(0, 'F');
  list_->StoreShare(r);  // not saved
  RunStartUps(1, 1);
  // The list's end has to release and report first, then write the unsaved share, with the log
  // still open for the report.
  list_.reset();
  EXPECT_EQ(Binding(world_), "-");
  EXPECT_EQ(sink_.Codes().back(), 103);
  EXPECT_EQ(LettersInFile(), std::vector<int>{'F'});
}

// --- adds from elsewhere than the share sheet, and the drives' state feed ------------------------

TEST_F(ShareListTest, AddFromAnotherThreadTakesEachLetterOnce) {
  WriteShareFile({Paused(4, 'G')});
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  const ActionCommands none{};
  ShareRecord taken = Paused(0, 'G');
  // The loaded share 4 watches G already. A refusal leaves the record's identifier at 0 and the
  // list unchanged.
  EXPECT_EQ(list_->AddShare(taken, none), CShareList::AddResult::kLetterWatched);
  EXPECT_EQ(taken.shareId, 0);
  EXPECT_FALSE(list_->IsChanged());

  // Several callers at once, two letters: one share each, every other call refused.
  std::vector<std::thread> callers;
  std::atomic<int> added{0}, refused{0};
  for (int i = 0; i < 8; ++i) {
    // The number is copied, because the loop goes on changing it while the thread starts. The rest
    // can be taken by reference, as all threads are joined below.
    callers.emplace_back([&, i] {
      ShareRecord r = Paused(0, i % 2 == 0 ? 'K' : 'M');
      const CShareList::AddResult result = list_->AddShare(r, none);
      (result == CShareList::AddResult::kAdded ? added : refused)++;
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(added.load(), 2);
  EXPECT_EQ(refused.load(), 6);
  EXPECT_EQ(list_->Count(), 3);
  EXPECT_TRUE(list_->IsChanged());
  EXPECT_NE(list_->IdOfLetter('K'), 0);
  EXPECT_NE(list_->IdOfLetter('M'), 0);
  EXPECT_EQ(list_->IdOfLetter('G'), 4);
  EXPECT_EQ(list_->IdOfLetter('Z'), 0);
  // M is the highest of the letters G, K and M, so it comes first whichever thread got in first.
  EXPECT_EQ(list_->Ids().front(), list_->IdOfLetter('M')) << "the order rule holds";
  // The shares are 4, 5 and 6, so 6 start delays bring all three monitors through.
  RunStartUps(3, 6);
}

TEST_F(ShareListTest, AddIsRefusedWhileTheListIsNotLoaded) {
  // Not a whole record, so Load fails. The refusal then names the unloaded list as its reason and
  // not the letter.
  testdata::WriteAll(dir_ / "share.dat", "broken");
  MakeList();
  ASSERT_FALSE(list_->Load(dir_.path()));
  ShareRecord r = Paused(0, 'K');
  EXPECT_EQ(list_->AddShare(r, ActionCommands{}), CShareList::AddResult::kNotLoaded);
  EXPECT_EQ(list_->IdOfLetter('K'), 0);
}

TEST_F(ShareListTest, TheStateFeedHearsReportedChangesAndManualOperations) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  std::mutex mutex;
  std::vector<std::string> heard;
  list_->SetStateListener([&](int shareId, int letter, DriveState state) {
    // State changes can come from a monitor's thread as well as from the test's, so the list of
    // texts is guarded.
    std::lock_guard<std::mutex> hold(mutex);
    const char* name = state == DriveState::kPrimary    ? "primary"
                       : state == DriveState::kFailover ? "failover"
                                                        : "unavailable";
    heard.push_back(std::to_string(shareId) + std::string(1, static_cast<char>(letter)) + " " +
                    name);
  });
  // Swaps the texts out under the lock, so one that arrives meanwhile is kept for the next call.
  const auto take = [&] {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<std::string> out;
    out.swap(heard);
    return out;
  };
  ShareRecord r = MakeRecord(0, 'F');
  list_->StoreShare(r);
  RunStartUps(1, 1);
  // Share identifier, letter and state in one text: share 1 on F is "1F primary".
  EXPECT_EQ(take(), std::vector<std::string>{"1F primary"});
  RunPass(1);
  EXPECT_TRUE(take().empty()) << "a pass that changes nothing is not reported";
  world_.SetHostUp(kHostA, false);
  RunPass(1);
  EXPECT_EQ(take(), std::vector<std::string>{"1F failover"});
  ASSERT_EQ(list_->DisconnectDrive(1), 1);
  EXPECT_EQ(take(), std::vector<std::string>{"1F unavailable"});
  list_->ConnectDrive(1);
  // Connecting tries the primary, finds host A down and ends on the failover; what is heard is the
  // state reached.
  EXPECT_EQ(take(), std::vector<std::string>{"1F failover"});
  // The drive is on the failover, so switching leads back to the primary on host A. As that is
  // down, the drive ends up with neither.
  list_->FailoverDrive(1);
  EXPECT_EQ(take(), std::vector<std::string>{"1F unavailable"}) << "the primary is down";
  // Once the listener is gone, nothing reaches it, also not the release at the end.
  list_->SetStateListener({});
  world_.SetHostUp(kHostA, true);
  list_->ConnectDrive(1);
  // Removing releases the drive, a change that would have been heard if the listener were still
  // set.
  list_->RemoveShare(1);
  EXPECT_TRUE(take().empty());
}

// Both drive-operation modes run the same drives; with 0 each share has its own.
class ThreadModeTest : public ShareListTest, public testing::WithParamInterface<int> {};

TEST_P(ThreadModeTest, EveryShareIsConnected) {
  // The parameter is the thread mode, so each test of this suite runs once for each way of
  // operating drives.
  MakeList(GetParam());
  ASSERT_TRUE(list_->Load(dir_.path()));
  for (int letter : {'F', 'G', 'H'}) {
    ShareRecord r = MakeRecord(0, letter);
    list_->StoreShare(r);
  }
  RunStartUps(3, 3);
  for (int letter : {'F', 'G', 'H'}) EXPECT_EQ(Binding(world_, letter), "A");
  // One connect report for each share; the codes are equal, so the order in which the monitors ran
  // does not matter.
  EXPECT_EQ(sink_.Take(), (Codes{100, 100, 100}));
}

INSTANTIATE_TEST_SUITE_P(Modes, ThreadModeTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& p) {
                           // Names the two runs in the test output instead of numbering them.
                           return p.param == 0 ? std::string("PrivateDriveOps")
                                               : std::string("SharedDriveOps");
                         });

// --- a server that never answers -----------------------------------------------------------------

// F on host A (space checked), G on host B failing over to A. Then every call to host A's server
// waits until the test releases it, and F's next pass runs into one: nothing else may wait.
class HeldServerTest : public ShareListTest, public testing::WithParamInterface<int> {
 protected:
  void StartAndHoldA() {
    MakeList(GetParam());
    ASSERT_TRUE(list_->Load(dir_.path()));
    ShareRecord f = MakeRecord(0, 'F');
    // The space check gives F's pass a reason to call its server even when nothing is wrong with
    // the drive.
    f.checkSpace = 1;
    ShareRecord g = MakeRecord(0, 'G');
    // With its targets swapped G has its primary on host B, so its ordinary pass does not run into
    // the held server.
    std::swap(g.primary, g.failover);
    list_->StoreShare(f);
    list_->StoreShare(g);
    RunStartUps(2, 2);
    ASSERT_EQ(Binding(world_, 'F'), "A");
    ASSERT_EQ(sink_.Take(), (Codes{100, 100}));
    world_.HoldCalls(kHostA);
    // Jump moves the time on without waiting for the monitors to settle, which F's cannot do while
    // its call is held.
    clock_.Jump(4000);
    // Goes on only when F's pass is really inside the held call, or the tests could finish their
    // reads before it got there.
    ASSERT_TRUE(world_.WaitForHeldCalls(1));
  }
};

TEST_P(HeldServerTest, EveryReadAndEveryActionReturnsAtOnce) {
  StartAndHoldA();
  EXPECT_EQ(list_->IsConnected(1), 1);
  EXPECT_EQ(list_->HasFailover(1), 1);
  ShareRecord rec;
  ASSERT_EQ(list_->GetShare(1, &rec), 1);
  RecordingView view;
  list_->FillList(view);
  ASSERT_EQ(view.rows.size(), 2u);
  list_->RefreshRow(view, 1);
  RecordingCombo combo;
  // The result is the letter to propose. D is free here; C is offered in the list but not
  // proposed.
  EXPECT_EQ(list_->FillDriveCombo(combo, 1), 'D');
  list_->SetNotifyWindow([](int) {});
  // Without a window the pass that waits has no pause after it, which the clock would hold.
  list_->SetNotifyWindow(nullptr);
  list_->ApplySettings(4, 0, "", "", "");
  rec.spaceThreshold = 3;
  // Changing the share whose pass is stuck has to work as well: the new record is taken without
  // waiting for the pass.
  EXPECT_EQ(list_->StoreShare(rec), 1);
  ShareRecord added = Paused(0, 'H');
  EXPECT_EQ(list_->StoreShare(added), 1);
  EXPECT_TRUE(list_->Save());

  // Two operations on F: queued behind the pass, run one after the other once it has ended.
  auto done = Results::Make();
  list_->FailoverDriveAsync(1, done->Callback());
  list_->FailoverDriveAsync(1, done->Callback());
  EXPECT_EQ(done->Count(), 0u);
  // Counts the operations asked for and not yet ended, here both failovers. The row is marked busy
  // as long as this is above 0.
  EXPECT_EQ(StatusOf(1).busy, 2);
  list_->FillList(view);
  EXPECT_TRUE(view.rows[view.FindRowByData(1)].busy);
  EXPECT_FALSE(view.rows[view.FindRowByData(2)].busy);
  EXPECT_EQ(Binding(world_, 'F'), "A");

  world_.ReleaseCalls(kHostA);
  // Both operations succeed, and Wait gives them real time because they run on another thread.
  EXPECT_EQ(done->Wait(2), (std::vector<int>{1, 1}));
  EXPECT_EQ(Binding(world_, 'F'), "A");  // over to B and back
  EXPECT_EQ(StatusOf(1).busy, 0);
  // Two manual operations, two reports; the pass that was held adds none.
  EXPECT_EQ(sink_.Take(), (Codes{101, 101}));
  list_->RefreshRow(view, 1);
  EXPECT_FALSE(view.rows[view.FindRowByData(1)].busy);
}

TEST_P(HeldServerTest, ARemovedShareLeavesTheListAtOnceAndIsReleasedOnceTheServerAnswers) {
  StartAndHoldA();
  auto failover = Results::Make();
  list_->FailoverDriveAsync(1, failover->Callback());
  auto removed = Results::Make();
  list_->RemoveShareAsync(1, removed->Callback());
  // The list and its changed mark follow the request at once, while the callback waits for the
  // drive to be released.
  EXPECT_EQ(list_->Ids(), std::vector<int>{2});
  EXPECT_TRUE(list_->IsChanged());
  EXPECT_EQ(removed->Count(), 0u);
  // Its letter is not offered for a new share before its drive is released.
  const auto offered = [&](int letter) {
    RecordingCombo combo;
    list_->FillDriveCombo(combo, 1);
    return std::any_of(combo.entries.begin(), combo.entries.end(),
                       [letter](const auto& e) { return e.second == letter; });
  };
  EXPECT_FALSE(offered('F'));
  world_.ReleaseCalls(kHostA);
  EXPECT_EQ(removed->Wait(1), std::vector<int>{1});
  // The callback comes after the release, so by now the letter has to be free again.
  EXPECT_TRUE(offered('F'));
  // The failover asked for before the removal never ran: the share was stopped first.
  EXPECT_EQ(failover->Wait(1), std::vector<int>{0});
  EXPECT_EQ(Binding(world_, 'F'), "-");
  // Only the release is reported; a failover that had run would have left a 101 before it.
  EXPECT_EQ(sink_.Take(), Codes{103});
}

INSTANTIATE_TEST_SUITE_P(Modes, HeldServerTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& p) {
                           return p.param == 0 ? std::string("PrivateDriveOps")
                                               : std::string("SharedDriveOps");
                         });

TEST_F(ShareListTest, AnOperationOnAShareThatIsGoneIsDoneAtOnce) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  auto done = Results::Make();
  list_->ConnectDriveAsync(99, done->Callback());
  list_->RemoveShareAsync(99, done->Callback());
  // Checked without waiting: for an unknown share the callback runs with 0 before the call
  // returns, so no caller is left waiting.
  EXPECT_EQ(done->Count(), 2u);
  EXPECT_EQ(done->Wait(2), (std::vector<int>{0, 0}));
}

TEST_F(ShareListTest, TheStartDelayHoldsNothingAndOperationsWaitForTheStartUp) {
  // Identifier 30 makes the start delay 30 x 333 = 9990 ms, so everything up to the clock's
  // advance happens inside it.
  ShareRecord late = MakeRecord(30, 'F');
  late.reconnect = 0;
  WriteShareFile({late});
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  // The monitor is in its start delay of 30 x 333 ms.
  EXPECT_EQ(list_->IsConnected(30), 0);
  RecordingView view;
  list_->FillList(view);
  EXPECT_EQ(view.rows.size(), 1u);
  ShareRecord rec;
  ASSERT_EQ(list_->GetShare(30, &rec), 1);
  EXPECT_EQ(list_->StoreShare(rec), 1);
  EXPECT_TRUE(list_->Save());
  auto done = Results::Make();
  list_->FailoverDriveAsync(30, done->Callback());
  // The failover is accepted but has to wait, since the drive is not bound to anything yet.
  EXPECT_EQ(done->Count(), 0u);
  ASSERT_TRUE(clock_.Advance(30 * 333, 1));
  // The start-up bound the primary, then the failover ran, then the first pass saw the drive on
  // the failover.
  EXPECT_EQ(done->Wait(1), std::vector<int>{1});
  EXPECT_EQ(Binding(world_), "B");
  // One report from the operation and one from the monitor's first pass, which finds the drive on
  // the failover.
  EXPECT_EQ(sink_.Take(), (Codes{101, 101}));
}

TEST_F(ShareListTest, ThePauseAfterANotificationHoldsNothingAndTheReportsFollowIt) {
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  list_->ApplySettings(4, 0, "", "", "");
  ShareRecord f = MakeRecord(0, 'F');
  list_->StoreShare(f);
  RunStartUps(1, 1);
  sink_.Take();
  auto notified = Results::Make();
  // With a window set, a pass waits after notifying it and reports to the log only when that pause
  // is over.
  list_->SetNotifyWindow(notified->Callback());
  world_.SetHostUp(kHostA, false);
  RunPass(1);  // the pass fails over and stays in its pause after the notification
  // The notification carries the share's identifier.
  ASSERT_EQ(notified->Wait(1), std::vector<int>{1});
  RecordingView view;
  list_->FillList(view);
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].image, kStatusFailover);
  // The row already shows the failover's path although the log has heard nothing, so the views do
  // not wait for the pause.
  EXPECT_EQ(view.rows[0].text.at(2), "\\\\nasB\\backup");
  EXPECT_EQ(view.rows[0].text.at(3), "2");
  EXPECT_EQ(sink_.Take(), Codes{});
  // 500 ms are enough to end the pause, and the report held back by it then comes.
  ASSERT_TRUE(clock_.Advance(500, 1));
  EXPECT_EQ(sink_.Take(), Codes{101});
}

// --- the status list and the drive combo ------------------------------------------------------

// A resume or a network change, wired as the program wires its watcher: every monitor runs its
// pass at once, without waiting for its interval.
TEST_F(ShareListTest, AWatchedChangeMakesEveryMonitorRunItsPassAtOnce) {
  WriteShareFile({MakeRecord(1, 'F'), MakeRecord(2, 'G')});
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  RunStartUps(2, 2);
  ASSERT_EQ(sink_.Take(), (std::vector<int>{100, 100}));
  FakeChangeWatcher watcher;
  // The watcher's callback asks all monitors for a pass and ignores which change it was.
  watcher.Start([this](platform::Change) { list_->CheckAllNow(); });
  // The primary went while the machine slept; the passes it takes to notice come at once.
  world_.SetHostUp(kHostA, false);
  // Kept to show at the end that the passes ran without any virtual time going by.
  const int64_t now = clock_.NowMs();
  ASSERT_TRUE(watcher.Fire(platform::Change::kResumed));
  std::vector<int> reported;
  // The passes run on their own threads, so the codes are gathered in real time, for about 5 s at
  // most. Each Take empties the log, so what it gave has to be added up.
  for (int waited = 0; reported.size() < 2 && waited < 5000; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int code : sink_.Take()) reported.push_back(code);
  }
  EXPECT_EQ(reported, (std::vector<int>{101, 101}));
  // Waits until both monitors have finished and are back on the clock, so the drives can be read
  // without racing them.
  ASSERT_TRUE(clock_.Settle(2));
  EXPECT_EQ(clock_.NowMs(), now) << "no interval waited for";
  EXPECT_EQ(Binding(world_, 'F'), "B");
  EXPECT_EQ(Binding(world_, 'G'), "B");
  watcher.Stop();
  // A stopped watcher passes nothing on and says so with false.
  EXPECT_FALSE(watcher.Fire(platform::Change::kNetwork));
}

TEST_F(ShareListTest, FillListShowsEveryShareAndRefreshRowOnlyChangedOnes) {
  // Sizes are in bytes: 700 shifted left by 20 bits is 700 MiB free, which column 4 shows as
  // "700".
  world_.SetShareSpace(kHostA, kShareA, 700ull << 20, 1000ull << 20);
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord spaced = MakeRecord(0, 'F');
  spaced.checkSpace = 1;
  ShareRecord paused = Paused(0, 'G');
  list_->StoreShare(spaced);
  list_->StoreShare(paused);
  RunStartUps(2, 2);

  RecordingView view;
  list_->FillList(view);
  EXPECT_EQ(view.announced, 2);
  ASSERT_EQ(view.rows.size(), 2u);
  // G stands above F because rows follow the list's order, from the highest letter down.
  const auto& g = view.rows[0];
  EXPECT_EQ(g.data, 2);
  EXPECT_EQ(g.image, kStatusOther);
  EXPECT_EQ(g.text.at(1), "G:");
  EXPECT_EQ(g.text.at(2), "\\\\nasA\\data");
  // Column 3 tells the state as a number: 0 here for not connected, 1 below for the primary and 2
  // after a failover.
  EXPECT_EQ(g.text.at(3), "0");
  // Space is not checked for this share, so the cell holds a blank; a checked share that is not
  // connected shows "0" instead.
  EXPECT_EQ(g.text.at(4), " ");
  const auto& f = view.rows[1];
  EXPECT_EQ(f.data, 1);
  EXPECT_EQ(f.image, kStatusPrimary);
  EXPECT_EQ(f.text.at(1), "F:");
  EXPECT_EQ(f.text.at(3), "1");
  EXPECT_EQ(f.text.at(4), "700");

  view.writes = 0;
  list_->RefreshRow(view, 1);
  EXPECT_EQ(view.writes, 0);  // nothing changed since the fill
  list_->FailoverDrive(1);
  // Refreshing compares with what was last shown, so only the changed cells are written.
  list_->RefreshRow(view, 1);
  EXPECT_EQ(view.rows[1].image, kStatusFailover);
  EXPECT_EQ(view.rows[1].text.at(2), "\\\\nasB\\backup");
  EXPECT_EQ(view.writes, 4);  // the lamp and columns 2 to 4, never the drive

  list_->DisconnectDrive(1);
  list_->RefreshRow(view, 1);
  EXPECT_EQ(view.rows[1].image, kStatusOther);
  EXPECT_EQ(view.rows[1].text.at(4), "0");  // not connected: no free space shown
}

TEST_F(ShareListTest, FillListOfAnUnloadedListLeavesItEmpty) {
  MakeList();
  RecordingView view;
  // Rows left over from an earlier fill, to show that the view is cleared even when there is
  // nothing to put in.
  view.rows.resize(3);
  list_->FillList(view);
  EXPECT_TRUE(view.rows.empty());
  // No count was announced: after clearing, the list stops because it is not loaded.
  EXPECT_EQ(view.announced, -1);
}

TEST_F(ShareListTest, DriveComboOffersFreeAndNetworkLettersButNotUsedOnes) {
  // D is in use by an entry that is not a share of this list, so it must not be offered either
  // time.
  world_.AddOwnEntry('D');
  MakeList();
  ASSERT_TRUE(list_->Load(dir_.path()));
  ShareRecord f = Paused(0, 'F');
  ShareRecord g = Paused(0, 'G');
  list_->StoreShare(f);
  list_->StoreShare(g);
  world_.AddFolder("/srv/gone");
  RecordingCombo combo;
  // E is the proposal because D is taken; C is free and offered but passed over.
  EXPECT_EQ(list_->FillDriveCombo(combo, 1), 'E');
  std::string offered;
  for (const auto& [text, data] : combo.entries) {
    offered += text[0];
    // The data is the letter's character code, so 69 goes with the text "E:".
    EXPECT_EQ(text, std::string(1, static_cast<char>(data)) + ":");
  }
  // D is missing as the machine's own entry, F and G as letters of the list's shares. The row
  // begins at C, without A and B.
  EXPECT_EQ(offered, "CEHIJKLMNOPQRSTUVWXYZ");

  // Without excluding, the shares' letters are offered too; a local folder binding is not.
  world_.AddLink('H', "/srv/gone");
  // The same combo is filled again, so the entries from the first call have to be cleared by the
  // list.
  EXPECT_EQ(list_->FillDriveCombo(combo, 0), 'E');
  offered.clear();
  for (const auto& e : combo.entries) offered += e.first[0];
  // F and G are back because their shares no longer count, while H is gone because it now leads to
  // a local folder.
  EXPECT_EQ(offered, "CEFGIJKLMNOPQRSTUVWXYZ");
}

}  // namespace
