// The bounded calls' workers: reused across calls and keys, a stuck key fails at once without a
// worker of its own, a worker freed from a stuck call serves again, a late result is dropped, and
// an unwaited call keeps its key busy until it ends. Asynchronous calls (begun by the caller,
// ended through their Finish from anywhere) take the same bound and keys without any worker. The
// GIO loop runs handed-over work in order on one thread of its own. The workers are process-wide,
// so every case counts them relative to what it found.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/BoundedCall.h"
#include "platform/GioLoop.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

int ProcessThreads() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs = 3000) {
  const auto end = Clock::now() + milliseconds(timeoutMs);
  while (!pred() && Clock::now() < end) std::this_thread::sleep_for(milliseconds(5));
  return pred();
}

// A thread that was joined may still be listed for a moment while the kernel ends it.
bool ThreadsBackTo(int threads) {
  return WaitUntil([&] { return ProcessThreads() == threads; }, 2000);
}

// A gate the test opens: calls that wait on it stand for a call stuck in the kernel.
struct Gate {
  std::mutex mutex;  // guards open
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> entered{0};
  void Open() {
    std::lock_guard<std::mutex> hold(mutex);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    ++entered;
    std::unique_lock<std::mutex> hold(mutex);
    cv.wait(hold, [&] { return open; });
  }
};

TEST(BoundedCallWorkers, AreReusedAcrossCallsAndKeys) {
  ASSERT_TRUE(platform::RunBounded("reuse-warm", [] { return true; }));
  const int workers = platform::BoundedWorkers();
  const int threads = ProcessThreads();
  auto ids = std::make_shared<std::set<std::thread::id>>();
  auto idsMutex = std::make_shared<std::mutex>();
  for (int i = 0; i < 200; ++i) {
    const std::string key = "reuse-" + std::to_string(i % 7);
    const bool want = i % 3 != 0;
    EXPECT_EQ(platform::RunBounded(key,
                                   [=] {
                                     std::lock_guard<std::mutex> hold(*idsMutex);
                                     ids->insert(std::this_thread::get_id());
                                     return want;
                                   }),
              want);
  }
  EXPECT_LE(ids->size(), static_cast<size_t>(workers))
      << "one after the other, the calls ran on the workers there were";
  EXPECT_EQ(platform::BoundedWorkers(), workers);
  EXPECT_TRUE(ThreadsBackTo(threads)) << ProcessThreads() << " threads, " << threads << " before";
}

TEST(BoundedCallWorkers, AStuckKeyFailsAtOnceWithoutAWorkerAndItsLateResultIsDropped) {
  auto gate = std::make_shared<Gate>();
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto stuck = [gate, runs] {
    ++*runs;
    gate->Wait();
    return true;
  };
  ASSERT_TRUE(platform::RunBounded("stuck-warm", [] { return true; }));
  const int workers = platform::BoundedWorkers();

  auto t = Clock::now();
  EXPECT_FALSE(platform::RunBounded("stuck-k", stuck, {}, milliseconds(100)));
  EXPECT_GE(SecondsSince(t), 0.09);
  EXPECT_TRUE(platform::IsStuck("stuck-k"));

  // Another key gets a worker of its own at once: the stuck one is not waited for.
  t = Clock::now();
  EXPECT_TRUE(platform::RunBounded(
      "stuck-other", [] { return true; }, {}, milliseconds(2000)));
  EXPECT_LT(SecondsSince(t), 1.0);
  const int withStuck = platform::BoundedWorkers();
  EXPECT_LE(withStuck, workers + 1);

  for (int i = 0; i < 20; ++i) {
    t = Clock::now();
    EXPECT_FALSE(platform::RunBounded("stuck-k", stuck, {}, milliseconds(2000)));
    EXPECT_LT(SecondsSince(t), 0.05) << "no wait while the key is stuck";
  }
  EXPECT_EQ(runs->load(), 1) << "nothing was started for the stuck key";
  EXPECT_EQ(platform::BoundedWorkers(), withStuck) << "and no worker either";

  gate->Open();
  ASSERT_TRUE(WaitUntil([] { return !platform::IsStuck("stuck-k"); }));
  // The late `true` went nowhere; the key's next call gives its own result.
  EXPECT_FALSE(platform::RunBounded("stuck-k", [] { return false; }));
  EXPECT_TRUE(platform::RunBounded("stuck-k", [] { return true; }));
  // The freed worker serves again: more calls start no worker.
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(platform::RunBounded("stuck-after", [] { return true; }));
  EXPECT_LE(platform::BoundedWorkers(), withStuck);
}

