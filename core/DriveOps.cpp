#include "core/DriveOps.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/MountRecord.h"
#include "platform/BoundedCall.h"
#include "platform/FixedText.h"
#include "platform/NoCase.h"

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The folder to list for a drive or folder: a trailing slash makes opendir follow a link.
std::string Listing(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// A remote target's texts in UTF-8, however the record holds them (a file made on Windows holds
// code page 1252, whose UTF-8 form may be longer than the record's field). The password only
// lives as long as the call that needs it.
struct CDriveOps::Credentials {
  std::string host, share, user, password;
  explicit Credentials(const ShareTarget& t)
      : host(fixedtext::Get(t.host)),
        share(fixedtext::Get(t.directory)),
        user(fixedtext::Get(t.userName)),
        password(fixedtext::Get(t.password)) {}
  Credentials(std::string h, std::string s, std::string u, std::string p)
      : host(std::move(h)), share(std::move(s)), user(std::move(u)), password(std::move(p)) {}
  ~Credentials() {
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
  }
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
};

namespace {

// Right after a share was unmounted and mounted again, the kernel's cached entry of its FUSE path
// gives I/O errors for up to about two seconds; a check that fails then is tried again.
constexpr std::chrono::milliseconds kFreshMountSettle{2500};
constexpr std::chrono::milliseconds kSettleStep{100};

bool AnswersFreshMount(platform::IFileSystem& files, const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + kFreshMountSettle;
  for (;;) {
    if (files.Readable(path)) return true;
    // A call stuck on the server is no settling entry: trying again would only fail at once.
    if (files.Stuck(path)) return false;
    if (std::chrono::steady_clock::now() + kSettleStep > end) return false;
    std::this_thread::sleep_for(kSettleStep);
  }
}

}  // namespace

CDriveOps::CDriveOps(platform::DriveEnv env) : env_(std::move(env)) {}

CDriveOps::~CDriveOps() {
  Hold hold(lock_);
  for (auto it = tested_.begin(); it != tested_.end(); it = tested_.begin())
    ReleaseTested(it->first);
}

int CDriveOps::TestShare(const std::string& host, const std::string& dir, const std::string& user,
                         const std::string& pw) {
  Hold hold(lock_);
  return CheckRemote(Credentials(host, dir, user, pw), 0).ok;
}

TargetCheck CDriveOps::CheckShare(const std::string& host, const std::string& dir,
                                  const std::string& user, const std::string& pw) {
  Hold hold(lock_);
  return CheckRemote(Credentials(host, dir, user, pw), 0);
}

int CDriveOps::TestTarget(int letter, const ShareTarget& target) {
  Hold hold(lock_);
  if (target.targetType != 0) return DrivePresent(letter);
  return CheckRemote(Credentials(target), letter).ok;
}

TargetCheck CDriveOps::CheckRemote(const Credentials& c, int keepFor) {
  using Reason = TargetCheck::Reason;
  const bool keep = keepFor >= 'A' && keepFor <= 'Z';
  // Before this test's turn: a release takes a turn of its own.
  ReleaseTested(keep ? keepFor : -1);
  if (!ProbeHost(c.host, 1)) return TargetCheck::Failed(Reason::kHostDown);
  // The whole test is one turn: no letter's release unmounts the share under the listing.
  const auto turn = CMountRecord::Process().Turn(c.host, c.share);
  std::string path;
  platform::MountError error;
  if (!env_.mounts->Mount(c.host, c.share, c.user, c.password, &path, &error)) {
    switch (error.kind) {
      case platform::MountError::Kind::kLoginRefused:
        return TargetCheck::Failed(Reason::kLoginRefused, error.message);
      case platform::MountError::Kind::kShareNotFound:
        return TargetCheck::Failed(Reason::kShareNotFound, error.message);
      case platform::MountError::Kind::kNoAnswer:
        return TargetCheck::Failed(Reason::kHostDown, error.message);
      case platform::MountError::Kind::kUnavailable:
        return TargetCheck::Failed(Reason::kUnavailable, error.message);
      case platform::MountError::Kind::kNone:
      case platform::MountError::Kind::kOther:
        break;
    }
    return TargetCheck::Failed(Reason::kOther, error.message);
  }
  const bool found = AnswersFreshMount(*env_.files, Listing(path));
  if (found && keep) {
    // Unmounting it now and mounting it again for the connect would cost a second mount and the
    // seconds a fresh mount of the same share gives I/O errors.
    tested_[keepFor] = TestedMount{c.host, c.share, path, std::chrono::steady_clock::now()};
    return TargetCheck::Passed();
  }
  // Cancelled by remote name: a letter that uses the share keeps its mount.
  if (!ShareLinked(c.host, c.share, 0)) env_.mounts->Unmount(c.host, c.share);
  return found ? TargetCheck::Passed() : TargetCheck::Failed(Reason::kNotListable);
}

std::optional<std::string> CDriveOps::TakeTested(int letter, const std::string& host,
                                                 const std::string& share) {
  std::optional<std::string> path;
  auto it = tested_.find(letter);
  if (it != tested_.end() && nocase::Equal(it->second.host, host) &&
      nocase::Equal(it->second.share, share) &&
      std::chrono::steady_clock::now() - it->second.at <= kTestedMountKept) {
    path = it->second.path;
    tested_.erase(it);
  }
  ReleaseTested(letter);
  return path;
}

void CDriveOps::ReleaseTested(int letter) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<TestedMount> gone;
  for (auto it = tested_.begin(); it != tested_.end();) {
    if (it->first == letter || now - it->second.at > kTestedMountKept) {
      gone.push_back(std::move(it->second));
      it = tested_.erase(it);
    } else {
      ++it;
    }
  }
  for (const TestedMount& m : gone) {
    const auto turn = CMountRecord::Process().Turn(m.host, m.share);
    if (!ShareLinked(m.host, m.share, 0)) env_.mounts->Unmount(m.host, m.share);
  }
}

