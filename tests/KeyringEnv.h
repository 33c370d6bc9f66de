// What the test wrappers of tests/env tell a test about its surroundings, and a way to ask the
// real keyring through secret-tool (the desktop's own client) rather than through our code.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace testenv {

inline bool Flag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string(v) == "1";
}

// Inside with-keyring.sh: a real, unlocked gnome-keyring on a private session bus.
inline bool HaveKeyring() {
  return Flag("ORBELIN_TEST_KEYRING");
}
// Inside without-session-bus.sh: no session bus to be found.
inline bool HaveNoBus() {
  return Flag("ORBELIN_TEST_NO_BUS");
}
// Set only for the runs that get a keyring of their own and may lock it for good.
inline bool MayLockKeyring() {
  return HaveKeyring() && Flag("ORBELIN_TEST_MAY_LOCK");
}

inline int KeyringPid() {
  const char* v = std::getenv("ORBELIN_TEST_KEYRING_PID");
  return v ? std::atoi(v) : 0;
}

// Runs a shell command and returns its standard output, or nullopt when it exited non-zero.
inline std::optional<std::string> Output(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  if (rc != 0) return std::nullopt;
  return out;
}

// The keyring's password for a share's target as secret-tool sees it.
inline std::optional<std::string> ToolLookup(int shareId, const char* target) {
  return Output("secret-tool lookup share-id " + std::to_string(shareId) + " target " + target +
                " 2>/dev/null");
}

}  // namespace testenv

#define ORBELIN_REQUIRE_KEYRING()                                         \
  do {                                                                    \
    if (!testenv::HaveKeyring()) GTEST_SKIP() << "needs with-keyring.sh"; \
  } while (0)
