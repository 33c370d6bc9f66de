// The content of the data files at each save generation of the interrupted-save trials, shared
// by the saving helper and the test that checks what a kill left behind. Generations differ in
// size and in every record, so a file mixing two of them, or cut short, matches none.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "reporting/ActionRecord.h"

namespace savetrial {

// Generation 0 is the empty file a first load creates.
inline int ShareCount(long generation) {
  return generation == 0 ? 0 : 1 + static_cast<int>(generation % 7);
}

inline std::string Filler(long generation, int k, size_t n) {
  std::string s;
  while (s.size() < n) s += "g" + std::to_string(generation) + "k" + std::to_string(k) + "-";
  return s.substr(0, n);
}

// The records as saved, passwords in memory included.
inline std::vector<ShareRecord> Shares(long generation) {
  std::vector<ShareRecord> out;
  for (int k = 1; k <= ShareCount(generation); ++k) {
    ShareRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.shareId = k;
    rec.driveLetter = 'Z' - k;
    rec.reconnect = static_cast<int32_t>(generation);
    fixedtext::Set(rec.primary.host, "127.0.0.16");
    fixedtext::Set(rec.primary.directory, Filler(generation, k, 120));
    fixedtext::Set(rec.primary.userName, "alice");
    fixedtext::Set(rec.primary.password, "pw-" + std::to_string(generation));
    rec.failover.targetType = 1;
    fixedtext::Set(rec.failover.directory, "/srv/" + Filler(generation, k, 60));
    std::memset(rec.reserved, static_cast<int>(generation & 0x7F) + 1, sizeof rec.reserved);
    out.push_back(rec);
  }
  return out;
}

// The bytes share.dat must hold after generation g: the records with empty password fields.
inline std::string ShareFileBytes(long generation) {
  std::string bytes;
  for (ShareRecord rec : Shares(generation)) {
    std::memset(rec.primary.password, 0, sizeof rec.primary.password);
    std::memset(rec.failover.password, 0, sizeof rec.failover.password);
    bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  return bytes;
}

// action.dat grows by one action a generation up to 40 (the list never shrinks); each save
// rewrites every action's texts with the generation.
inline int ActionCount(long generation) {
  return generation < 40 ? static_cast<int>(generation) : 40;
}

inline ActionRecord Action(long generation, int k) {
  ActionRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.id = k;
  rec.inUse = 1;
  fixedtext::Set(rec.description, "gen " + std::to_string(generation));
  fixedtext::Set(rec.program, "/bin/true");
  fixedtext::Set(rec.parameters, Filler(generation, k, 200 + generation % 50));
  rec.minimize = static_cast<int32_t>(generation % 2);
  return rec;
}

inline std::string ActionFileBytes(long generation) {
  std::string bytes;
  for (int k = 1; k <= ActionCount(generation); ++k) {
    ActionRecord rec = Action(generation, k);
    bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  return bytes;
}

// The generation a share file claims to be (from its first record), -1 when it claims none.
inline long ShareGeneration(const std::string& bytes) {
  if (bytes.empty()) return 0;
  if (bytes.size() < sizeof(ShareRecord)) return -1;
  ShareRecord rec;
  std::memcpy(&rec, bytes.data(), sizeof rec);
  return rec.reconnect;
}

inline long ActionGeneration(const std::string& bytes) {
  if (bytes.empty()) return 0;
  if (bytes.size() < sizeof(ActionRecord)) return -1;
  ActionRecord rec;
  std::memcpy(&rec, bytes.data(), sizeof rec);
  long g = -1;
  if (std::sscanf(fixedtext::Get(rec.description).c_str(), "gen %ld", &g) != 1) return -1;
  return g;
}

}  // namespace savetrial
