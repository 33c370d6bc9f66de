// The drive folder: letter F is the entry DriveRoot/F. A binding is a symbolic link made in one
// step with symlink(2), so two threads can never both bind a letter; a real file or folder there
// is the user's own and is never removed, replaced or written into. The folder itself is created
// (mode 0700) when the first link is made.
//
// Only lstat, readlink, symlink and unlink touch the entries: none of them follows a link, so
// nothing here can wait on a server.
//
// Thread contract: any thread, any time; the file system is the only state.
#pragma once

#include <string>

#include "platform/DriveEnv.h"

namespace platform {

class DriveFolder : public IDriveFolder {
 public:
  explicit DriveFolder(std::string root);

  std::string EntryPath(int letter) override;
  EntryKind Read(int letter, std::string* target) override;
  bool CreateLink(int letter, const std::string& target) override;
  bool RemoveLink(int letter, const std::string* exactTarget) override;

  const std::string& Root() const { return root_; }

 private:
  bool MakeRoot();

  const std::string root_;  // constant after construction
};

}  // namespace platform