TEST(BoundedCallWorkers, GiveUpRunsOnTheCallersThreadAfterTheBound) {
  auto gate = std::make_shared<Gate>();
  std::thread::id gaveUpOn;
  const auto t = Clock::now();
  EXPECT_FALSE(platform::RunBounded(
      "giveup-k",
      [gate] {
        gate->Wait();
        return true;
      },
      [&] {
        gaveUpOn = std::this_thread::get_id();
        gate->Open();  // the cancellation reaches the call
      },
      milliseconds(150)));
  EXPECT_GE(SecondsSince(t), 0.14);
  EXPECT_EQ(gaveUpOn, std::this_thread::get_id());
  EXPECT_TRUE(WaitUntil([] { return !platform::IsStuck("giveup-k"); }));
}

// A call that has not answered within `after` asks the caller's rule whether to wait on.
struct SlowCase {
  const char* name;
  int answerMs;       // when the call answers (-1: only when the test lets it go)
  bool keepWaiting;   // what the rule says
  int ruleMs;         // how long the rule takes (a probe takes its time)
  bool asked;         // the rule was asked
  bool result;        // RunBounded's result
  bool stuck;         // the key is stuck afterwards
  double minS, maxS;  // how long the caller waited
};

class BoundedCallSlowAnswer : public testing::TestWithParam<SlowCase> {};