TargetCheck CDriveOps::CheckFolder(const std::string& path) {
  using Reason = TargetCheck::Reason;
  Hold hold(lock_);
  if (path.empty()) return TargetCheck::Failed(Reason::kFolderNotFound);
  const int error = env_.files->StatError(path);
  if (error == 0) return TargetCheck::Passed();
  const std::string message = std::strerror(error);
  if (error == ENOENT || error == ENOTDIR)
    return TargetCheck::Failed(Reason::kFolderNotFound, message);
  return TargetCheck::Failed(Reason::kOther, message);
}

int CDriveOps::ConnectShare(int letter, const std::string& host, const std::string& dir,
                            const std::string& user, const std::string& pw) {
  Hold hold(lock_);
  const auto began = std::chrono::steady_clock::now();
  const int ok = ConnectRemote(letter, Credentials(host, dir, user, pw));
  if (platform::DriveTraceOn())
    platform::DriveTrace("connect", std::string(1, static_cast<char>(letter)), began, ok != 0);
  return ok;
}

int CDriveOps::ConnectTarget(int letter, const ShareTarget& target) {
  Hold hold(lock_);
  const auto began = std::chrono::steady_clock::now();
  const int ok = Connect(letter, target);
  if (platform::DriveTraceOn())
    platform::DriveTrace("connect", std::string(1, static_cast<char>(letter)), began, ok != 0);
  return ok;
}

int CDriveOps::Connect(int letter, const ShareTarget& target) {
  if (target.targetType != 0) {
    std::string folder = fixedtext::Get(target.directory);
    if (folder.empty()) return 0;
    bool bound = env_.folder->CreateLink(letter, folder);
    if (!bound) {
      // Bound already to exactly this folder counts; bound to anything else does not.
      std::string current;
      bound =
          env_.folder->Read(letter, &current) == platform::EntryKind::kLink && current == folder;
    }
    if (!bound) return 0;
    return PathExists(Listing(folder) + "*.*");
  }
  return ConnectRemote(letter, Credentials(target));
}

