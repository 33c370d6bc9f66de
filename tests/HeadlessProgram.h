// The real `orbelin --headless` as a child process of a test: its own HOME, configuration and
// data folders under a test folder, settings written as the user's file, started, waited on with
// bounds, ended with SIGTERM (as a service manager would) and never left running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testenv {

namespace fs = std::filesystem;

// What the file holds; empty when it cannot be read. A /proc file of a process that ends while
// it is read fails with ESRCH, which libstdc++'s file buffer throws: such a file holds nothing.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::string();
  }
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class HeadlessProgram {
 public:
  // root: a fresh folder of the test; everything of this program lives below it.
  explicit HeadlessProgram(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "config" / "Tamrik");
    fs::create_directories(root_ / "etc");
  }
  ~HeadlessProgram() { Kill(); }

  fs::path DataFolder() const { return root_ / "data" / "orbelin"; }
  fs::path DriveRoot() const { return root_ / "drives"; }
  fs::path LogFile() const { return root_ / "orbelin.log"; }
  fs::path Drive(char letter) const { return DriveRoot() / std::string(1, letter); }

  // The [Settings] group of the user's file; DriveRoot is added unless given.
  void WriteSettings(std::map<std::string, std::string> values) {
    if (!values.count("DriveRoot")) values["DriveRoot"] = DriveRoot().string();
    std::ofstream out(root_ / "config" / "Tamrik" / "ORBELIN.conf", std::ios::trunc);
    out << "[Settings]\n";
    for (const auto& [k, v] : values) out << k << "=" << v << "\n";
  }

  // The [Settings] group of the machine-wide file (the first folder of XDG_CONFIG_DIRS).
  void WriteMachineSettings(const std::map<std::string, std::string>& values) {
    fs::create_directories(root_ / "etc" / "Tamrik");
    std::ofstream out(root_ / "etc" / "Tamrik" / "ORBELIN.conf", std::ios::trunc);
    out << "[Settings]\n";
    for (const auto& [k, v] : values) out << k << "=" << v << "\n";
  }

  bool Start(const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = Environment(extraEnv);
    std::vector<char*> envp;
    for (std::string& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string program = ORBELIN_PROGRAM;
    std::string flag = "--headless";
    char* argv[] = {program.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (root_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return pid_ > 0;
  }

  // One of the program's commands (`orbelin status`, ...) with this program's folders: its
  // exit status (-1 when it did not end within the bound and was killed), standard output and
  // error. `input` is its standard input.
  struct CommandResult {
    int status = -1;
    std::string out, err;
  };
  CommandResult Command(const std::vector<std::string>& args, const std::string& input = "",
                        std::chrono::milliseconds bound = std::chrono::seconds(90)) {
    // Commands may run from several threads at once, each with files of its own.
    static std::atomic<int> serial{0};
    const fs::path base = root_ / ("command-" + std::to_string(++serial));
    {
      std::ofstream in(base.string() + ".in", std::ios::binary);
      in << input;
    }
    std::vector<std::string> env = Environment({});
    std::vector<char*> envp;
    for (std::string& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{ORBELIN_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string in = base.string() + ".in", out = base.string() + ".out",
                      err = base.string() + ".err";
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    CommandResult result;
    if (rc != 0) return result;
    int st = 0;
    if (!WaitFor([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, bound)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
    } else {
      result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    // The input may hold a password; it is no file of the program's.
    fs::remove(in);
    return result;
  }

  pid_t Pid() const { return pid_; }
  bool Running() {
    if (pid_ <= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      pid_ = -1;
      return false;
    }
    return true;
  }

  // SIGTERM, then waits at most bound for the end. True when it ended by itself with status 0.
  bool Stop(std::chrono::milliseconds bound) {
    if (!Running()) return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    ::kill(pid_, SIGTERM);
    if (!WaitFor([this] { return !Running(); }, bound)) {
      Kill();
      return false;
    }
    return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }
  int Status() const { return status_; }
  std::string Stderr() const { return ReadFile(root_ / "stderr.txt"); }
  std::string Log() const { return ReadFile(LogFile()); }

  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
  }

 private:
  std::vector<std::string> Environment(const std::vector<std::string>& extraEnv) const {
    std::vector<std::string> env;
    // A variable of extraEnv replaces the inherited one of that name (getenv finds the first).
    const auto overridden = [&](const std::string& name) {
      for (const std::string& kv : extraEnv)
        if (kv.substr(0, kv.find('=')) == name) return true;
      return false;
    };
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      std::string name = kv.substr(0, kv.find('='));
      if (name == "HOME" || name.rfind("XDG_CONFIG", 0) == 0 || name == "XDG_DATA_HOME") continue;
      if (overridden(name)) continue;
      env.push_back(kv);
    }
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("XDG_CONFIG_DIRS=" + (root_ / "etc").string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    for (const std::string& kv : extraEnv) env.push_back(kv);
    return env;
  }

  fs::path root_;
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace testenv