TEST_P(BoundedCallSlowAnswer, GivesUpEarlyOnlyWhenTheRuleSaysSo) {
  constexpr auto kAfter = milliseconds(60);
  constexpr auto kBound = milliseconds(600);
  const SlowCase& c = GetParam();
  auto gate = std::make_shared<Gate>();
  const int answerMs = c.answerMs;
  const std::string key = std::string("slow-") + c.name;
  std::atomic<bool> asked{false};
  std::thread::id askedOn;
  platform::SlowAnswer slow;
  slow.after = kAfter;
  slow.keepWaiting = [&] {
    asked = true;
    askedOn = std::this_thread::get_id();
    std::this_thread::sleep_for(milliseconds(c.ruleMs));
    return c.keepWaiting;
  };
  std::atomic<int> gaveUp{0};
  const auto t = Clock::now();
  const bool result = platform::RunBounded(
      key,
      [gate, answerMs] {
        if (answerMs < 0)
          gate->Wait();
        else
          std::this_thread::sleep_for(milliseconds(answerMs));
        return true;
      },
      [&] { ++gaveUp; }, kBound, slow);
  const double waited = SecondsSince(t);
  EXPECT_EQ(asked.load(), c.asked);
  if (c.asked) {
    EXPECT_EQ(askedOn, std::this_thread::get_id()) << "the rule runs on the caller's thread";
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(platform::IsStuck(key), c.stuck);
  EXPECT_EQ(gaveUp.load(), c.stuck ? 1 : 0);
  EXPECT_GE(waited, c.minS);
  EXPECT_LT(waited, c.maxS);
  gate->Open();
  EXPECT_TRUE(WaitUntil([&] { return !platform::IsStuck(key); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedCallSlowAnswer,
    testing::Values(
        SlowCase{"answers_in_time", 5, false, 0, false, true, false, 0.0, 0.06},
        SlowCase{"silent_rule_gives_up", -1, false, 100, true, false, true, 0.15, 0.5},
        SlowCase{"silent_rule_waits_to_the_bound", -1, true, 100, true, false, true, 0.59, 2.0},
        SlowCase{"answers_while_the_rule_runs", 120, false, 200, true, true, false, 0.2, 0.55},
        SlowCase{"answers_late_within_the_bound", 300, true, 50, true, true, false, 0.29, 0.59}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BoundedCallWorkers, ParallelCallsGetWorkersAndFewStayAfterwards) {
  constexpr int kParallel = 12;
  auto gate = std::make_shared<Gate>();
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < kParallel; ++i) {
    callers.emplace_back([&, i] {
      if (platform::RunBounded(
              "parallel-" + std::to_string(i),
              [gate] {
                gate->Wait();
                return true;
              },
              {}, milliseconds(5000)))
        ++ok;
    });
  }
  EXPECT_TRUE(WaitUntil([&] { return gate->entered.load() == kParallel; }))
      << "every call runs at once, none waits for another's worker";
  gate->Open();
  for (auto& c : callers) c.join();
  EXPECT_EQ(ok.load(), kParallel);
  EXPECT_TRUE(WaitUntil([] { return platform::BoundedWorkers() <= 4; }))
      << platform::BoundedWorkers() << " workers stayed";
}

TEST(BoundedCallWorkers, AnUnwaitedCallKeepsItsKeyBusyUntilItEnds) {
  auto gate = std::make_shared<Gate>();
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto call = [gate, runs] {
    ++*runs;
    gate->Wait();
    return true;
  };
  const auto t = Clock::now();
  ASSERT_TRUE(platform::StartBounded("start-k", call));
  EXPECT_LT(SecondsSince(t), 0.05) << "the caller does not wait";
  EXPECT_TRUE(platform::IsStuck("start-k"));
  EXPECT_FALSE(platform::StartBounded("start-k", call)) << "one call per key";
  EXPECT_FALSE(platform::RunBounded("start-k", [] { return true; }));
  EXPECT_TRUE(WaitUntil([&] { return runs->load() == 1; }));
  gate->Open();
  ASSERT_TRUE(WaitUntil([] { return !platform::IsStuck("start-k"); }));
  EXPECT_TRUE(platform::RunBounded("start-k", [] { return true; }));
  EXPECT_EQ(runs->load(), 1);
}

// An asynchronous call whose end the test gives: the Finish it was handed, kept for later.
struct Pending {
  std::mutex mutex;  // guards finish, begun
  platform::Finish finish;
  int begun = 0;
  std::function<bool(platform::Finish)> Start() {
    return [this](platform::Finish f) {
      std::lock_guard<std::mutex> hold(mutex);
      ++begun;
      finish = std::move(f);
      return true;
    };
  }
  void End(bool result) {
    platform::Finish f;
    {
      std::lock_guard<std::mutex> hold(mutex);
      f = finish;
    }
    ASSERT_TRUE(f) << "the call was never begun";
    f(result);
  }
  int Begun() {
    std::lock_guard<std::mutex> hold(mutex);
    return begun;
  }
};

TEST(BoundedCallAsync, EndsInTimeWithItsResultAndNoWorker) {
  ASSERT_TRUE(platform::RunBounded("async-warm", [] { return true; }));
  const int workers = platform::BoundedWorkers();
  const int threads = ProcessThreads();
  struct Case {
    const char* name;
    bool result;
    bool fromAnotherThread;  // else ended inside start, before it returns
  };
  for (const Case& c :
       {Case{"inside start, true", true, false}, Case{"inside start, false", false, false},
        Case{"another thread, true", true, true}, Case{"another thread, false", false, true}}) {
    SCOPED_TRACE(c.name);
    std::thread ender;
    const bool got = platform::RunBoundedAsync(
        std::string("async-") + c.name,
        [&](platform::Finish finish) {
          if (!c.fromAnotherThread) {
            finish(c.result);
            finish(!c.result);  // a second end changes nothing
          } else {
            ender = std::thread([finish, &c] {
              std::this_thread::sleep_for(milliseconds(20));
              finish(c.result);
            });
          }
          return true;
        },
        [] { ADD_FAILURE() << "given up although it ended in time"; }, milliseconds(3000));
    if (ender.joinable()) ender.join();
    EXPECT_EQ(got, c.result);
    EXPECT_FALSE(platform::IsStuck(std::string("async-") + c.name));
  }
  EXPECT_EQ(platform::BoundedWorkers(), workers);
  EXPECT_TRUE(ThreadsBackTo(threads)) << ProcessThreads() << " threads, " << threads << " before";
}

TEST(BoundedCallAsync, AGivenUpCallKeepsItsKeyStuckUntilItEndsAndItsResultIsDropped) {
  Pending pending;
  bool gaveUp = false;
  const auto t = Clock::now();
  EXPECT_FALSE(platform::RunBoundedAsync(
      "async-stuck", pending.Start(), [&] { gaveUp = true; }, milliseconds(100)));
  EXPECT_GE(SecondsSince(t), 0.09);
  EXPECT_TRUE(gaveUp);
  EXPECT_TRUE(platform::IsStuck("async-stuck"));
  for (int i = 0; i < 5; ++i) {
    const auto u = Clock::now();
    EXPECT_FALSE(platform::RunBoundedAsync("async-stuck", pending.Start()));
    EXPECT_LT(SecondsSince(u), 0.05) << "no wait while the key is stuck";
  }
  EXPECT_EQ(pending.Begun(), 1) << "nothing was begun for the stuck key";
  // Another key is not held up by it.
  EXPECT_TRUE(platform::RunBoundedAsync("async-stuck-other", [](platform::Finish f) {
    f(true);
    return true;
  }));

  pending.End(true);  // late: the `true` goes nowhere
  EXPECT_FALSE(platform::IsStuck("async-stuck"));
  EXPECT_FALSE(platform::RunBoundedAsync("async-stuck", [](platform::Finish f) {
    f(false);
    return true;
  }));
}

TEST(BoundedCallAsync, ACallThatCannotBeginFailsAndLeavesItsKeyFree) {
  EXPECT_FALSE(platform::RunBoundedAsync(
      "async-nostart", [](platform::Finish) { return false; },
      [] { ADD_FAILURE() << "nothing to give up"; }, milliseconds(2000)));
  EXPECT_FALSE(platform::IsStuck("async-nostart"));
  EXPECT_FALSE(
      platform::StartBoundedAsync("async-nostart", [](platform::Finish) { return false; }));
  EXPECT_FALSE(platform::IsStuck("async-nostart"));
}

TEST(BoundedCallAsync, AnUnwaitedCallKeepsItsKeyBusyUntilItEnds) {
  Pending pending;
  const auto t = Clock::now();
  ASSERT_TRUE(platform::StartBoundedAsync("async-start", pending.Start()));
  EXPECT_LT(SecondsSince(t), 0.05) << "the caller does not wait";
  EXPECT_TRUE(platform::IsStuck("async-start"));
  EXPECT_FALSE(platform::StartBoundedAsync("async-start", pending.Start())) << "one per key";
  EXPECT_FALSE(platform::RunBounded("async-start", [] { return true; }));
  pending.End(true);
  EXPECT_FALSE(platform::IsStuck("async-start"));
  EXPECT_EQ(pending.Begun(), 1);
  EXPECT_TRUE(platform::RunBounded("async-start", [] { return true; }));
}

TEST(GioLoop, RunsHandedOverWorkInOrderOnOneThreadOfItsOwn) {
  std::mutex mutex;  // guards order, threads
  std::condition_variable cv;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  constexpr int kPieces = 50;
  for (int i = 0; i < kPieces; ++i) {
    ASSERT_TRUE(platform::OnGioLoop([&, i] {
      EXPECT_TRUE(platform::OnGioLoopThread());
      // Work handed over from the loop itself runs after this piece, not inside it.
      if (i == 0) {
        platform::OnGioLoop([&] {
          std::lock_guard<std::mutex> hold(mutex);
          order.push_back(-1);
          cv.notify_all();
        });
      }
      std::lock_guard<std::mutex> hold(mutex);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
    }));
  }
  EXPECT_FALSE(platform::OnGioLoopThread());
  std::unique_lock<std::mutex> hold(mutex);
  ASSERT_TRUE(
      cv.wait_for(hold, std::chrono::seconds(10), [&] { return order.size() == kPieces + 1; }));
  std::vector<int> pieces;
  for (int v : order)
    if (v >= 0) pieces.push_back(v);
  for (int i = 0; i < kPieces; ++i) EXPECT_EQ(pieces[i], i);
  EXPECT_NE(order.front(), -1);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

}  // namespace
