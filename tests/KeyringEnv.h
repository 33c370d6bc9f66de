// What the test wrappers of tests/env tell a test about its surroundings, and a way to ask the
// real keyring through secret-tool (the desktop's own client) rather than through our code.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

// The keyring's password for a share's target as secret-tool sees it; with a folder, only that
// data folder's item.
inline std::optional<std::string> ToolLookup(int shareId, const char* target,
                                             const std::string& folder = std::string()) {
  std::string command =
      "secret-tool lookup share-id " + std::to_string(shareId) + " target " + target;
  if (!folder.empty()) command += " data-folder '" + folder + "'";
  return Output(command + " 2>/dev/null");
}

// Locks the login keyring through the Secret Service's own interface.
inline bool LockKeyring() {
  return Output(
             "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
             "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
             "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null 2>&1")
      .has_value();
}

// Whether the login keyring is locked, as the Secret Service says; nullopt when it does not.
inline std::optional<bool> KeyringLocked() {
  auto out = Output(
      "gdbus call --session --dest org.freedesktop.secrets --object-path "
      "/org/freedesktop/secrets/collection/login --method org.freedesktop.DBus.Properties.Get "
      "org.freedesktop.Secret.Collection Locked 2>/dev/null");
  if (!out) return std::nullopt;
  if (out->find("true") != std::string::npos) return true;
  if (out->find("false") != std::string::npos) return false;
  return std::nullopt;
}

// Unlocks the login keyring the way a desktop's log-in does: the unlock password over
// gnome-keyring's control socket ($XDG_RUNTIME_DIR/keyring/control). Its packets: a zero byte
// (the peer's credentials), then length, operation 1 (unlock) and the password as a
// length-prefixed string, all lengths big-endian 32-bit; the answer is length and result (0: ok).
inline bool UnlockKeyring() {
  const char* file = std::getenv("ORBELIN_TEST_KEYRING_UNLOCK");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!file || !runtime) return false;
  std::ifstream in(file, std::ios::binary);
  const std::string password((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = std::string(runtime) + "/keyring/control";
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  auto be32 = [](uint32_t v) {
    const uint32_t n = htonl(v);
    return std::string(reinterpret_cast<const char*>(&n), 4);
  };
  const std::string body = be32(1) + be32(static_cast<uint32_t>(password.size())) + password;
  const std::string packet =
      std::string(1, '\0') + be32(static_cast<uint32_t>(body.size() + 4)) + body;
  ok = ok && ::write(fd, packet.data(), packet.size()) == static_cast<ssize_t>(packet.size());
  char answer[8] = {};
  size_t got = 0;
  while (ok && got < sizeof answer) {
    const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
    if (n <= 0) ok = false;
    if (n > 0) got += static_cast<size_t>(n);
  }
  ::close(fd);
  uint32_t result = 1;
  std::memcpy(&result, answer + 4, 4);
  return ok && ntohl(result) == 0;
}

}  // namespace testenv

#define ORBELIN_REQUIRE_KEYRING()                                         \
  do {                                                                    \
    if (!testenv::HaveKeyring()) GTEST_SKIP() << "needs with-keyring.sh"; \
  } while (0)
