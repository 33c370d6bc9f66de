// The single-instance lock between a program that starts and commands that hold it for a moment:
// a program never takes a command for another program, however their looks interleave.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/InstanceLock.h"

namespace fs = std::filesystem;

namespace {

class InstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orbelin-lock-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string folder_;
};

// Commands take and drop the lock as fast as they can while a program starts again and again:
// each start either gets the lock or waits for the command, and never ends as a second instance.
// Before, the command dropped its own mark before the program's lock, and a program that looked
// in between ended.
TEST_F(InstanceLockTest, AProgramThatStartsBesideCommandsNeverTakesThemForAnotherProgram) {
  std::atomic<bool> done{false};
  std::atomic<int> commands{0};
  std::thread command([&] {
    // A command holds the lock while it works and lets it go; the next one is a new process,
    // which takes a moment to start.
    while (!done.load()) {
      {
        CInstanceLock lock;
        if (lock.LockForCommand() == CInstanceLock::Result::kLocked) commands.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int held = 0, locked = 0;
  for (int start = 0; start < 300; ++start) {
    CInstanceLock program;
    const CInstanceLock::Result result = program.LockForProgram(2000);
    if (result == CInstanceLock::Result::kHeld) ++held;
    if (result == CInstanceLock::Result::kLocked) ++locked;
  }
  done = true;
  command.join();
  EXPECT_EQ(held, 0) << "starts that took a command for a running program";
  EXPECT_EQ(locked, 300);
  EXPECT_GT(commands.load(), 0) << "no command ever held the lock: the test showed nothing";
}

TEST_F(InstanceLockTest, ASecondProgramIsHeldAndACommandWaitsForNeither) {
  CInstanceLock first;
  ASSERT_EQ(first.LockForProgram(0), CInstanceLock::Result::kLocked);
  CInstanceLock second;
  EXPECT_EQ(second.LockForProgram(200), CInstanceLock::Result::kHeld);
  CInstanceLock command;
  EXPECT_EQ(command.LockForCommand(), CInstanceLock::Result::kHeld);
  EXPECT_FALSE(command.HeldByCommand());
}

}  // namespace
