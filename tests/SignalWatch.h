// The running program's DriveChanged signals on the session bus, as a dbus-monitor of the test's
// own prints them into a file, read back as "F failover".
//
// Thread contract: the test's thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/HeadlessProgram.h"

extern char** environ;

namespace testenv {

class SignalWatch {
 public:
  explicit SignalWatch(std::filesystem::path file) : file_(std::move(file)) {
    const std::string out = file_.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "dbus-monitor", session = "--session",
                rule = "type='signal',interface='org.tamrik.Orbelin1',member='DriveChanged'";
    char* argv[] = {program.data(), session.data(), rule.data(), nullptr};
    if (::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Its match rule is in place once it has printed its own name's signal.
    WaitFor([&] { return !ReadFile(file_).empty(); }, std::chrono::seconds(5));
  }
  ~SignalWatch() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  bool Running() const { return pid_ > 0; }

  // Every signal so far, in order: its two strings, letter and state.
  std::vector<std::string> Signals() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(file_));
    std::vector<std::string> strings;
    bool inSignal = false;
    for (std::string line; std::getline(in, line);) {
      if (line.find("member=DriveChanged") != std::string::npos) {
        inSignal = true;
        strings.clear();
        continue;
      }
      const size_t q = line.find("string \"");
      if (inSignal && q != std::string::npos) {
        strings.push_back(line.substr(q + 8, line.rfind('"') - q - 8));
        if (strings.size() == 2) {
          out.push_back(strings[0] + " " + strings[1]);
          inSignal = false;
        }
      }
    }
    return out;
  }

  // Waits for `signal` ("F failover") to have been sent.
  bool Saw(const std::string& signal) const {
    return WaitFor(
        [&] {
          const std::vector<std::string> all = Signals();
          return std::find(all.begin(), all.end(), signal) != all.end();
        },
        std::chrono::seconds(30));
  }

 private:
  std::filesystem::path file_;
  pid_t pid_ = -1;
};

}  // namespace testenv
