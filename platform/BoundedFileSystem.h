// File-system calls on paths that may lead into a share's mount, each bounded by
// kServerCallBound (BoundedCall.h) and keyed by its path: while one call for a path is stuck on a
// dead server, the path counts as not listable and no new call is started for it.
//
// Thread contract: any thread, any time; no state of its own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DriveEnv.h"

namespace platform {

class BoundedFileSystem : public IFileSystem {
 public:
  bool ListOne(const std::string& folder) override;
  bool OpensFolder(const std::string& folder, const SlowAnswer& slow = {}) override;
  bool Readable(const std::string& folder) override;
  bool Exists(const std::string& path) override;
  int StatError(const std::string& path) override;
  bool Space(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes) override;
  bool Stuck(const std::string& path) override;
};

}  // namespace platform
