// Texts compared as Windows and SMB compare names: without regard to case, in ASCII only. Host
// and share names, remote names ("\\host\share") and action placeholder names compare this way.
// On UTF-8 this never splits a character: bytes of multi-byte characters are all above 0x7F and
// compare as they are.
#pragma once

#include <cstddef>
#include <string_view>

namespace nocase {

inline char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool Equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace nocase
