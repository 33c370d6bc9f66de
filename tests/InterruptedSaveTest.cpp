// Interrupted saves: a helper saves share.dat and action.dat through the program's own code in a
// loop and is killed with SIGKILL at random moments, hundreds of times, each new run starting
// from what the last one left. After every kill each file must be exactly the last generation
// the helper reported complete or the one it was writing, never a mix or a cut-off file, and it
// must load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "core/ShareFile.h"
#include "reporting/ActionList.h"
#include "tests/InterruptedSaveContent.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Trials() {
  const char* v = std::getenv("ORBELIN_SAVE_TRIALS");
  return v ? std::atoi(v) : 400;
}

struct HelperRun {
  long shareDone = 0;  // last generation reported complete
  long actionDone = 0;
  bool ready = false;
  int status = 0;
};

class InterruptedSave : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/orbelin-kill.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Starts the helper, waits until it has loaded, lets it save for delay, kills it.
  HelperRun KillAfter(std::chrono::microseconds delay) {
    HelperRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string helper = ORBELIN_SAVE_LOOP;
    std::string folder = folder_.string();
    char* argv[] = {helper.data(), folder.data(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      return run;
    }
    std::string seen;
    auto readSome = [&](int timeoutMs) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
      return true;
    };
    // Loading what the last kill left is part of the trial: the helper says R once both loaded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find("R 0\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!readSome(1000)) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
          pid = -1;
          run.status = st;
          break;
        }
      }
    }
    run.ready = seen.find("R 0\n") != std::string::npos;
    if (pid > 0) {
      if (run.ready) std::this_thread::sleep_for(delay);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &run.status, 0);
    }
    while (readSome(0)) {
    }
    ::close(out[0]);
    std::istringstream lines(seen);
    char what = 0;
    long g = 0;
    while (lines >> what >> g) {
      if (what == 'S') run.shareDone = g;
      if (what == 'A') run.actionDone = g;
    }
    return run;
  }

  int LeftoverNewFiles() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder_)) {
      if (e.path().filename().string().rfind(".", 0) == 0) ++n;
    }
    return n;
  }

  fs::path folder_;
};

TEST_F(InterruptedSave, EveryKillLeavesTheOldOrTheNewFileNeverATornOne) {
  std::mt19937 random(std::random_device{}());
  // Up to a few whole save cycles: most kills land inside a write, a flush or a rename.
  std::uniform_int_distribution<int> delayUs(0, 12000);
  const int trials = Trials();
  long shareBase = 0;  // what the file held before each run
  long actionBase = 0;
  int newerThanReported = 0;
  int killedWhileWriting = 0;
  for (int t = 0; t < trials; ++t) {
    const int before = LeftoverNewFiles();
    HelperRun run = KillAfter(std::chrono::microseconds(delayUs(random)));
    ASSERT_TRUE(run.ready) << "trial " << t << ": the helper did not load what was left, status "
                           << run.status;
    ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
        << "trial " << t << ": the helper stopped by itself, status " << run.status;
    if (LeftoverNewFiles() > before) ++killedWhileWriting;

    const std::string share = ReadWhole(folder_ / "share.dat");
    const long sg = savetrial::ShareGeneration(share);
    const long sDone = run.shareDone ? run.shareDone : shareBase;
    ASSERT_TRUE(sg == sDone || sg == sDone + 1)
        << "trial " << t << ": share.dat claims generation " << sg << ", last complete " << sDone;
    ASSERT_EQ(share, savetrial::ShareFileBytes(sg)) << "trial " << t << ": share.dat is torn";

    const std::string action = ReadWhole(folder_ / "action.dat");
    const long ag = savetrial::ActionGeneration(action);
    const long aDone = run.actionDone ? run.actionDone : actionBase;
    ASSERT_TRUE(ag == aDone || ag == aDone + 1)
        << "trial " << t << ": action.dat claims generation " << ag << ", last complete " << aDone;
    ASSERT_EQ(action, savetrial::ActionFileBytes(ag)) << "trial " << t << ": action.dat is torn";

    if (sg == sDone + 1 || ag == aDone + 1) ++newerThanReported;
    shareBase = sg;
    actionBase = ag;
  }

  // The files left by the last kill load through the program's own code.
  int records = 0;
  EXPECT_TRUE(
      sharefile::Load(sharefile::PathIn(folder_.string()), [&](ShareRecord&) { ++records; }));
  EXPECT_EQ(records, savetrial::ShareCount(shareBase));
  CActionList actions;
  EXPECT_EQ(actions.Load(folder_.string()), 1);
  EXPECT_EQ(actions.Count(), savetrial::ActionCount(actionBase));

  // The kills must have hit saves of both files, not only the gaps between them.
  EXPECT_GE(shareBase, trials / 20) << "too few share saves ran to prove anything";
  EXPECT_GE(actionBase, trials / 20) << "too few action saves ran to prove anything";
  EXPECT_GE(killedWhileWriting, trials / 20) << "too few kills landed inside a write";
  std::printf(
      "%d trials: %ld share saves, %ld action saves; %d kills inside a write, %d after "
      "a save completed but before it was reported; %d unfinished new files left\n",
      trials, shareBase, actionBase, killedWhileWriting, newerThanReported, LeftoverNewFiles());
  RecordProperty("trials", trials);
}

}  // namespace
