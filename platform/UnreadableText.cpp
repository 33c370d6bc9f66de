/*
 * Builds the line for a badly encoded text and hands it to SayOnce; nothing is stored here, so the
 * lines said are picked back out of SaidNotices.
 */
#include "platform/UnreadableText.h"

#include "platform/Notice.h"

namespace platform {

bool SayUnreadableText(const std::string& where) {
  const std::string line = where +
                           ": neither UTF-8 nor code page 1252 (bytes 81 8D 8F 90 9D have no "
                           "character there); those bytes are read as Latin-1 characters";
  return SayOnce(Notice::kUnreadableText, line, where);
}

std::vector<std::string> UnreadableTextsSaid() {
  std::vector<std::string> lines;
  for (const SaidNotice& notice : SaidNotices()) {
    // Notices of other kinds are skipped; the order of SaidNotices is kept.
    if (notice.kind == Notice::kUnreadableText) lines.push_back(notice.text);
  }
  return lines;
}

}  // namespace platform
