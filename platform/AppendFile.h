// A file that whole lines are appended to, as the log file is: every write lands at the end of
// the file (also with other writers of it), in one piece, never over what is there.
//
// Opened write-only, created with mode 0644 when missing, never inherited by a started program,
// never a controlling terminal, and without blocking: a FIFO chosen as the file with no reader
// must not hang the writer.
//
// Thread contract: not synchronised; the owner guards it.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Closes what is open, then opens path; false when it cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // One write of the whole text. An interrupted call is retried; false on any other failure.
  bool Append(const char* text, size_t length);

 private:
  int fd_ = -1;
};

}  // namespace platform
