// SMB shares mounted through GIO and the GVfs daemons, the way the desktop mounts them: no root
// rights, one FUSE path per share under $XDG_RUNTIME_DIR/gvfs (from gvfsd-fuse).
//
// Credentials go to GIO's mount operation only (never saved by GVfs, never on a command line,
// in the environment or in a log). A second password request means they were refused: the
// mount is aborted instead of asked again. Every call is an asynchronous GIO call begun and
// ended on the GIO loop (GioLoop.h), which holds no thread while it waits; the caller waits at
// most kServerCallBound (BoundedCall.h) and then cancels it. What a call made (its GFile, mount
// operation, cancellable) is released on the loop when GIO ends the call, in time or late; until
// then the share's key stays stuck, so at most one such call per share is kept.
//
// Without a D-Bus session, GVfs or gvfsd-fuse every call fails, and the reason is said once on
// stderr (NetworkMountNotice() for the program's log).
//
// Thread contract: any thread, any time; no state of its own.
#pragma once

#include <string>

#include "platform/DriveEnv.h"

namespace platform {

class GvfsMounts : public INetworkMounts {
 public:
  // The reason of a failure: GIO's error, read for what it means to the user (a second password
  // request: the login was refused).
  bool Mount(const std::string& host, const std::string& share, const std::string& userName,
             const std::string& password, std::string* localPath,
             MountError* error = nullptr) override;
  bool Unmount(const std::string& host, const std::string& share) override;
  void StartUnmount(const std::string& host, const std::string& share) override;
  bool ShareOfPath(const std::string& path, std::string* host, std::string* share) override;

  // smb://host/share/ with the share name escaped.
  static std::string UriOf(const std::string& host, const std::string& share);
};

}  // namespace platform
