/*
 * Builds the set of system objects that drive operations work through, and takes apart the names
 * of SMB mount folders. The mounts and file calls are created once and shared by every DriveEnv
 * made here, while each one gets its own DriveFolder. Name parsing is pure text work and touches
 * no file system.
 */
#include "platform/DriveEnv.h"

#include <memory>

#include "platform/BoundedFileSystem.h"
#include "platform/DriveFolder.h"
#include "platform/GvfsMounts.h"
#include "platform/Paths.h"

namespace platform {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A % without two hex digits after it is kept as it stands, so "my%20docs" becomes "my docs" but
// "50%" stays "50%".
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

bool ParseSmbMountName(const std::string& path, std::string* host, std::string* share) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const std::string prefix = "smb-share:";
  if (name.rfind(prefix, 0) != 0) return false;
  std::string h, s;
  size_t pos = prefix.size();
  // An item without a comma after it runs to the end of the name; pos then becomes size + 1, which
  // ends the loop.
  while (pos <= name.size()) {
    size_t comma = name.find(',', pos);
    if (comma == std::string::npos) comma = name.size();
    std::string item = name.substr(pos, comma - pos);
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      // Values are unescaped only after the split, so an escaped comma (%2C) inside a share name
      // can't end its item early.
      std::string key = item.substr(0, eq), value = Unescape(item.substr(eq + 1));
      if (key == "server") h = value;
      if (key == "share") s = value;
    }
    pos = comma + 1;
  }
  // Both parts are required, and the outputs stay untouched on failure.
  if (h.empty() || s.empty()) return false;
  if (host) *host = h;
  if (share) *share = s;
  return true;
}

std::string DefaultDriveRoot() {
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/Drives";
}

DriveEnv MakeSystemDriveEnv(const std::string& driveRoot) {
  // One set of mounts and file calls for the whole process: the stuck-call list is shared.
  static const std::shared_ptr<INetworkMounts> mounts = std::make_shared<GvfsMounts>();
  static const std::shared_ptr<IFileSystem> files = std::make_shared<BoundedFileSystem>();
  DriveEnv env;
  env.folder = std::make_shared<DriveFolder>(driveRoot.empty() ? DefaultDriveRoot() : driveRoot);
  env.mounts = mounts;
  env.files = files;
  env.probe = &SystemHostProbe();
  return env;
}

}  // namespace platform
