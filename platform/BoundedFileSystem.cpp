/*
 * Runs blocking file-system calls through RunBounded, so a dead server costs the caller a bounded
 * wait. The calls share one key per path, its trailing slashes cut: a stat stuck on a path makes a
 * listing of it fail at once too. The lambdas copy the path and share their results by shared_ptr,
 * because a given-up call may outlive its caller.
 */
#include "platform/BoundedFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/BoundedCall.h"

namespace platform {

namespace {

// One key per place: "F", "F/" and "F//" are the same drive.
std::string KeyOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The size check keeps the root: "//" becomes "/", not an empty key.
  return path;
}

}  // namespace

bool BoundedFileSystem::ListOne(const std::string& folder) {
  const auto began = std::chrono::steady_clock::now();
  const std::string key = KeyOf(folder);
  const bool ok = RunBounded(key, [folder] {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    // One entry is enough, and its name is not looked at, so "." counts as well.
    bool found = readdir(dir) != nullptr;
    closedir(dir);
    return found;
  });
  DriveTrace("list", key, began, ok);
  return ok;
}

bool BoundedFileSystem::OpensFolder(const std::string& folder, const SlowAnswer& slow) {
  const auto began = std::chrono::steady_clock::now();
  const std::string key = KeyOf(folder);
  // The empty onGiveUp and the bound of -1 repeat RunBounded's defaults, only to reach slow behind
  // them.
  const bool ok = RunBounded(
      key,
      [folder] {
        // Opening is not reading: gvfsd-fuse fetches a folder's entries only when they are read.
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        close(fd);
        return true;
      },
      {}, std::chrono::milliseconds(-1), slow);
  DriveTrace("open", key, began, ok);
  return ok;
}

bool BoundedFileSystem::Readable(const std::string& folder) {
  const auto began = std::chrono::steady_clock::now();
  const std::string key = KeyOf(folder);
  // A folder needs both rights: R_OK to list its names, X_OK to reach what is inside.
  const bool ok = RunBounded(key, [folder] { return access(folder.c_str(), R_OK | X_OK) == 0; });
  DriveTrace("access", key, began, ok);
  return ok;
}

bool BoundedFileSystem::Exists(const std::string& path) {
  const auto began = std::chrono::steady_clock::now();
  const std::string key = KeyOf(path);
  const bool ok = RunBounded(key, [path] {
    struct stat st;
    // Follows links, so a dangling link counts as missing, as does a path that may not be reached.
    return stat(path.c_str(), &st) == 0;
  });
  DriveTrace("stat", key, began, ok);
  return ok;
}

int BoundedFileSystem::StatError(const std::string& path) {
  const auto began = std::chrono::steady_clock::now();
  const std::string key = KeyOf(path);
  // Read after a given-up call too, which may still answer late: hence atomic.
  auto error = std::make_shared<std::atomic<int>>(ETIMEDOUT);
  const bool ok = RunBounded(key, [path, error] {
    struct stat st;
    // errno belongs to the thread, so it must be taken here on the worker; a missing path stores
    // ENOENT. If the call never starts, the initial ETIMEDOUT stays.
    const int result = stat(path.c_str(), &st) == 0 ? 0 : errno;
    error->store(result);
    return result == 0;
  });
  DriveTrace("stat", key, began, ok);
  return ok ? 0 : (error->load() == 0 ? ETIMEDOUT : error->load());
}

bool BoundedFileSystem::Space(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes) {
  struct Answer {
    uint64_t freeBytes = 0, totalBytes = 0;
  };
  auto answer = std::make_shared<Answer>();
  const auto began = std::chrono::steady_clock::now();
  const std::string key = KeyOf(path);
  bool ok = RunBounded(key, [path, answer] {
    struct statvfs sv;
    if (statvfs(path.c_str(), &sv) != 0) return false;
    // Widened before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000, too many for
    // 32 bits.
    answer->freeBytes = static_cast<uint64_t>(sv.f_bfree) * sv.f_frsize;
    answer->totalBytes = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
    return true;
  });
  DriveTrace("statvfs", key, began, ok);
  // The answer is read only after success, as a given-up worker may still be writing it. On
  // failure the caller's values stay untouched.
  if (!ok) return false;
  if (freeBytes) *freeBytes = answer->freeBytes;
  if (totalBytes) *totalBytes = answer->totalBytes;
  return true;
}

bool BoundedFileSystem::Stuck(const std::string& path) {
  return IsStuck(KeyOf(path));
}

}  // namespace platform
