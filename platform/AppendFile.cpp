/*
 * Keeps one descriptor, -1 when closed, which Open replaces and Append writes through.
 */
#include "platform/AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool AppendFile::Open(const std::string& path) {
  Close();
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a repeated Close harmless, even once the number is reused.
  fd_ = -1;
}

bool AppendFile::Append(const char* text, size_t length) {
  if (fd_ < 0) return false;
  for (;;) {
    const ssize_t n = ::write(fd_, text, length);
    // A short write, say 10 of 20 bytes, fails with those 10 left in the file.
    if (n >= 0) return static_cast<size_t>(n) == length;
    if (errno != EINTR) return false;
  }
}

}  // namespace platform
