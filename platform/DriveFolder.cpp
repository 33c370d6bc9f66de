/*
 * Keeps drive letters as symbolic links in one folder, with the file system as the only record of
 * what is bound. Each operation first turns the letter into an entry path, where an empty path
 * means a bad letter or no root. Creating a link makes the folder on demand; removing one reads
 * the entry first.
 */
#include "platform/DriveFolder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace platform {

namespace {

bool ReadLinkText(const std::string& path, std::string* out) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    // readlink cuts a long target without an error, so a completely filled buffer may hold only
    // part of it. A 300-byte target fills the first 256 bytes, then fits in 512.
    if (static_cast<size_t>(n) < buf.size()) {
      out->assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

DriveFolder::DriveFolder(std::string root) : root_(std::move(root)) {}

std::string DriveFolder::EntryPath(int letter) {
  if (letter < 'A' || letter > 'Z' || root_.empty()) return {};
  return root_ + "/" + static_cast<char>(letter);
}

EntryKind DriveFolder::Read(int letter, std::string* target) {
  std::string entry = EntryPath(letter);
  if (entry.empty()) return EntryKind::kNone;
  struct stat st;
  if (lstat(entry.c_str(), &st) != 0) return EntryKind::kNone;
  if (!S_ISLNK(st.st_mode)) return EntryKind::kOwn;
  std::string text;
  if (!ReadLinkText(entry, &text)) return EntryKind::kOwn;  // gone or replaced meanwhile
  if (target) *target = std::move(text);
  return EntryKind::kLink;
}

bool DriveFolder::MakeRoot() {
  // Parents as the user's umask gives them; the drive folder itself private.
  for (size_t pos = 1; pos < root_.size(); ++pos) {
    if (root_[pos] != '/') continue;
    std::string parent = root_.substr(0, pos);
    if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(root_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // EEXIST also comes back for a plain file, so only this check proves the root is a folder.
  return stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DriveFolder::CreateLink(int letter, const std::string& target) {
  std::string entry = EntryPath(letter);
  if (entry.empty() || target.empty()) return false;
  if (symlink(target.c_str(), entry.c_str()) == 0) return true;
  // ENOENT suggests the folder is missing, worth one retry; a taken letter gives EEXIST and fails
  // at once.
  if (errno != ENOENT || !MakeRoot()) return false;
  return symlink(target.c_str(), entry.c_str()) == 0;
}

bool DriveFolder::RemoveLink(int letter, const std::string* exactTarget) {
  std::string entry = EntryPath(letter);
  std::string target;
  if (Read(letter, &target) != EntryKind::kLink) return false;
  if (exactTarget && target != *exactTarget) return false;
  return unlink(entry.c_str()) == 0;
}

}  // namespace platform
