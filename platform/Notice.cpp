#include "platform/Notice.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex noticeLock;  // guards said
std::vector<std::string> said;

}  // namespace

bool NoticeOnce(const std::string& text) {
  std::lock_guard<std::mutex> hold(noticeLock);
  if (std::find(said.begin(), said.end(), text) != said.end()) return false;
  said.push_back(text);
  std::fprintf(stderr, "orbelin: %s\n", text.c_str());
  return true;
}

std::vector<std::string> NoticesSaid() {
  std::lock_guard<std::mutex> hold(noticeLock);
  return said;
}

}  // namespace platform