int CDriveOps::ConnectRemote(int letter, const Credentials& c) {
  // The letter's test of this share has just probed the host and left the share mounted.
  const std::optional<std::string> tested = TakeTested(letter, c.host, c.share);
  if (!tested && !ProbeHost(c.host, 1)) return 0;
  // A letter in use refuses the share before anything is mounted for it.
  if (env_.folder->EntryPath(letter).empty() ||
      env_.folder->Read(letter, nullptr) != platform::EntryKind::kNone) {
    if (tested) {
      const auto turn = CMountRecord::Process().Turn(c.host, c.share);
      if (!ShareLinked(c.host, c.share, 0)) env_.mounts->Unmount(c.host, c.share);
    }
    return 0;
  }
  std::string path;
  {
    // Mount and link in one turn: another letter's release can't unmount the share between.
    const auto turn = CMountRecord::Process().Turn(c.host, c.share);
    if (tested)
      path = *tested;
    else if (!env_.mounts->Mount(c.host, c.share, c.user, c.password, &path))
      return 0;
    if (!env_.folder->CreateLink(letter, path)) {
      // Another thread took the letter meanwhile.
      if (!ShareLinked(c.host, c.share, 0)) env_.mounts->Unmount(c.host, c.share);
      return 0;
    }
  }
  if (AnswersFreshMount(*env_.files, Listing(path))) return 1;
  if (!tested) return 0;
  // The kept mount went meanwhile (a letter of another drive-operations object released the
  // share): mounted again, it has the same path the link names.
  {
    const auto turn = CMountRecord::Process().Turn(c.host, c.share);
    if (!env_.mounts->Mount(c.host, c.share, c.user, c.password, &path)) return 0;
  }
  return AnswersFreshMount(*env_.files, Listing(path)) ? 1 : 0;
}

int CDriveOps::DisconnectNetwork(int letter) {
  Hold hold(lock_);
  const auto began = std::chrono::steady_clock::now();
  const int ok = Disconnect(letter);
  if (platform::DriveTraceOn())
    platform::DriveTrace("disconnect", std::string(1, static_cast<char>(letter)), began, ok != 0);
  return ok;
}

int CDriveOps::Disconnect(int letter) {
  std::string target, host, share;
  if (env_.folder->Read(letter, &target) != platform::EntryKind::kLink) return 0;
  // A folder binding is no network connection.
  if (!env_.mounts->ShareOfPath(target, &host, &share)) return 0;
  // The check whether another letter still uses the mount and the unmount are one turn.
  const auto turn = CMountRecord::Process().Turn(host, share);
  if (!env_.folder->RemoveLink(letter, &target)) return 0;
  if (!ShareLinked(host, share, letter)) {
    // A share whose listing is stuck on a dead server can take the whole bound to unmount too;
    // the letter is free already, so nothing waits for it.
    if (env_.files->Stuck(Listing(target)))
      env_.mounts->StartUnmount(host, share);
    else
      env_.mounts->Unmount(host, share);
  }
  return 1;
}

int CDriveOps::DisconnectTarget(int letter, const ShareTarget& target) {
  Hold hold(lock_);
  if (target.targetType == 0) return DisconnectNetwork(letter);
  return SubstituteFolder(letter, fixedtext::Get(target.directory), 0);
}

int CDriveOps::SubstituteFolder(int letter, const std::string& folder, int define) {
  Hold hold(lock_);
  if (folder.empty()) return 0;
  if (define) return env_.folder->CreateLink(letter, folder) ? 1 : 0;
  return env_.folder->RemoveLink(letter, &folder) ? 1 : 0;
}

int CDriveOps::QueryMapping(int letter, std::string& text) {
  Hold hold(lock_);
  text.clear();
  std::string target, host, share;
  if (env_.folder->Read(letter, &target) != platform::EntryKind::kLink) return 0;
  if (env_.mounts->ShareOfPath(target, &host, &share))
    text = "\\\\" + host + "\\" + share;
  else
    text = target;
  return text.empty() ? 0 : 1;
}

