#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

bool Fail(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
  return false;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a path names once its links are followed: a data file that is a link (into a synced
// folder, say) is replaced where it really lives, and the link stays. A dangling link names the
// file it would point at. Gives up (returns path itself) past 40 links, like the kernel.
std::string Resolved(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
    target.resize(static_cast<size_t>(n));
    current = target[0] == '/' ? target : FolderOf(current) + "/" + target;
  }
  return path;
}

}  // namespace

bool ReplaceFile(const std::string& named, const void* data, size_t size, std::string* error) {
  const std::string path = Resolved(named);
  // The new file goes into the target's own folder: rename is atomic only within one file system.
  std::string folder = FolderOf(path);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmpl = folder + "/." + name + ".XXXXXX";
  // mkostemp: O_CREAT | O_EXCL, mode 0600.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot create a new file beside " + path, errno);
  auto abandon = [&](const std::string& what) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tmpl.c_str());
    return Fail(error, what, err);
  };
  if (!WriteAll(fd, data, size)) return abandon("cannot write " + tmpl);
  if (::fsync(fd) != 0) return abandon("cannot flush " + tmpl);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon("cannot close " + tmpl);
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return abandon("cannot replace " + path);
  // Without flushing the folder the rename itself may be lost in a crash.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool CreateEmptyFile(const std::string& named, std::string* error) {
  const std::string path = Resolved(named);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(error, "cannot create " + path, errno);
  ::close(fd);
  return true;
}

void RemoveAbandonedFiles(const std::string& named) {
  const std::string path = Resolved(named);
  const std::string folder = FolderOf(path);
  const size_t slash = path.rfind('/');
  const std::string prefix =
      "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    // mkostemp's six characters after the prefix, nothing else.
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      ::unlinkat(::dirfd(dir), entry.c_str(), 0);
    }
  }
  ::closedir(dir);
}

bool FolderWritable(const std::string& folder, std::string* why) {
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
  if (why) *why = std::strerror(errno);
  return false;
}

}  // namespace platform
