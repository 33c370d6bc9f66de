#include "platform/UnreadableText.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex sayLock;  // guards said
std::vector<std::string> said;

}  // namespace

bool SayUnreadableText(const std::string& where) {
  const std::string line = where +
                           ": neither UTF-8 nor code page 1252 (bytes 81 8D 8F 90 9D have no "
                           "character there); those bytes are read as Latin-1 characters";
  std::lock_guard<std::mutex> hold(sayLock);
  if (std::find(said.begin(), said.end(), line) != said.end()) return false;
  said.push_back(line);
  std::fprintf(stderr, "orbelin: %s\n", line.c_str());
  return true;
}

std::vector<std::string> UnreadableTextsSaid() {
  std::lock_guard<std::mutex> hold(sayLock);
  return said;
}

}  // namespace platform
