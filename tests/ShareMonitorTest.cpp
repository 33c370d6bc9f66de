/*
 * Exercises CShareMonitor on a simulated drive with a primary host A and a failover host B,
 * checking where each pass leaves the drive letter and which event codes it logs. The monitor
 * works on its own thread, while the test thread moves a fake clock forward, so intervals and
 * delays pass without real waiting. A typical case fills in the record and the world, starts the
 * monitor, runs the start-up with the first pass, empties the recorded codes, changes the world
 * and runs one more pass. Binding, codes, sounds, action output and the fake's call counters are
 * then compared. The latency cases use the system clock instead, because they measure how quickly
 * a stop takes effect.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "EngineFixture.h"
#include "core/ShareMonitor.h"

namespace {

using namespace enginetest;
using Codes = std::vector<int>;

// Free-space queries that fail on demand while listings still work.
class FlakySpace : public platform::IFileSystem {
 public:
  explicit FlakySpace(std::shared_ptr<platform::IFileSystem> inner) : inner_(std::move(inner)) {}
  bool ListOne(const std::string& folder) override { return inner_->ListOne(folder); }
  bool OpensFolder(const std::string& folder, const platform::SlowAnswer& slow) override {
    return inner_->OpensFolder(folder, slow);
  }
  bool Readable(const std::string& folder) override { return inner_->Readable(folder); }
  bool Exists(const std::string& path) override { return inner_->Exists(path); }
  // The call is counted and onCall runs before the failure is decided, so a failing query still
  // shows in calls and still costs time. On failure neither output is written.
  bool Space(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes) override {
    calls.fetch_add(1);
    if (onCall) onCall();
    if (fail.load()) return false;
    return inner_->Space(path, freeBytes, totalBytes);
  }
  // Atomic because the test changes these while the monitor thread may be inside a query.
  std::atomic<bool> fail{false};
  std::atomic<int> calls{0};
  std::function<void()> onCall;  // set before the monitor starts

 private:
  std::shared_ptr<platform::IFileSystem> inner_;
};

// Waits (real time, up to 5 s) for work the monitor thread does while the clock stands still.
template <typename Pred>
bool WaitUntil(Pred pred) {
  // Only the sleeps are counted, 1000 of 5 ms each, so on a busy machine the wait can last longer
  // than 5 s.
  for (int waited = 0; !pred() && waited < 5000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The predicate runs again here even if it was already true, so it must only look. One that
  // takes the recorded codes would find them gone on this second call.
  return pred();
}

// Owns the fake surroundings and the monitor under test. Members are destroyed in reverse order of
// declaration, so monitor_ stays last, after the things it is given pointers to.
class ShareMonitorTest : public testing::Test {
 protected:
  ShareMonitorTest() {
    AddTwoHosts(world_);
    platform::DriveEnv env = world_.Env();
    // The wrapper has to be in env before CDriveOps is built from it, otherwise the free-space
    // queries would bypass the counter and the failure switch. space_ keeps it reachable for the
    // tests.
    space_ = std::make_shared<FlakySpace>(env.files);
    env.files = space_;
    ops_ = std::make_unique<CDriveOps>(env);
    log_.Open(1, 1, "");
    rec_ = MakeRecord(1);
  }
  // Stops the monitor while the log, the clock and the drive operations it was given still exist.
  ~ShareMonitorTest() override { monitor_.reset(); }

  // Builds the monitor from rec_ and actions_ as they stand now, so a test sets both up before
  // calling this. Without a clock argument the monitor runs on the fake one.
  void Start(platform::IClock* clock = nullptr) {
    MonitorHooks hooks;
    hooks.clock = clock != nullptr ? clock : &clock_;
    hooks.playSound = sounds_.Hook();
    // The interval is in seconds: 4 becomes the 4000 ms that RunPass moves the clock by. Change
    // both together.
    const MonitorSettings settings = MakeSettings(4);
    monitor_ = std::make_unique<CShareMonitor>(rec_, actions_, &settings, &log_, ops_.get(),
                                               nullptr, hooks);
  }
  // The start delay, the start-up connection and the first pass.
  void RunStartAndFirstPass() { ASSERT_TRUE(clock_.Advance(rec_.shareId * 333, 1)); }
  // Moves the clock by exactly one interval, enough for one pass. A failing ASSERT_TRUE returns
  // from this helper alone; the calling test carries on with its next line.
  void RunPass() { ASSERT_TRUE(clock_.Advance(4000, 1)); }
  // Gives one status a command that the helper records: 0 is connected, 1 is failover, 2 is error.
  // A status without a command leaves no line, which lets a test show which change ran its action.
  void SetAction(int status) { fixedtext::Set(actions_.commandLine[status], helper_.Command()); }

  FakeDriveEnv world_;
  FakeClock clock_;
  std::shared_ptr<FlakySpace> space_;
  std::unique_ptr<CDriveOps> ops_;
  RecordingLog sink_;
  // Declared after sink_ because it is built with the sink's address and must be destroyed before
  // it.
  CEventLog log_{&sink_};
  RecordingSounds sounds_;
  ArgvHelper helper_;
  ShareRecord rec_;
  ActionCommands actions_{};
  std::unique_ptr<CShareMonitor> monitor_;
};

// --- the pass table ---------------------------------------------------------------------------

enum class Start { kOnPrimary, kOnFailover };
// What happens to the world between the first pass and the pass being tested. The two kBindOther
// values point the letter at a folder that is neither target; they differ only in whether that
// folder exists.
enum class Change {
  kNone,
  kPrimaryDown,
  kPrimaryUp,
  kFailoverDown,
  kFailoverDownPrimaryUp,
  kBindOtherListable,
  kBindOtherDead,
  kUnbind,
  kUnbindPrimaryDown,
};

// One starting state, one change and the outcome of the single pass that follows. An empty
// reported list means the pass logged nothing, even if it moved the drive.
struct PassRow {
  const char* name;
  Start start;
  Change change;
  int reconnect;
  // Holds for the tested pass only when the row starts on the failover, since the start-up needs
  // the failover enabled to get there.
  int failoverEnabled;
  // "A" or "B" for the two hosts, "-" for an unbound letter, otherwise the path the letter is
  // linked to.
  const char* bindingAfter;  // as Binding() gives it
  Codes reported;            // by the pass after the change
};

class PassTableTest : public ShareMonitorTest, public testing::WithParamInterface<PassRow> {};

constexpr const char* kOther = "/srv/other";

TEST_P(PassTableTest, ActsAndReportsAsItsRowSays) {
  const PassRow& row = GetParam();
  rec_.reconnect = row.reconnect;
  // A row that starts on the failover gets there through a real start-up: failover enabled and
  // host A down. The row's own flag is handed over afterwards with SetRecord.
  rec_.failoverEnabled = row.start == Start::kOnFailover ? 1 : row.failoverEnabled;
  if (row.start == Start::kOnFailover) world_.SetHostUp(kHostA, false);
  Start();
  RunStartAndFirstPass();
  ASSERT_EQ(Binding(world_), row.start == Start::kOnPrimary ? "A" : "B");
  // Throws away what the start-up logged, so that the Take at the end returns only the codes of
  // the tested pass.
  sink_.Take();

  // The record's flags for the pass itself; taken over at the next pass.
  ShareRecord r = rec_;
  r.failoverEnabled = row.failoverEnabled;
  monitor_->SetRecord(r);
  switch (row.change) {
    case Change::kNone:
      break;
    case Change::kPrimaryDown:
      world_.SetHostUp(kHostA, false);
      break;
    case Change::kPrimaryUp:
      world_.SetHostUp(kHostA, true);
      break;
    case Change::kFailoverDown:
      world_.SetHostUp(kHostB, false);
      break;
    case Change::kFailoverDownPrimaryUp:
      world_.SetHostUp(kHostB, false);
      world_.SetHostUp(kHostA, true);
      break;
    case Change::kBindOtherListable:
      // Creating the folder is the only extra step; the shared case below then releases the letter
      // and links it. Without the folder the same link leads nowhere, which is the dead variant.
      world_.AddFolder(kOther);
      [[fallthrough]];
    case Change::kBindOtherDead:
      ops_->DisconnectNetwork(kLetter);
      world_.AddLink(kLetter, kOther);
      break;
    case Change::kUnbindPrimaryDown:
      // Takes the primary away as well, so the pass that finds the letter unbound cannot simply
      // bind A again.
      world_.SetHostUp(kHostA, false);
      [[fallthrough]];
    case Change::kUnbind:
      ops_->DisconnectNetwork(kLetter);
      break;
  }
  RunPass();
  EXPECT_EQ(Binding(world_), row.bindingAfter);
  EXPECT_EQ(sink_.Take(), row.reported);
}

// Code 100 stands for the primary, 101 for the failover and 102 for an error. For example,
// PrimaryLostFailsOver starts on A, loses host A, and the next pass binds B and logs 101.
// UnboundRebindsPrimary logs nothing, because the drive ends the pass in the state already
// reported. Returning from a working failover also logs nothing yet, whereas returning from a lost
// one logs 100 in the same pass.
INSTANTIATE_TEST_SUITE_P(
    Rows, PassTableTest,
    testing::Values(
        PassRow{"PrimaryListableNothing", Start::kOnPrimary, Change::kNone, 1, 1, "A", {}},
        PassRow{"FailoverListablePrimaryBackSwitchesUnreported",
                Start::kOnFailover,
                Change::kPrimaryUp,
                1,
                1,
                "A",
                {}},
        PassRow{"FailoverListablePrimaryStillDownStays",
                Start::kOnFailover,
                Change::kNone,
                1,
                1,
                "B",
                {}},
        PassRow{"FailoverListableWithoutReconnectStays",
                Start::kOnFailover,
                Change::kPrimaryUp,
                0,
                1,
                "B",
                {}},
        PassRow{"NeitherListableLeftBoundReported",
                Start::kOnPrimary,
                Change::kBindOtherListable,
                1,
                1,
                kOther,
                {102}},
        PassRow{"PrimaryLostFailsOver", Start::kOnPrimary, Change::kPrimaryDown, 1, 1, "B", {101}},
        PassRow{"PrimaryLostWithoutFailoverReleased",
                Start::kOnPrimary,
                Change::kPrimaryDown,
                1,
                0,
                "-",
                {102}},
        PassRow{"FailoverLostReturnsToPrimary",
                Start::kOnFailover,
                Change::kFailoverDownPrimaryUp,
                1,
                1,
                "A",
                {100}},
        PassRow{"FailoverLostWithoutReconnectReleased",
                Start::kOnFailover,
                Change::kFailoverDown,
                0,
                1,
                "-",
                {102}},
        PassRow{"FailoverLostPrimaryDownReleased",
                Start::kOnFailover,
                Change::kFailoverDown,
                1,
                1,
                "-",
                {102}},
        PassRow{"NeitherNotListableUntouched",
                Start::kOnPrimary,
                Change::kBindOtherDead,
                1,
                1,
                kOther,
                {102}},
        PassRow{"UnboundRebindsPrimary", Start::kOnPrimary, Change::kUnbind, 1, 1, "A", {}},
        PassRow{"UnboundPrimaryDownBindsFailover",
                Start::kOnPrimary,
                Change::kUnbindPrimaryDown,
                1,
                1,
                "B",
                {101}},
        PassRow{"UnboundPrimaryDownNoFailoverStaysUnbound",
                Start::kOnPrimary,
                Change::kUnbindPrimaryDown,
                1,
                0,
                "-",
                {102}},
        PassRow{"UnboundWithoutReconnectStaysUnbound",
                Start::kOnPrimary,
                Change::kUnbind,
                0,
                1,
                "-",
                {102}}),
    [](const testing::TestParamInfo<PassRow>& p) { return std::string(p.param.name); });

TEST_F(ShareMonitorTest, PassesLookAtTheDrivesRootAndReadNothingFromIt) {
  Start();
  RunStartAndFirstPass();
  // Taken after the first pass, so the start-up's own calls do not count against the five passes
  // below.
  const int lists = world_.ListCalls(), looks = world_.OpenCalls();
  for (int i = 0; i < 5; ++i) RunPass();
  EXPECT_EQ(world_.ListCalls(), lists);
  EXPECT_EQ(world_.OpenCalls() - looks, 5) << "one look at the drive per pass";
  // This is a total and not a difference: the single probe belongs to the start-up.
  EXPECT_EQ(world_.ProbeCount(), 1) << "a share that answers is never probed by a pass";
}

// The primary stops answering while the drive is on it: whether the pass waits out the bound
// before it fails over depends on the probe of the silent host alone.
struct SilentRow {
  const char* name;
  bool pingAnswers;
  // How often the fake saw a hanging call abandoned early and how often it was waited out to the
  // bound. In each row one of them is 1 and the other 0.
  int earlyGiveUps, boundWaits;
};

class SilentPrimaryTest : public ShareMonitorTest, public testing::WithParamInterface<SilentRow> {};

TEST_P(SilentPrimaryTest, FailsOverInTheSamePass) {
  Start();
  RunStartAndFirstPass();
  ASSERT_EQ(sink_.Take(), Codes{100});
  // Calls to A hang in both rows; the next line decides only whether the host still answers the
  // probe.
  world_.SetCallsHang(kHostA, true);
  world_.SetHostUp(kHostA, GetParam().pingAnswers);
  RunPass();
  EXPECT_EQ(Binding(world_), "B");
  EXPECT_EQ(sink_.Take(), Codes{101});
  // These totals include the start-up, which must therefore have added nothing to either of them.
  EXPECT_EQ(world_.EarlyGiveUps(), GetParam().earlyGiveUps);
  EXPECT_EQ(world_.BoundWaits(), GetParam().boundWaits);
}

INSTANTIATE_TEST_SUITE_P(Rows, SilentPrimaryTest,
                         testing::Values(SilentRow{"HostGoneIsGivenUpAfterTheProbe", false, 1, 0},
                                         SilentRow{"HostAnsweringPingIsWaitedFor", true, 0, 1}),
                         [](const testing::TestParamInfo<SilentRow>& p) {
                           return std::string(p.param.name);
                         });

// A folder failover is a Linux path: only the exact folder is the failover; the same letters in
// another case are another folder, bound by someone else, and left alone.
struct FolderCaseRow {
  const char* name;
  const char* linkedFolder;
  Codes reported;
};

class FolderFailoverCaseTest : public ShareMonitorTest,
                               public testing::WithParamInterface<FolderCaseRow> {};

TEST_P(FolderFailoverCaseTest, IsRecognisedByItsExactPath) {
  // Clears the whole target first, so nothing of the host B failover remains beside the folder.
  rec_.failover = ShareTarget{};
  rec_.failover.targetType = 1;
  fixedtext::Set(rec_.failover.directory, "/srv/Backup");
  rec_.reconnect = 0;
  world_.SetHostUp(kHostA, false);
  // Both spellings exist as folders, so listing succeeds for either link and only the comparison
  // of the paths can tell them apart.
  world_.AddFolder("/srv/Backup");
  world_.AddFolder("/srv/BACKUP");
  world_.AddLink(kLetter, GetParam().linkedFolder);
  Start();
  RunStartAndFirstPass();
  EXPECT_EQ(sink_.Take(), GetParam().reported);
  // The link stays where it was in both rows; the difference shows only in the code, 101 for the
  // failover and 102 for a stranger's folder.
  EXPECT_EQ(Binding(world_), GetParam().linkedFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderFailoverCaseTest,
    testing::Values(FolderCaseRow{"exact_path_is_the_failover", "/srv/Backup", Codes{101}},
                    FolderCaseRow{"other_case_is_another_folder", "/srv/BACKUP", Codes{102}}),
    [](const auto& row) { return std::string(row.param.name); });

// A huge Interval set by hand: the passes keep to it instead of running every half second.
TEST_F(ShareMonitorTest, AHugeIntervalIsKeptNotOverflowed) {
  // Built by hand because Start always uses the 4 second interval.
  MonitorHooks hooks;
  hooks.clock = &clock_;
  hooks.playSound = sounds_.Hook();
  // 2147484 x 1000 is 2147484000, just above the largest signed 32-bit value of 2147483647. Kept
  // in 64 bits it is almost 25 days, so the hour below stays well inside one interval.
  MonitorSettings settings = MakeSettings(2147484);  // x 1000 overflows 32 bits
  monitor_ =
      std::make_unique<CShareMonitor>(rec_, actions_, &settings, &log_, ops_.get(), nullptr, hooks);
  RunStartAndFirstPass();
  EXPECT_EQ(monitor_->Status().interval, int64_t{2147484} * 1000);
  EXPECT_EQ(sink_.Take(), Codes{100});
  // The primary goes away. An hour of virtual time later no pass has seen it (with the overflow
  // a pass ran every half second and failed over at once).
  world_.SetHostUp(kHostA, false);
  ASSERT_TRUE(clock_.Advance(3600 * 1000, 1));
  EXPECT_EQ(sink_.Take(), Codes{});
  EXPECT_EQ(Binding(world_), "A");
}

// --- start-up ---------------------------------------------------------------------------------

TEST_F(ShareMonitorTest, WithoutAutostartPausesWithoutTouchingTheDrive) {
  rec_.autostart = 0;
  Start();
  // A minute covers the 333 ms start delay and more than a dozen intervals, so a monitor that was
  // merely late would show up here.
  ASSERT_TRUE(clock_.Advance(60000, 1));
  EXPECT_EQ(world_.MountCalls(), 0);
  EXPECT_EQ(world_.ProbeCount(), 0);
  EXPECT_EQ(Binding(world_), "-");
  EXPECT_TRUE(sink_.Codes().empty());
  EXPECT_EQ(monitor_->Status().active, 0);
}

TEST_F(ShareMonitorTest, StartDelayIsShareIdTimes333Ms) {
  rec_.shareId = 3;
  Start();
  // The delay is 3 x 333 = 999 ms: nothing may be mounted at 998, and one more millisecond must
  // connect the drive.
  ASSERT_TRUE(clock_.Advance(998, 1));
  EXPECT_EQ(world_.MountCalls(), 0);
  ASSERT_TRUE(clock_.Advance(1, 1));
  EXPECT_EQ(Binding(world_), "A");
  EXPECT_EQ(sink_.Take(), Codes{100});
}

TEST_F(ShareMonitorTest, AutostartRebindsABoundDriveAndTheFirstPassReportsWithSoundAndAction) {
  SetAction(0);
  // Binds the letter before any monitor exists. The unmount count is read after this, so a rise
  // can only come from the monitor releasing the old binding.
  ops_->ConnectTarget(kLetter, rec_.primary);
  const int unmountsBefore = world_.UnmountCalls();
  Start();
  RunStartAndFirstPass();
  EXPECT_GT(world_.UnmountCalls(), unmountsBefore);  // released first
  EXPECT_EQ(Binding(world_), "A");
  EXPECT_EQ(sink_.Take(), Codes{100});
  EXPECT_EQ(sounds_.Played(), std::vector<std::string>{"connect.wav"});
  EXPECT_EQ(helper_.Lines(1), std::vector<std::string>{"F: CONNECT OK"});
  EXPECT_EQ(monitor_->Status().changeCount, 1);
}

TEST_F(ShareMonitorTest, AutostartFallsBackToTheFailoverAtStart) {
  world_.SetHostUp(kHostA, false);
  SetAction(1);
  Start();
  RunStartAndFirstPass();
  EXPECT_EQ(Binding(world_), "B");
  EXPECT_EQ(sink_.Take(), Codes{101});
  EXPECT_EQ(helper_.Lines(1), std::vector<std::string>{"F: FAILOVER OK"});
}

TEST_F(ShareMonitorTest, MonitorThreadRunsBelowNormalPriority) {
  Start();
  RunStartAndFirstPass();
  // getpriority may return -1 as a valid value, so errno is cleared beforehand and checked after
  // both calls to tell a failure from a result.
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, 0);
  // Linux keeps the nice value per thread and accepts a thread id here. A higher value means a
  // lower priority, hence the greater-than below.
  const int monitor = getpriority(PRIO_PROCESS, static_cast<id_t>(monitor_->ThreadTid()));
  ASSERT_EQ(errno, 0);
  EXPECT_GT(monitor, own);
}

// --- change and report rules ------------------------------------------------------------------

TEST_F(ShareMonitorTest, SwitchBackToThePrimaryIsReportedOnTheNextPass) {
  SetAction(0);
  world_.SetHostUp(kHostA, false);
  Start();
  RunStartAndFirstPass();
  ASSERT_EQ(sink_.Take(), Codes{101});
  world_.SetHostUp(kHostA, true);
  RunPass();
  EXPECT_EQ(Binding(world_), "A");
  // The pass that moves the drive logs nothing; the following pass finds it on the primary and
  // reports the change.
  EXPECT_EQ(sink_.Take(), Codes{});
  RunPass();
  EXPECT_EQ(sink_.Take(), Codes{100});
  // Only status 0 has a command, so the failover at the start played its sound but added no line
  // here.
  EXPECT_EQ(helper_.Lines(1), std::vector<std::string>{"F: CONNECT OK"});
  EXPECT_EQ(sounds_.Played(), (std::vector<std::string>{"failover.wav", "connect.wav"}));
  EXPECT_EQ(monitor_->Status().changeCount, 2);
}

// The return to the primary probes it once and mounts it once: the test's mount is the one the
// letter is bound to.
TEST_F(ShareMonitorTest, SwitchBackProbesAndMountsThePrimaryOnce) {
  world_.SetHostUp(kHostA, false);
  Start();
  RunStartAndFirstPass();
  ASSERT_EQ(sink_.Take(), Codes{101});
  world_.SetHostUp(kHostA, true);
  const int probes = world_.ProbeCount(), mounts = world_.MountCalls();
  const int unmounts = world_.UnmountCalls();
  RunPass();
  EXPECT_EQ(Binding(world_), "A");
  EXPECT_EQ(world_.ProbeCount() - probes, 1);
  // A trial mount that was dropped and then made again for the letter would give 2 here and one
  // more unmount below.
  EXPECT_EQ(world_.MountCalls() - mounts, 1);
  EXPECT_EQ(world_.UnmountCalls() - unmounts, 1) << "the failover's alone";
  EXPECT_FALSE(world_.IsMounted(kHostB, kShareB));
  EXPECT_EQ(sink_.Take(), Codes{});
  RunPass();
  EXPECT_EQ(sink_.Take(), Codes{100});
}

TEST_F(ShareMonitorTest, UnboundWithoutReconnectIsReportedOnce) {
  SetAction(2);
  rec_.reconnect = 0;
  Start();
  RunStartAndFirstPass();
  sink_.Take();
  ops_->DisconnectNetwork(kLetter);
  // All four passes find the same error, but only the first is a change of status, so one code and
  // one action line are expected.
  for (int i = 0; i < 4; ++i) RunPass();
  EXPECT_EQ(sink_.Take(), Codes{102});
  EXPECT_EQ(helper_.Lines(1), std::vector<std::string>{"F: ERROR FAIL"});
  EXPECT_EQ(Binding(world_), "-");
}

TEST_F(ShareMonitorTest, WithoutMessagesNothingIsLoggedOrSoundedButTheActionRuns) {
  rec_.messages = 0;
  SetAction(0);
  Start();
  RunStartAndFirstPass();
  EXPECT_TRUE(sink_.Codes().empty());
  EXPECT_TRUE(sounds_.Played().empty());
  EXPECT_EQ(helper_.Lines(1), std::vector<std::string>{"F: CONNECT OK"});
}

// --- a pass at once ------------------------------------------------------------------------

TEST_F(ShareMonitorTest, CheckNowEndsTheIntervalWaitAndTheNextPassComesAnIntervalLater) {
  Start();
  RunStartAndFirstPass();
  ASSERT_EQ(sink_.Take(), Codes{100});
  ASSERT_TRUE(clock_.Advance(1000, 1));
  world_.SetHostUp(kHostA, false);
  const int64_t asked = clock_.NowMs();
  monitor_->CheckNow();
  // Codes() still includes the 100 taken above, so a size of 2 means the 101 has arrived. The
  // clock stands still, so the wait has to be in real time.
  ASSERT_TRUE(WaitUntil([&] { return sink_.Codes().size() == 2; }));
  EXPECT_EQ(sink_.Take(), Codes{101});
  ASSERT_TRUE(clock_.Settle(1));
  EXPECT_EQ(clock_.NowMs(), asked);
  // The pass asked for counts as the interval's: the next one comes a whole interval later.
  const int looks = world_.OpenCalls();
  // 1000 ms of the interval had gone by before the request, so an unchanged schedule would bring
  // the next pass after 3000 ms. Silence up to 3999 rules that out.
  ASSERT_TRUE(clock_.Advance(3999, 1));
  EXPECT_EQ(world_.OpenCalls(), looks);
  ASSERT_TRUE(clock_.Advance(1, 1));
  EXPECT_EQ(world_.OpenCalls(), looks + 1);
}

TEST_F(ShareMonitorTest, CheckNowLeavesAPausedMonitorAndAStartDelayAlone) {
  rec_.shareId = 3;
  Start();
  monitor_->CheckNow();
  ASSERT_TRUE(clock_.Advance(998, 1));
  EXPECT_EQ(world_.MountCalls(), 0) << "the start delay is kept";
  ASSERT_TRUE(clock_.Advance(1, 1));
  EXPECT_EQ(Binding(world_), "A");
  // The first pass came with the start-up; the request made before it asks for no other.
  const int looks = world_.OpenCalls();
  ASSERT_TRUE(clock_.Advance(3999, 1));
  EXPECT_EQ(world_.OpenCalls(), looks);

  rec_.autostart = 0;
  monitor_.reset();
  Start();
  // Steps past the 999 ms start delay again, so the monitor is paused and no longer waiting to
  // start when CheckNow comes.
  ASSERT_TRUE(clock_.Advance(999, 1));
  const int calls = world_.MountCalls() + world_.OpenCalls();
  monitor_->CheckNow();
  // Nothing signals that a pass did not happen, so the monitor thread gets some real time in which
  // a wrong wake-up would show in the counters.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(clock_.Advance(500, 1));
  EXPECT_EQ(world_.MountCalls() + world_.OpenCalls(), calls) << "a paused monitor checks nothing";
}

// Asked while a pass is still in its pause after a notification: the next pass follows it.
TEST_F(ShareMonitorTest, CheckNowDuringAPassGivesAnotherPassRightAfterIt) {
  rec_.checkSpace = 1;  // every pass notifies, then pauses one step
  Start();
  RunStartAndFirstPass();
  // An empty callback is enough, since the test needs only the pause that follows the
  // notification.
  monitor_->SetWindow([](int) {});
  RunPass();  // in its pause now
  const int looks = world_.OpenCalls();
  monitor_->CheckNow();
  // One 500 ms step ends the pause but is far short of the 4000 ms interval, so the extra look can
  // come only from the request.
  ASSERT_TRUE(clock_.Advance(500, 1));
  EXPECT_EQ(world_.OpenCalls(), looks + 1);
}

TEST_F(ShareMonitorTest, NotificationsCarryTheIdAndTheirPauseCountsTowardTheInterval) {
  rec_.checkSpace = 1;  // every pass with a space check notifies
  std::mutex m;
  std::vector<std::pair<int, int64_t>> calls;  // guarded by m
  Start();
  RunStartAndFirstPass();
  // Set after the first pass, so that the four passes below give exactly four calls.
  monitor_->SetWindow([&](int id) {
    std::lock_guard<std::mutex> hold(m);
    calls.emplace_back(id, clock_.NowMs());
  });
  for (int i = 0; i < 4; ++i) RunPass();
  // The last pass is still in its pause after the notification, holding the share.
  ASSERT_TRUE(clock_.Advance(500, 1));
  EXPECT_EQ(monitor_->Status().changedMark, 1);
  // m only after the share lock is free: the monitor thread takes m inside it.
  std::lock_guard<std::mutex> hold(m);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].first, 1);
  for (size_t i = 1; i < calls.size(); ++i) {
    // If the 500 ms pause were added to the interval, the notifications would be 4500 ms apart.
    EXPECT_EQ(calls[i].second - calls[i - 1].second, 4000);
  }
}

// --- free space -------------------------------------------------------------------------------

struct SpaceRow {
  const char* name;
  uint64_t totalMb;
  uint64_t freeMb;
  // An index into a table of percentages, not a percentage: the rows use 0 for 1%, 5 for 10% and
  // 13 for 50%.
  int thresholdIndex;
  bool alarm;
};

class FreeSpaceTest : public ShareMonitorTest, public testing::WithParamInterface<SpaceRow> {};

// The limit is the number of whole hundreds of MB in the total times the percentage, and the alarm
// needs less than that. A total of 150 at 10% gives 1 x 10 = 10, so 9 alarms and 10 does not,
// although a plain tenth would be 15. A total of 99 has no whole hundred, the limit is 0, and even
// 0 free does not alarm.
TEST_P(FreeSpaceTest, AlarmsBelowPercentOfWholeHundredsOfTheTotal) {
  const SpaceRow& row = GetParam();
  // The rows are in MB and the fake takes bytes; Status() gives the free space back in MB.
  world_.SetShareSpace(kHostA, kShareA, row.freeMb << 20, row.totalMb << 20);
  rec_.checkSpace = 1;
  rec_.spaceThreshold = row.thresholdIndex;
  SetAction(2);
  Start();
  RunStartAndFirstPass();
  EXPECT_EQ(sink_.Take(), (row.alarm ? Codes{110, 102} : Codes{100}));
  EXPECT_EQ(monitor_->Status().freeSpace, static_cast<int>(row.freeMb));
  EXPECT_EQ(monitor_->IsConnected(), 1);  // a full drive stays connected
  if (row.alarm) {
    EXPECT_EQ(helper_.Lines(1), std::vector<std::string>{"F: ERROR FAIL"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FreeSpaceTest,
    testing::Values(SpaceRow{"Total1000At10PercentFree99", 1000, 99, 5, true},
                    SpaceRow{"Total1000At10PercentFree100", 1000, 100, 5, false},
                    SpaceRow{"Total150At10PercentFree9", 150, 9, 5, true},
                    SpaceRow{"Total150At10PercentFree10", 150, 10, 5, false},
                    SpaceRow{"Total99NeverAlarms", 99, 0, 13, false},
                    SpaceRow{"Total1000At1PercentFree9", 1000, 9, 0, true},
                    SpaceRow{"Total1000At50PercentFree499", 1000, 499, 13, true},
                    SpaceRow{"ThresholdOutsideTheTableTakesTheLast", 1000, 499, 99, true}),
    [](const testing::TestParamInfo<SpaceRow>& p) { return std::string(p.param.name); });

TEST_F(ShareMonitorTest, LowSpaceReportsErrorOnceAnd110EveryPassThenConnectedAgain) {
  world_.SetShareSpace(kHostA, kShareA, 50ull << 20, 1000ull << 20);
  rec_.checkSpace = 1;
  rec_.spaceThreshold = 5;
  Start();
  RunStartAndFirstPass();
  RunPass();
  RunPass();
  // With 50 MB free against a limit of 100, each of the three passes logs 110. The 102 comes only
  // with the first, when the status changes to error.
  EXPECT_EQ(sink_.Take(), (Codes{110, 102, 110, 110}));
  world_.SetShareSpace(kHostA, kShareA, 500ull << 20, 1000ull << 20);
  RunPass();
  EXPECT_EQ(sink_.Take(), Codes{100});
}

TEST_F(ShareMonitorTest, FailedSpaceQueryMeasuresZeroAgainstTheKeptTotal) {
  world_.SetShareSpace(kHostA, kShareA, 500ull << 20, 1000ull << 20);
  rec_.checkSpace = 1;
  rec_.spaceThreshold = 5;
  Start();
  RunStartAndFirstPass();
  ASSERT_EQ(sink_.Take(), Codes{100});
  // The failed query counts as 0 MB free, while the total of 1000 from the first pass is kept. The
  // limit therefore stays 100, and 0 is below it.
  space_->fail = true;
  RunPass();
  EXPECT_EQ(sink_.Take(), (Codes{110, 102}));
  EXPECT_EQ(monitor_->Status().freeSpace, 0);
}

TEST_F(ShareMonitorTest, FailedSpaceQueryWithoutAnyTotalNeverAlarms) {
  rec_.checkSpace = 1;
  rec_.spaceThreshold = 5;
  // Failing from the very first query leaves no total to work with, so the limit is 0 and 0 free
  // is not below it.
  space_->fail = true;
  Start();
  RunStartAndFirstPass();
  RunPass();
  EXPECT_EQ(sink_.Take(), Codes{100});
}

// The monitor's clock as a server that takes its time sees it: each free-space query moves the
// monitor's time on by its cost, and waits are the fake clock's.
class SlowQueryClock : public platform::IClock {
 public:
  explicit SlowQueryClock(FakeClock& inner) : inner_(inner) {}
  void Sleep(int ms) override { inner_.Sleep(ms); }
  bool WaitFor(platform::WakeSignal& wake, int ms) override { return inner_.WaitFor(wake, ms); }
  // Adds the query cost to the reported time only. Waits go straight to the fake clock, so Advance
  // still decides when a pass is due.
  int64_t NowMs() override { return inner_.NowMs() + spent.load(); }
  std::atomic<int64_t> spent{0};

 private:
  FakeClock& inner_;
};

// A query that reads a whole root from the server is not repeated every pass: once a hundred
// times its cost has passed. A cheap one runs every pass; a change of the drive measures at once.
TEST_F(ShareMonitorTest, ACostlySpaceQueryIsSpacedOutAndAChangeMeasuresAtOnce) {
  SlowQueryClock clock(clock_);
  std::atomic<int64_t> cost{0};
  // Runs inside the query, so time read before and after it differs by the cost. It is installed
  // before Start because the monitor thread calls it.
  space_->onCall = [&] { clock.spent.fetch_add(cost.load()); };
  world_.SetShareSpace(kHostA, kShareA, 500ull << 20, 1000ull << 20);
  rec_.checkSpace = 1;
  rec_.failoverEnabled = 1;
  Start(&clock);
  RunStartAndFirstPass();
  for (int i = 0; i < 3; ++i) RunPass();
  // One query from the first pass and one from each of the three after it.
  EXPECT_EQ(space_->calls.load(), 4) << "a cheap query runs every pass";

  cost = 100;  // the next query takes 100 ms: again after 10 s, at the third pass after it
  space_->calls = 0;
  for (int i = 0; i < 7; ++i) RunPass();
  // Passes are 4 s apart and the next query is due 10 s after the last, so passes 1, 4 and 7
  // measure.
  EXPECT_EQ(space_->calls.load(), 3);
  // Between queries the pass reports the last measurement, as before.
  world_.SetShareSpace(kHostA, kShareA, 10ull << 20, 1000ull << 20);
  RunPass();
  // This pass comes 4 s after the last query, so the new 10 MB is not seen yet and the old 500
  // stands.
  EXPECT_EQ(monitor_->Status().freeSpace, 500);

  space_->calls = 0;
  world_.SetHostUp(kHostA, false);
  // Only 8 s have passed since the last query, so the cost alone would still hold it back; the
  // move to the other target is what triggers it.
  RunPass();  // on the failover now: measured at once
  EXPECT_EQ(space_->calls.load(), 1);
  EXPECT_EQ(monitor_->Status().currentTarget, 1);
}

// --- stop -------------------------------------------------------------------------------------

TEST_F(ShareMonitorTest, StopReleasesAConnectedDriveAndReportsIt) {
  Start();
  RunStartAndFirstPass();
  sink_.Take();
  // Destroying the monitor is the stop. The sink outlives it, so the 103 logged on the way out can
  // still be read.
  monitor_.reset();
  EXPECT_EQ(Binding(world_), "-");
  EXPECT_FALSE(world_.IsMounted(kHostA, kShareA));
  EXPECT_EQ(sink_.Take(), Codes{103});
}

TEST_F(ShareMonitorTest, StopWithoutMessagesReleasesSilently) {
  rec_.messages = 0;
  Start();
  RunStartAndFirstPass();
  monitor_.reset();
  EXPECT_EQ(Binding(world_), "-");
  EXPECT_TRUE(sink_.Codes().empty());
}

// Real time: a stop must not wait for the next 500 ms step, nor for a long start delay.
struct StopRow {
  const char* name;
  int shareId;
  int autostart;
};

class StopLatencyTest : public ShareMonitorTest, public testing::WithParamInterface<StopRow> {};

TEST_P(StopLatencyTest, StopWakesTheMonitorAtOnce) {
  rec_.shareId = GetParam().shareId;
  rec_.autostart = GetParam().autostart;
  // The real clock is needed because a late wake-up would not show on a clock that the test itself
  // moves.
  Start(&platform::SystemClock());
  // Let it reach its idle state (start delay of share 1 is 333 ms).
  std::this_thread::sleep_for(std::chrono::milliseconds(rec_.shareId == 1 ? 600 : 50));
  const auto t0 = std::chrono::steady_clock::now();
  monitor_.reset();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  // The limit lies well under the 500 ms step, so a stop that waited for a step to run out would
  // usually exceed it.
  EXPECT_LT(ms, 200);
}

// Share 40 has a start delay of 40 x 333 = 13320 ms, so after the 50 ms sleep it is still waiting
// to start.
INSTANTIATE_TEST_SUITE_P(Rows, StopLatencyTest,
                         testing::Values(StopRow{"WaitingForTheInterval", 1, 1},
                                         StopRow{"Paused", 1, 0},
                                         StopRow{"InALongStartDelay", 40, 1}),
                         [](const testing::TestParamInfo<StopRow>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(ShareMonitorTest, StoppedInItsStartDelayNeverTouchesTheDrive) {
  rec_.shareId = 40;
  Start();
  // 320 ms short of the 13320 ms delay, so the stop comes before the start-up has begun.
  ASSERT_TRUE(clock_.Advance(13000, 1));
  monitor_.reset();
  EXPECT_EQ(world_.MountCalls(), 0);
  EXPECT_TRUE(sink_.Codes().empty());
}

}  // namespace
