#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The child shell scripts write their answer beside and rename it, so a reader never sees half.
const char kPrintArgs[] =
    "/bin/sh -c 'for a; do echo \"[$a]\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"' ";

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process state letter of /proc/<pid>/stat, or 0 when the pid is gone.
char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Children of this process that have ended and were never waited for.
std::vector<pid_t> OurZombies() {
  std::vector<pid_t> zombies;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "status");
    std::string line;
    char state = 0;
    pid_t parent = 0;
    while (std::getline(in, line)) {
      if (line.rfind("State:", 0) == 0) state = line.substr(6).find('Z') != std::string::npos;
      if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
    }
    if (state && parent == getpid()) zombies.push_back(std::atoi(name.c_str()));
  }
  return zombies;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "orbelin-process.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    out_ = dir_ / "out";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a child and returns what it wrote to out_ ("" after 5 s without an answer).
  std::string RunAndRead(const std::string& commandLine) {
    std::string error;
    EXPECT_TRUE(platform::StartDetached(commandLine, &error)) << error;
    if (!WaitFor([&] { return fs::exists(out_); }, 5s)) return "";
    return ReadAll(out_);
  }

  fs::path dir_;
  fs::path out_;
};

struct SplitRow {
  const char* name;
  const char* args;      // appended to the child's command line
  const char* expected;  // one "[arg]" line per argument the child received
};

class ProcessSplitTest : public ProcessTest, public ::testing::WithParamInterface<SplitRow> {};

TEST_P(ProcessSplitTest, ChildGetsTheWordsLiterally) {
  EXPECT_EQ(RunAndRead(kPrintArgs + out_.string() + " " + GetParam().args), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProcessSplitTest,
    ::testing::Values(
        SplitRow{"DoubleQuotedBlanks", "\"two  words\" plain", "[two  words]\n[plain]\n"},
        SplitRow{"SingleQuoted", "'it is' \"x'y\"", "[it is]\n[x'y]\n"},
        SplitRow{"BackslashJoins", "a\\ b", "[a b]\n"},
        SplitRow{"NoVariables", "$HOME \"$HOME\" ${PATH}", "[$HOME]\n[$HOME]\n[${PATH}]\n"},
        SplitRow{"NoCommandSubstitution", "$(id) `id`", "[$(id)]\n[`id`]\n"},
        SplitRow{"NoGlobbing", "* /*", "[*]\n[/*]\n"},
        SplitRow{"NoOperators", "';' x;y '&&' '|' '>' z", "[;]\n[x;y]\n[&&]\n[|]\n[>]\n[z]\n"},
        SplitRow{"EmptyQuotedWord", "'' x", "[]\n[x]\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProcessTest, OperatorsAreNotRun) {
  // Unquoted, a shell would run the second command and create the file.
  std::string marker = (dir_ / "ran").string();
  RunAndRead(kPrintArgs + out_.string() + " a ; touch " + marker + " && touch " + marker);
  EXPECT_FALSE(fs::exists(marker));
}

struct FailRow {
  const char* name;
  const char* commandLine;
};

class ProcessFailTest : public ::testing::TestWithParam<FailRow> {};

TEST_P(ProcessFailTest, ReturnsFalseWithAReason) {
  std::string error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::StartDetached(GetParam().commandLine, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProcessFailTest,
    ::testing::Values(FailRow{"Empty", ""}, FailRow{"OnlyBlanks", "   "},
                      FailRow{"UnbalancedQuote", "/bin/echo \"open"},
                      FailRow{"MissingPath", "/nonexistent/orbelin-program arg"},
                      FailRow{"MissingOnPath", "orbelin-no-such-program-here arg"},
                      FailRow{"NotExecutable", "/etc/hostname"}, FailRow{"Folder", "/tmp"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProcessTest, ReturnsWhileTheChildRuns) {
  pid_t pid = 0;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::StartDetached("sleep 30", nullptr, &pid));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitFor([&] { return StateOf(pid) == 'S'; }, 2s));
  kill(pid, SIGTERM);
  // Nobody here waits for it, yet it must not linger as a zombie.
  EXPECT_TRUE(WaitFor([&] { return StateOf(pid) == 0; }, 3s)) << "state " << StateOf(pid);
}

TEST_F(ProcessTest, EndedChildrenLeaveNoZombies) {
  std::vector<pid_t> pids(8);
  for (auto& pid : pids) ASSERT_TRUE(platform::StartDetached("/bin/true", nullptr, &pid));
  for (pid_t pid : pids) {
    EXPECT_TRUE(WaitFor([&] { return StateOf(pid) == 0; }, 3s)) << pid << " " << StateOf(pid);
  }
  EXPECT_TRUE(OurZombies().empty());
}

TEST_F(ProcessTest, OnlyTheStandardStreamsAreInherited) {
  // Descriptors opened without close-on-exec, at numbers the child's shell will not use itself.
  int file = open("/dev/null", O_RDONLY);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::vector<int> ours = {fcntl(file, F_DUPFD, 200), fcntl(pipeFds[0], F_DUPFD, 300),
                           fcntl(pipeFds[1], F_DUPFD, 301)};
  for (int fd : {file, pipeFds[0], pipeFds[1]}) close(fd);

  char link[256] = {};
  ssize_t n = readlink("/proc/self/fd/0", link, sizeof link - 1);
  std::string ourStdin = n > 0 ? std::string(link, n) : "";

  std::string listing = RunAndRead(
      "/bin/sh -c '{ echo \"stdin=$(readlink /proc/$$/fd/0)\"; for f in /proc/$$/fd/*; do echo "
      "\"${f##*/}\"; done; } > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"' " +
      out_.string());
  for (int fd : ours) close(fd);

  std::istringstream lines(listing);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "stdin=" + ourStdin);
  std::vector<int> childFds;
  while (std::getline(lines, line)) childFds.push_back(std::atoi(line.c_str()));
  ASSERT_FALSE(childFds.empty());
  for (int fd : ours) {
    EXPECT_EQ(std::count(childFds.begin(), childFds.end(), fd), 0) << "fd " << fd << " leaked";
  }
}

TEST_F(ProcessTest, ChildStartsWithCleanSignalState) {
  // A program that waits for SIGTERM with sigwait blocks it on every thread, and many ignore
  // SIGPIPE; an action must still be stoppable and see broken pipes.
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  auto oldPipe = signal(SIGPIPE, SIG_IGN);

  std::string status = RunAndRead(
      "/bin/sh -c 'grep -E \"^Sig(Blk|Ign)\" /proc/self/status > \"$0.tmp\"; mv \"$0.tmp\" "
      "\"$0\"' " +
      out_.string());

  signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Masks of the classic signals 1..31; the C library's spawn leaves its own internal real-time
  // signals ignored, which no program sees.
  std::istringstream lines(status);
  std::string blocked, ignored;
  ASSERT_TRUE(lines >> blocked >> blocked >> ignored >> ignored) << status;
  EXPECT_EQ(std::stoull(blocked, nullptr, 16) & 0x7fffffffULL, 0u) << status;
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7fffffffULL, 0u) << status;
}

TEST_F(ProcessTest, ChildRunsInOurFolderWithOurEnvironment) {
  setenv("ORBELIN_PROCESS_TEST", "from parent", 1);
  std::string seen = RunAndRead(
      "/bin/sh -c 'echo \"$PWD|$ORBELIN_PROCESS_TEST\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"' " +
      out_.string());
  unsetenv("ORBELIN_PROCESS_TEST");
  EXPECT_EQ(seen, fs::current_path().string() + "|from parent\n");
}

}  // namespace
