/*
 * Works out folders and file facts from the environment, the password database and the file
 * system, asking afresh on every call. XdgFolder falls back on HomeFolder, while RuntimeFolder has
 * its own fallback under /tmp. Failure comes back as an empty string or false, so callers must
 * test the result.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      pw.pw_dir != nullptr) {
    // pw_dir points into buf, so the text is copied into the returned string before buf goes.
    return pw.pw_dir;
  }
  return std::string();
}

std::string XdgFolder(const char* variable, const char* fallback) {
  std::string v = Env(variable);
  if (!v.empty() && v[0] == '/') return v;
  return HomeFolder() + fallback;
}

bool MakeFolders(const std::string& path) {
  // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      const std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is also reported for a plain file, so only this check proves a folder is there.
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutablePath() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminating zero, so the length comes from n.
  return std::string(path.data(), static_cast<size_t>(n));
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RuntimeFolder() {
  std::string runtime = Env("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime;
  const std::string folder = "/tmp/orbelin-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  // lstat does not follow a symbolic link, so a link fails the folder test. Any group or other
  // permission fails too: 0750 & 077 leaves 050.
  struct stat st {};
  // Someone else's folder (made before us to catch our lock) is not used.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    return std::string();
  }
  return folder;
}

bool HasTerminal() {
  return isatty(STDERR_FILENO) != 0 || isatty(STDIN_FILENO) != 0;
}

}  // namespace platform