int CDriveOps::PathExists(const std::string& path) {
  Hold hold(lock_);
  std::string_view p = path;
  for (std::string_view pattern : {"/*.*", "\\*.*"}) {
    if (EndsWith(p, pattern)) {
      p.remove_suffix(pattern.size() - 1);  // keep the separator: the folder itself is listed
      std::string folder(p);
      folder.back() = '/';
      return env_.files->ListOne(folder) ? 1 : 0;
    }
  }
  if (p == "*.*") return env_.files->ListOne("./") ? 1 : 0;
  if (p.empty()) return 0;
  return env_.files->Exists(path) ? 1 : 0;
}

int CDriveOps::DrivePresent(int letter) {
  Hold hold(lock_);
  std::string host;
  const std::string place = DrivePlace(letter, &host);
  if (place.empty()) return 0;
  platform::SlowAnswer slow;
  if (!host.empty()) {
    // A share that keeps us waiting: a host that does not answer the probe either is gone, and
    // waiting out the bound for it would only delay the failover. One that answers may be a NAS
    // waking its disks: it gets the whole bound.
    slow.after = kSlowAnswer;
    slow.keepWaiting = [this, &host] { return ProbeHost(host, 1) != 0; };
  }
  return env_.files->OpensFolder(place, slow) ? 1 : 0;
}

uint32_t CDriveOps::FreeSpace(int letter, uint32_t* totalMb) {
  Hold hold(lock_);
  std::string place = DrivePlace(letter);
  if (place.empty()) return 0;
  uint64_t freeBytes = 0, totalBytes = 0;
  if (!env_.files->Space(place, &freeBytes, &totalBytes)) return 0;
  if (totalMb) *totalMb = static_cast<uint32_t>(totalBytes >> 20);
  return static_cast<uint32_t>(freeBytes >> 20);
}

int CDriveOps::ProbeHost(const std::string& host, int tries) {
  Hold hold(lock_);
  if (!env_.probe || host.empty()) return 0;
  const auto began = std::chrono::steady_clock::now();
  const int ok = env_.probe->ProbeHost(host, tries) ? 1 : 0;
  platform::DriveTrace("probe", host, began, ok != 0);
  return ok;
}

int CDriveOps::DriveType(int letter) {
  // No lock: it reads the letter's entry and asks no server, so the share sheet never waits for
  // another drive's operation.
  std::string target, host, share;
  switch (env_.folder->Read(letter, &target)) {
    case platform::EntryKind::kNone:
      return 1;
    case platform::EntryKind::kOwn:
      return 3;
    case platform::EntryKind::kLink:
      break;
  }
  // A share link, or a link into a share's mount, is remote without looking behind it: that
  // could wait for a dead server.
  for (std::string place = target; !place.empty();) {
    if (env_.mounts->ShareOfPath(place, &host, &share)) return 4;
    while (place.size() > 1 && place.back() == '/') place.pop_back();
    const size_t slash = place.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    place.resize(slash);
  }
  // Through the entry, so a relative link resolves the way the system resolves it.
  return env_.files->Exists(env_.folder->EntryPath(letter)) ? 3 : 0;
}

std::string CDriveOps::DrivePlace(int letter, std::string* host) {
  std::string entry = env_.folder->EntryPath(letter);
  if (entry.empty()) return {};
  std::string target;
  if (env_.folder->Read(letter, &target) != platform::EntryKind::kLink || target.empty())
    return Listing(entry);
  std::string share;
  if (host && !env_.mounts->ShareOfPath(target, host, &share)) host->clear();
  // A relative link is relative to the drive folder, as the system resolves it.
  if (target.front() != '/') target = entry.substr(0, entry.rfind('/') + 1) + target;
  return Listing(target);
}

bool CDriveOps::ShareLinked(const std::string& host, const std::string& share, int except) {
  for (const auto& [letter, kept] : tested_) {
    if (letter != except && nocase::Equal(kept.host, host) && nocase::Equal(kept.share, share))
      return true;
  }
  for (int letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == except) continue;
    std::string target, h, s;
    if (env_.folder->Read(letter, &target) != platform::EntryKind::kLink) continue;
    if (env_.mounts->ShareOfPath(target, &h, &s) && nocase::Equal(h, host) &&
        nocase::Equal(s, share))
      return true;
  }
  return false;
}
