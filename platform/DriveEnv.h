// The seams the drive operations stand on: the drive folder (one entry per letter), the network
// mounts (SMB through GIO/GVfs), bounded file-system calls and the host probe. CDriveOps sees
// nothing else of the machine, so a fake of these runs the same operations in memory.
//
// Drive letters are character codes 'A'..'Z'; anything else names no entry.
//
// Thread contract: every implementation may be called from any thread at any time. The system
// implementations share process-wide state (the list of calls stuck on a dead server).
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/BoundedCall.h"
#include "platform/HostProbe.h"

namespace platform {

// Every call that can touch a server (mount, unmount, a listing, a free-space query through a
// share's path) gives up after this long and fails. A dead server must never hang a caller.
inline constexpr std::chrono::milliseconds kServerCallBound{4000};

// What a letter's entry in the drive folder is.
enum class EntryKind {
  kNone,  // no entry: the letter is free
  kLink,  // a symbolic link: a binding of ours (to a share's mount or to a folder)
  kOwn,   // a real file or folder of the user's: never removed, replaced or written into
};

class IDriveFolder {
 public:
  virtual ~IDriveFolder() = default;
  // The path of the letter's entry (DriveRoot/F); empty for a letter outside 'A'..'Z'.
  virtual std::string EntryPath(int letter) = 0;
  // What the entry is; for a link its target text goes to *target (which may be null).
  virtual EntryKind Read(int letter, std::string* target) = 0;
  // Creates the letter's link to target in one step; false when the letter has any entry (or
  // the drive folder can't be made). Two threads can never both bind one letter.
  virtual bool CreateLink(int letter, const std::string& target) = 0;
  // Removes the letter's entry when it is a link and, with exactTarget given, only when the link
  // points at exactly that text. Never touches a real file or folder.
  virtual bool RemoveLink(int letter, const std::string* exactTarget) = 0;
};

// Why a mount failed, as far as the mount layer can tell, for the user's eyes.
struct MountError {
  enum class Kind {
    kNone,
    kLoginRefused,   // the server refused the user name or password
    kShareNotFound,  // the server has no share of that name
    kNoAnswer,       // the server did not answer, or not within the bound
    kUnavailable,    // no network drives here at all (no D-Bus session, GVfs or gvfsd-fuse)
    kOther,
  };
  Kind kind = Kind::kNone;
  std::string message;  // the mount layer's own words (GIO's message)
};

class INetworkMounts {
 public:
  virtual ~INetworkMounts() = default;
  // Mounts smb://host/share/ (an existing mount is fine) and gives the mount's local path.
  // userName empty: anonymous; "DOMAIN\user" is split. The password goes to the mount only.
  // Bounded by kServerCallBound. On failure *error (when given) says why.
  virtual bool Mount(const std::string& host, const std::string& share, const std::string& userName,
                     const std::string& password, std::string* localPath,
                     MountError* error = nullptr) = 0;
  // Forced unmount of the share; false when it was not mounted or could not be unmounted.
  // Bounded by kServerCallBound.
  virtual bool Unmount(const std::string& host, const std::string& share) = 0;
  // The same unmount without waiting for it, for a share whose server does not answer: there a
  // forced unmount can take the whole bound, which the caller need not spend. Until it has ended
  // (at most kServerCallBound), mounting the share fails at once.
  virtual void StartUnmount(const std::string& host, const std::string& share) {
    Unmount(host, share);
  }
  // When path is the local path of a share's mount, its host and share name; else false.
  // Looks at the text only, never at the file system.
  virtual bool ShareOfPath(const std::string& path, std::string* host, std::string* share) = 0;
};

// File-system calls that may reach a server behind a path. Each is bounded by kServerCallBound;
// a call still stuck in the kernel after that is left on its worker thread and its late result
// dropped. While one call for a path is stuck, further calls for that path fail at once.
class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  // opendir + one readdir: true when the folder gives an entry ("." counts, so an empty folder is
  // listable). Links are followed. Through a share's mount this fetches the whole folder from
  // the server.
  virtual bool ListOne(const std::string& folder) = 0;
  // Opens the folder and closes it again without reading it: true when it opens (links
  // followed). Through a share's mount that is at most one metadata round trip to the server,
  // whatever the folder holds: the kernel takes the folder's attributes from its cache for a
  // second after each look (so a server that died within that second is not seen), and
  // gvfsd-fuse answers the open itself (so a vanished mount or a dead gvfsd-fuse always is).
  // `slow` says what to do when no answer has come within its time.
  virtual bool OpensFolder(const std::string& folder, const SlowAnswer& slow = {}) = 0;
  // access(R_OK | X_OK) of the folder: true when it exists and may be read (links followed),
  // without reading it. The kernel caches no answer of a FUSE file system's access check, so
  // through a share's mount each call asks the server, whatever the folder holds (up to two
  // metadata round trips): for a share just mounted, whose path may still show the mount before.
  virtual bool Readable(const std::string& folder) = 0;
  // true when something exists at path (links followed).
  virtual bool Exists(const std::string& path) = 0;
  // The same question with the reason of a no: 0 when something exists at path, else the
  // error of its stat (ETIMEDOUT when the call was given up).
  virtual int StatError(const std::string& path) { return Exists(path) ? 0 : ENOENT; }
  // statvfs: free = f_bfree * f_frsize, total = f_blocks * f_frsize. Through a GVfs SMB mount
  // the SMB client answers a folder's statvfs by reading the whole folder from the server.
  virtual bool Space(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes) = 0;
  // True while an earlier call for path is stuck (so calls for it fail at once). Looks at no
  // file system.
  virtual bool Stuck(const std::string& path) {
    (void)path;
    return false;
  }
};

// The seams one CDriveOps uses. Copies share the same objects.
struct DriveEnv {
  std::shared_ptr<IDriveFolder> folder;
  std::shared_ptr<INetworkMounts> mounts;
  std::shared_ptr<IFileSystem> files;
  IHostProbe* probe = nullptr;  // not owned; lives for the whole process
};

// The real seams: the drive folder at driveRoot (empty: $HOME/Drives; created on demand, mode
// 0700), GIO/GVfs mounts, the bounded file-system calls and SystemHostProbe().
DriveEnv MakeSystemDriveEnv(const std::string& driveRoot);

// The default drive folder: $HOME/Drives.
std::string DefaultDriveRoot();

// Splits the final component of a GVfs FUSE path "smb-share:server=H,share=S[,...]" (values
// %-escaped) into host and share. Shared by the real mounts and the test fakes.
bool ParseSmbMountName(const std::string& path, std::string* host, std::string* share);

// The reason network drives can't work here (no D-Bus session, no GVfs, no gvfsd-fuse), once it
// has been said on stderr; empty while no such failure was seen. For the program's log.
std::string NetworkMountNotice();

}  // namespace platform
