#include "platform/FixedText.h"

#include <cstdint>

namespace fixedtext {
namespace {

// Code page 1252's characters for 0x80..0x9F; 0 marks the five bytes it leaves unassigned.
// Every byte from 0xA0 on is the Latin-1 character of the same number.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88..8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98..9F
};

bool Unassigned(unsigned char b) {
  return b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] == 0;
}

char32_t CharOf(unsigned char b) {
  if (b < 0x80 || b >= 0xA0) return b;
  const char32_t c = kHigh[b - 0x80];
  return c != 0 ? c : b;  // unassigned: the Latin-1 character of the same number
}

void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Code page 1252 has nothing beyond the Basic Multilingual Plane.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character at s[i] and its length; length 0 for bytes that are not valid UTF-8 there.
size_t Decode(std::string_view s, size_t i, char32_t* c) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b = at(0);
  if (b < 0x80) {
    *c = b;
    return 1;
  }
  size_t len;
  char32_t v;
  // The smallest second byte per lead byte rules out overlong forms; the largest rules out
  // surrogates (ED A0..BF) and anything above U+10FFFF (F4 90..).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    v = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    v = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (at(1) < lo || at(1) > hi) return 0;
  v = (v << 6) | (at(1) & 0x3F);
  for (size_t k = 2; k < len; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (at(k) & 0x3F);
  }
  *c = v;
  return len;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    const size_t len = Decode(bytes, i, &c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Encoding EncodingOf(std::string_view bytes) {
  if (IsUtf8(bytes)) return Encoding::kUtf8;
  for (char b : bytes) {
    if (Unassigned(static_cast<unsigned char>(b))) return Encoding::kUnreadable;
  }
  return Encoding::kCp1252;
}

std::string FromCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char b : bytes) Append(out, CharOf(static_cast<unsigned char>(b)));
  return out;
}

std::optional<std::string> ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    const size_t len = Decode(utf8, i, &c);
    if (len == 0) return std::nullopt;
    i += len;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) ||
        (c <= 0xFF && Unassigned(static_cast<unsigned char>(c)))) {
      out += static_cast<char>(c);
      continue;
    }
    bool found = false;
    for (unsigned k = 0; k < 32 && !found; ++k) {
      if (kHigh[k] == c) {
        out += static_cast<char>(0x80 + k);
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

std::string ToUtf8(std::string_view bytes) {
  if (IsUtf8(bytes)) return std::string(bytes);
  return FromCp1252(bytes);
}

}  // namespace fixedtext
