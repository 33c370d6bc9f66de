// Share records laid out by hand at the share file's offsets, for the tests of the share file and
// of its passwords: independent of our structs, so a wrong offset in a struct shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DataFileFixtures.h"
#include "core/ShareRecord.h"

namespace testdata {

// Offsets of the share file's layout.
inline constexpr size_t kPrimary = 24, kFailover = 280;
inline constexpr size_t kType = 0, kTargetReserved = 4, kHost = 8, kDir = 42, kUser = 172,
                        kPw = 214;

// A share record whose primary target is bob's share dir on host, its failover a local folder,
// with reserved bytes that are not zero so that a writer that clears them shows.
inline RecordBytes Share(uint32_t id, char letter, std::string_view host, std::string_view dir) {
  RecordBytes r;
  r.Le32(0, id).Le32(4, 1).Le32(8, 1).Le32(12, 0).Le32(16, 1).Le32(20, 1);
  r.Le32(kPrimary + kType, 0).Le32(kPrimary + kTargetReserved, 0xA5A5A5A5);
  r.Text(kPrimary + kHost, host).Text(kPrimary + kDir, dir).Text(kPrimary + kUser, "bob");
  r.Le32(kFailover + kType, 1).Text(kFailover + kDir, "/srv/backup");
  r.Le32(536, static_cast<uint32_t>(letter)).Le32(540, 1).Le32(544, 2).Le32(548, 3);
  r.Le32(552, 13).Fill(556, 84, 'r');
  return r;
}

// The older password form: each byte before the terminator complemented.
inline std::string Complemented(std::string_view pw) {
  std::string out(pw);
  for (char& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return out;
}

inline std::string Join(const std::vector<RecordBytes>& records) {
  std::string all;
  for (const RecordBytes& r : records) all += r.str();
  return all;
}

inline ShareRecord Parse(const RecordBytes& bytes) {
  ShareRecord rec;
  std::memcpy(&rec, bytes.str().data(), sizeof rec);
  return rec;
}

}  // namespace testdata
