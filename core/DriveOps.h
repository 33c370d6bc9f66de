// The one place where the program binds, releases and examines drive letters: a letter is bound
// to a share on a host (the share is mounted and the letter's entry links to the mount) or to a
// local folder (the entry links to the folder). It also tests whether a target can be reached
// and listed, whether a path or drive exists, and how much space a drive has.
//
// Results are 1 for success and 0 for failure; no operation reports or logs anything itself.
// Letters are character codes 'C'..'Z' ('A'..'Z' accepted). A remote name is "\\host\share",
// the form every caller shows and compares.
//
// Thread contract: one recursive lock guards each whole operation (probe and server calls
// included), so at most one operation of an object runs at a time; an operation may call others
// of the same object. DriveType alone takes no lock: it asks no server. Server calls are bounded
// (platform::kServerCallBound), so the lock is never held for longer than a few seconds. Only
// monitor threads and the share list's workers call the operations that take it; under it only
// a share's turn in the process's mount record (CMountRecord) is taken, by the steps that mount
// and link, or check and unmount, so letters on one share never unmount it under each other
// whichever objects they use.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/ShareRecord.h"
#include "core/TargetCheck.h"
#include "platform/DriveEnv.h"

class CDriveOps {
 public:
  // How long a share may keep DrivePresent waiting before its host is probed. A healthy share
  // answers in a few milliseconds, also on a loaded machine; a dead one only at the bound.
  static constexpr std::chrono::milliseconds kSlowAnswer{300};

  explicit CDriveOps(platform::DriveEnv env);
  // Gives up the mounts still kept from target tests.
  ~CDriveOps();
  CDriveOps(const CDriveOps&) = delete;
  CDriveOps& operator=(const CDriveOps&) = delete;

  // 1 when the host answers the probe, the share can be mounted and its root read. The mount is
  // given up again unless a letter links to that share.
  int TestShare(const std::string& host, const std::string& dir, const std::string& user,
                const std::string& pw);
  // Type 0: as TestShare, except that for a letter 'A'..'Z' a share that passed is kept mounted
  // for a while, for the ConnectTarget of that letter and share that follows (a monitor's return
  // to its primary): that connect then needs no second probe and no second mount. A kept mount
  // not used within kTestedMountKept is given up like the test's own. Type 1:
  // DrivePresent(letter); the folder itself is not examined.
  int TestTarget(int letter, const ShareTarget& target);
  // TestShare with the reason of a failure.
  TargetCheck CheckShare(const std::string& host, const std::string& dir, const std::string& user,
                         const std::string& pw);
  // Whether something exists at the path as typed (a local failover folder), with the reason of a
  // failure from its stat.
  TargetCheck CheckFolder(const std::string& path);
  // As ConnectTarget with a type-0 target made of the texts.
  int ConnectShare(int letter, const std::string& host, const std::string& dir,
                   const std::string& user, const std::string& pw);
  // 1 when the letter is bound to the target and the target answers (type 0: the share's root
  // may be read; type 1: the folder's listing gives an entry). Type 0: a host that does not answer
  // the probe fails before any network call; a letter in use fails. A binding that was made but
  // does not answer stays in place and gives 0.
  int ConnectTarget(int letter, const ShareTarget& target);
  // Removes the letter's share binding (only a link of ours to a share's mount) and unmounts the
  // share when no other letter links to it. 1 when the binding was removed.
  int DisconnectNetwork(int letter);
  // Releases the letter the way the target's type binds it. Type 1 removes only a link to
  // exactly the target's folder.
  int DisconnectTarget(int letter, const ShareTarget& target);
  // define != 0: links the letter to the folder (fails on a letter in use); define == 0: removes
  // the letter's link when it points at exactly that folder. Nothing is listed.
  int SubstituteFolder(int letter, const std::string& folder, int define);
  // What the letter is bound to: "\\host\share" for a share, the folder path for a folder; ""
  // and 0 for a free letter or the user's own entry.
  int QueryMapping(int letter, std::string& text);
  // 1 when a search for the path or pattern finds an entry. A trailing "*.*" or "/*.*" lists the
  // folder before it; a path without a pattern finds the entry itself.
  int PathExists(const std::string& path);
  // 1 when the letter's drive answers: its root may be read (the place its link names, or the
  // user's own entry). Nothing is read from it, so the check costs the same whatever the root
  // holds. A share that has not answered within kSlowAnswer has its host probed: no answer gives
  // 0 at once, an answer waits on up to the bound.
  int DrivePresent(int letter);
  // Free space of the letter's drive in whole megabytes (bytes >> 20, truncated to 32 bits);
  // the total the same way through totalMb. On failure 0, and *totalMb is left untouched.
  uint32_t FreeSpace(int letter, uint32_t* totalMb = nullptr);
  // 1 when the host answered one of `tries` probes.
  int ProbeHost(const std::string& host, int tries);
  // 0 unknown (a link whose target is gone), 1 no such drive, 3 fixed (a folder binding or the
  // user's own entry), 4 remote (a share binding, or a link into a share's mount). Takes no
  // lock and looks behind no share link.
  int DriveType(int letter);

 private:
  struct Credentials;
  // ConnectTarget and DisconnectNetwork, under the lock.
  int Connect(int letter, const ShareTarget& target);
  // The type-0 halves of TestTarget and ConnectTarget (and so of TestShare, CheckShare and
  // ConnectShare), under the lock; the test gives the reason of a failure.
  // CheckRemote keeps a share that passed mounted for keepFor ('A'..'Z'; 0 keeps nothing).
  TargetCheck CheckRemote(const Credentials& c, int keepFor);
  int ConnectRemote(int letter, const Credentials& c);
  // The path of the share kept mounted by the letter's test of host/share, when there is one and
  // it is recent; the letter's record goes either way. Expired records of other letters go too.
  std::optional<std::string> TakeTested(int letter, const std::string& host,
                                        const std::string& share);
  // Gives up the letter's kept mount (none: -1 gives up the expired ones only) and every expired
  // one: unmounted unless a letter links to it or keeps it too.
  void ReleaseTested(int letter);
  int Disconnect(int letter);
  // What to look at for the letter's drive: the place its link names (so a call stuck on one
  // target never blocks the letter once it is bound elsewhere), else the entry itself; empty for
  // a letter outside 'A'..'Z'. *host (when given) is the share's host for a share's mount, else
  // empty.
  std::string DrivePlace(int letter, std::string* host = nullptr);
  // True when some letter other than `except` links to the mount of host/share, or keeps it from
  // its test.
  bool ShareLinked(const std::string& host, const std::string& share, int except);

  // Constant after construction.
  const platform::DriveEnv env_;
  // How long a share tested for a letter stays mounted for that letter's connect. The connect
  // comes in the same pass, after at most the release of the failover (one bound).
  static constexpr std::chrono::milliseconds kTestedMountKept = 2 * platform::kServerCallBound;
  struct TestedMount {
    std::string host, share, path;
    std::chrono::steady_clock::time_point at;
  };
  // Guards the one-operation-at-a-time rule and tested_; everything else is in the seams.
  std::recursive_mutex lock_;
  std::map<int, TestedMount> tested_;  // by letter
};
