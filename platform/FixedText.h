// Fixed-width, zero-terminated text fields of the data files (UTF-8 bytes on Linux).
//
// A field that holds no zero byte ends at the field's end; a text too long for a field is cut so
// that it keeps its terminating zero and is never cut inside a UTF-8 character.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace fixedtext {

// The longest prefix of s of at most max bytes that does not end inside a UTF-8 sequence.
inline size_t CutLength(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t n = max;
  // Step back over continuation bytes (10xxxxxx) to the start of the character at n.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

template <size_t N>
std::string Get(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Zero-fills the field, then copies s, cut to N - 1 bytes at a character boundary. Returns false
// when s had to be cut.
template <size_t N>
bool Set(char (&field)[N], std::string_view s) {
  std::memset(field, 0, N);
  size_t n = CutLength(s, N - 1);
  std::memcpy(field, s.data(), n);
  return n == s.size();
}

}  // namespace fixedtext
