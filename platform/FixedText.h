// Fixed-width, zero-terminated text fields of the data files.
//
// We write UTF-8. Files made on Windows hold their texts in code page 1252 ("Büro" is the bytes
// 42 FC 72 6F), so a field is read as UTF-8 when its bytes are valid UTF-8 and as code page 1252
// otherwise: Get is the one reader, and everything that uses a field's text (binding, passwords,
// lists, dialogs, command lines) goes through it. The bytes in a record are left as they are,
// so a record nobody edits is written back exactly as it was read.
//
// A field that holds no zero byte ends at the field's end. A text is never cut inside a UTF-8
// character; Fits says whether a text can be stored without cutting at all.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace fixedtext {

// How a field's bytes are read.
enum class Encoding {
  kUtf8,    // valid UTF-8 (plain ASCII included): taken as it is
  kCp1252,  // not UTF-8: read as code page 1252
  // Not UTF-8, and holding one of the five bytes code page 1252 leaves unassigned (81 8D 8F 90
  // 9D): those are read as the Latin-1 characters of the same number (U+0081 ...), so the text
  // is not what any program showed its user.
  kUnreadable,
};

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
bool IsUtf8(std::string_view bytes);
Encoding EncodingOf(std::string_view bytes);
// Every byte of code page 1252 as its character in UTF-8; the five unassigned bytes as U+0081,
// U+008D, U+008F, U+0090, U+009D.
std::string FromCp1252(std::string_view bytes);
// The text in code page 1252 (the five unassigned bytes included, as FromCp1252 reads them);
// nullopt when it holds a character code page 1252 has not, or is no valid UTF-8.
std::optional<std::string> ToCp1252(std::string_view utf8);
// The bytes as UTF-8: as they are when valid, else read as code page 1252.
std::string ToUtf8(std::string_view bytes);

// The longest prefix of s of at most max bytes that does not end inside a UTF-8 sequence.
inline size_t CutLength(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t n = max;
  // Step back over continuation bytes (10xxxxxx) to the start of the character at n.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The field's bytes up to its first zero, as they stand in the record.
template <size_t N>
std::string Raw(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The field's text in UTF-8, whatever the file's encoding.
template <size_t N>
std::string Get(const char (&field)[N]) {
  return ToUtf8(std::string_view(field, strnlen(field, N)));
}

// True when s can be stored in the field whole, with its terminating zero.
template <size_t N>
bool Fits(const char (&)[N], std::string_view s) {
  return s.size() <= N - 1;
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

// For a field that only lives in memory and is never written to a file as it stands (the plain
// password a share's monitor holds), where the whole field may be used and Get must give the
// text back unchanged: as given when that fits the N bytes, else in code page 1252 when that
// fits and reads back the same. False when neither fits; the field then holds the text cut at
// a character boundary.
template <size_t N>
bool Keep(char (&field)[N], std::string_view utf8) {
  std::memset(field, 0, N);
  if (utf8.size() <= N) {
    std::memcpy(field, utf8.data(), utf8.size());
    return true;
  }
  std::optional<std::string> narrow = ToCp1252(utf8);
  if (narrow && narrow->size() <= N && ToUtf8(*narrow) == utf8) {
    std::memcpy(field, narrow->data(), narrow->size());
    return true;
  }
  std::memcpy(field, utf8.data(), CutLength(utf8, N));
  return false;
}

}  // namespace fixedtext
