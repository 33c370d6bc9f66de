// A fast in-memory world for the drive operations: hosts that answer the probe or not, SMB
// servers that run or not, shares with a user and password and their free and total bytes,
// mounts, the drive folder's letters and the folders that exist. Every answer comes at once.
//
// It gives the same results as the real layer in the same situations: a letter in use refuses a
// link, a guest share takes any credentials, an existing mount is mounted again without a
// password check, a mount whose GVfs went away leaves its links bound but not listable, and a
// path behind a dead server can't be listed. A host whose calls hang never answers a call through
// its mounts: the call runs into its bound, or is given up early by its slow-answer rule (which
// the fake asks at once, as if the answer were late). Counters let tests see which calls were
// made.
//
// A host's server calls can be held: they then never return until the test releases them (a
// server that does not answer, for longer than any bound), so a test sees that nothing else
// waits for them.
//
// Thread contract: every seam and every setter may be used from any thread (one mutex).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/DriveEnv.h"

class FakeDriveEnv {
 public:
  static constexpr const char* kDriveRoot = "/fake/Drives";
  static constexpr const char* kMountRoot = "/fake/run/gvfs";

  FakeDriveEnv() : world_(std::make_shared<World>()) {}
  // Held calls go on, so that nothing still using the seams waits forever.
  ~FakeDriveEnv() { ReleaseAll(); }
  FakeDriveEnv(const FakeDriveEnv&) = delete;
  FakeDriveEnv& operator=(const FakeDriveEnv&) = delete;

  // Which of a host's server calls HoldCalls holds.
  enum Calls : unsigned {
    kMount = 1,    // Mount
    kUnmount = 2,  // Unmount
    kFiles = 4,    // listings, existence and free-space queries through the host's mounts
    kAllCalls = 7,
  };

  // Seams that act on this fake's world. The probe belongs to the fake: keep the fake alive as
  // long as the seams are used.
  platform::DriveEnv Env() {
    platform::DriveEnv env;
    env.folder = std::make_shared<Folder>(world_);
    env.mounts = std::make_shared<Mounts>(world_);
    env.files = std::make_shared<Files>(world_);
    env.probe = &probe_;
    return env;
  }

  // --- the world ---
  // A host with a running SMB server that answers the probe. Reachable until SetHostUp(false).
  void AddHost(const std::string& host) {
    Hold h(world_->mutex);
    world_->hosts[host] = Host{};
  }
  // Packets to the host dropped: no probe answer, every call through its mounts fails.
  void SetHostUp(const std::string& host, bool up) {
    Hold h(world_->mutex);
    world_->hosts[host].up = up;
  }
  // The host's SMB server stopped: the host still answers the probe, mounts and listings fail;
  // existing mounts come back when it runs again.
  void SetServerRunning(const std::string& host, bool running) {
    Hold h(world_->mutex);
    world_->hosts[host].serverRunning = running;
  }
  // A share; userName empty makes it a guest share that takes any credentials.
  void AddShare(const std::string& host, const std::string& share, const std::string& userName,
                const std::string& password, uint64_t freeBytes = 1ull << 30,
                uint64_t totalBytes = 4ull << 30) {
    Hold h(world_->mutex);
    world_->hosts.try_emplace(host);
    world_->shares[Key(host, share)] = Share{userName, password, freeBytes, totalBytes};
  }
  void SetShareSpace(const std::string& host, const std::string& share, uint64_t freeBytes,
                     uint64_t totalBytes) {
    Hold h(world_->mutex);
    auto& s = world_->shares[Key(host, share)];
    s.freeBytes = freeBytes;
    s.totalBytes = totalBytes;
  }
  // A local folder that exists (and is listable), with its file system's space.
  void AddFolder(const std::string& path, uint64_t freeBytes = 1ull << 30,
                 uint64_t totalBytes = 4ull << 30) {
    Hold h(world_->mutex);
    world_->folders[path] = Bytes{freeBytes, totalBytes};
  }
  void RemoveFolder(const std::string& path) {
    Hold h(world_->mutex);
    world_->folders.erase(path);
  }
  // The user's own folder at the letter's entry.
  void AddOwnEntry(int letter) {
    Hold h(world_->mutex);
    world_->letters[letter] = Entry{platform::EntryKind::kOwn, ""};
  }
  // The letter's entry links to target (a binding made outside the drive operations).
  void AddLink(int letter, const std::string& target) {
    Hold h(world_->mutex);
    world_->letters[letter] = Entry{platform::EntryKind::kLink, target};
  }
  // GVfs restarted: every mount is gone, the links stay.
  void VanishMounts() {
    Hold h(world_->mutex);
    world_->mounted.clear();
  }
  // Calls through the host's mounts (and new mounts) never answer, as when the host's packets or
  // only its SMB port are dropped: they fail as at their bound. SetHostUp decides whether the
  // probe still gets an echo.
  void SetCallsHang(const std::string& host, bool hang) {
    Hold h(world_->mutex);
    world_->hosts[host].hangs = hang;
  }
  // From now on the host's calls of these kinds wait until ReleaseCalls; the probe still
  // answers. A held call then answers as the world is at its release.
  void HoldCalls(const std::string& host, unsigned calls = kAllCalls) {
    Hold h(world_->mutex);
    world_->held[host] |= calls;
  }
  void ReleaseCalls(const std::string& host) {
    {
      Hold h(world_->mutex);
      world_->held.erase(host);
    }
    world_->gate.notify_all();
  }
  void ReleaseAll() {
    {
      Hold h(world_->mutex);
      world_->held.clear();
    }
    world_->gate.notify_all();
  }
  // How many calls wait in a hold now.
  int HeldCalls() const {
    Hold h(world_->mutex);
    return world_->waiting;
  }
  // Waits (real time, up to 10 s) until at least `count` calls wait in a hold.
  bool WaitForHeldCalls(int count) const {
    std::unique_lock<std::mutex> h(world_->mutex);
    return world_->gate.wait_for(h, std::chrono::seconds(10),
                                 [&] { return world_->waiting >= count; });
  }

  // --- what happened ---
  bool IsMounted(const std::string& host, const std::string& share) const {
    Hold h(world_->mutex);
    return world_->mounted.count(Key(host, share)) > 0;
  }
  platform::EntryKind EntryOf(int letter, std::string* target = nullptr) const {
    Hold h(world_->mutex);
    auto it = world_->letters.find(letter);
    if (it == world_->letters.end()) return platform::EntryKind::kNone;
    if (target) *target = it->second.target;
    return it->second.kind;
  }
  int ProbeCount() const { return probe_.count(); }
  // Folders read (opendir + readdir), only opened, and only asked whether they may be read.
  int ListCalls() const {
    Hold h(world_->mutex);
    return world_->listCalls;
  }
  int OpenCalls() const {
    Hold h(world_->mutex);
    return world_->openCalls;
  }
  int ReadableCalls() const {
    Hold h(world_->mutex);
    return world_->readableCalls;
  }
  // Calls to a hanging host that ran into their bound, and those given up early by their
  // slow-answer rule.
  int BoundWaits() const {
    Hold h(world_->mutex);
    return world_->boundWaits;
  }
  int EarlyGiveUps() const {
    Hold h(world_->mutex);
    return world_->earlyGiveUps;
  }
  // Mount and unmount calls (the calls that go to a server through the network).
  int MountCalls() const {
    Hold h(world_->mutex);
    return world_->mountCalls;
  }
  int UnmountCalls() const {
    Hold h(world_->mutex);
    return world_->unmountCalls;
  }
  // The local path a mount of host/share has.
  static std::string MountPath(const std::string& host, const std::string& share) {
    return std::string(kMountRoot) + "/smb-share:server=" + host + ",share=" + share;
  }
  static std::string EntryPathOf(int letter) {
    return std::string(kDriveRoot) + "/" + static_cast<char>(letter);
  }

 private:
  using Hold = std::lock_guard<std::mutex>;
  using ShareKey = std::pair<std::string, std::string>;
  struct Host {
    bool up = true;
    bool serverRunning = true;
    bool hangs = false;
  };
  struct Share {
    std::string userName, password;
    uint64_t freeBytes = 0, totalBytes = 0;
  };
  struct Bytes {
    uint64_t freeBytes = 0, totalBytes = 0;
  };
  struct Entry {
    platform::EntryKind kind = platform::EntryKind::kNone;
    std::string target;
  };
  struct World {
    mutable std::mutex mutex;              // guards every member below
    mutable std::condition_variable gate;  // held calls wait on it; signalled on each change
    std::map<std::string, unsigned> held;  // host -> Calls held
    int waiting = 0;                       // calls waiting in a hold
    std::map<std::string, Host> hosts;
    std::map<ShareKey, Share> shares;
    std::set<ShareKey> mounted;
    std::map<std::string, Bytes> folders;
    std::map<int, Entry> letters;
    int mountCalls = 0, unmountCalls = 0;
    int listCalls = 0, openCalls = 0, readableCalls = 0, boundWaits = 0, earlyGiveUps = 0;

    // Waits while the host's calls of this kind are held.
    void Gate(std::unique_lock<std::mutex>& h, const std::string& host, unsigned kind) {
      const auto isHeld = [&] {
        auto it = held.find(host);
        return it != held.end() && (it->second & kind) != 0;
      };
      if (host.empty() || !isHeld()) return;
      ++waiting;
      gate.notify_all();
      gate.wait(h, [&] { return !isHeld(); });
      --waiting;
      gate.notify_all();
    }
    // The host whose mount a path leads to (through letters and links), or "".
    std::string ServerOf(std::string path, int depth = 0) const {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (depth > 8) return {};
      const std::string root = kDriveRoot;
      if (path.rfind(root + "/", 0) == 0) {
        std::string rest = path.substr(root.size() + 1);
        size_t slash = rest.find('/');
        std::string name = rest.substr(0, slash);
        if (name.size() != 1) return {};
        auto it = letters.find(static_cast<unsigned char>(name[0]));
        if (it == letters.end() || it->second.kind != platform::EntryKind::kLink) return {};
        std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
        return ServerOf(it->second.target + tail, depth + 1);
      }
      const std::string mroot = kMountRoot;
      if (path.rfind(mroot + "/", 0) != 0) return {};
      std::string host, share;
      const std::string first = path.substr(0, path.find('/', mroot.size() + 1));
      return platform::ParseSmbMountName(first, &host, &share) ? host : std::string();
    }
    bool Reachable(const std::string& host) const {
      auto it = hosts.find(host);
      return it != hosts.end() && it->second.up && it->second.serverRunning && !it->second.hangs;
    }
    bool Hangs(const std::string& host) const {
      auto it = hosts.find(host);
      return it != hosts.end() && it->second.hangs;
    }
    // Follows letters and links to what a path finally names: a share mount (with rest), a
    // folder, or the user's own entry. Returns false when nothing is there.
    bool Resolve(std::string path, Bytes* space, int depth = 0) const {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (depth > 8) return false;
      const std::string root = kDriveRoot;
      if (path.rfind(root + "/", 0) == 0) {
        std::string rest = path.substr(root.size() + 1);
        size_t slash = rest.find('/');
        std::string name = rest.substr(0, slash);
        if (name.size() != 1) return false;
        auto it = letters.find(static_cast<unsigned char>(name[0]));
        if (it == letters.end()) return false;
        if (it->second.kind == platform::EntryKind::kOwn) {
          if (space) *space = Bytes{1ull << 30, 4ull << 30};
          return slash == std::string::npos;
        }
        std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
        return Resolve(it->second.target + tail, space, depth + 1);
      }
      std::string host, share;
      std::string first = path;
      const std::string mroot = kMountRoot;
      if (path.rfind(mroot + "/", 0) == 0) {
        size_t slash = path.find('/', mroot.size() + 1);
        first = path.substr(0, slash);
        if (!platform::ParseSmbMountName(first, &host, &share)) return false;
        ShareKey k(host, share);
        if (!mounted.count(k) || !Reachable(host)) return false;
        if (slash != std::string::npos) return false;  // the fake shares hold no files
        if (space) {
          const Share& s = shares.at(k);
          *space = Bytes{s.freeBytes, s.totalBytes};
        }
        return true;
      }
      auto f = folders.find(path);
      if (f == folders.end()) return false;
      if (space) *space = f->second;
      return true;
    }
  };

  static ShareKey Key(const std::string& host, const std::string& share) { return {host, share}; }

  class Folder : public platform::IDriveFolder {
   public:
    explicit Folder(std::shared_ptr<World> w) : w_(std::move(w)) {}
    std::string EntryPath(int letter) override {
      return Valid(letter) ? EntryPathOf(letter) : std::string();
    }
    platform::EntryKind Read(int letter, std::string* target) override {
      Hold h(w_->mutex);
      auto it = w_->letters.find(letter);
      if (it == w_->letters.end()) return platform::EntryKind::kNone;
      if (target) *target = it->second.target;
      return it->second.kind;
    }
    bool CreateLink(int letter, const std::string& target) override {
      Hold h(w_->mutex);
      if (!Valid(letter) || w_->letters.count(letter)) return false;
      w_->letters[letter] = Entry{platform::EntryKind::kLink, target};
      return true;
    }
    bool RemoveLink(int letter, const std::string* exactTarget) override {
      Hold h(w_->mutex);
      auto it = w_->letters.find(letter);
      if (it == w_->letters.end() || it->second.kind != platform::EntryKind::kLink) return false;
      if (exactTarget && it->second.target != *exactTarget) return false;
      w_->letters.erase(it);
      return true;
    }

   private:
    static bool Valid(int letter) { return letter >= 'A' && letter <= 'Z'; }
    std::shared_ptr<World> w_;
  };

  class Mounts : public platform::INetworkMounts {
   public:
    explicit Mounts(std::shared_ptr<World> w) : w_(std::move(w)) {}
    bool Mount(const std::string& host, const std::string& share, const std::string& userName,
               const std::string& password, std::string* localPath,
               platform::MountError* error = nullptr) override {
      std::unique_lock<std::mutex> h(w_->mutex);
      w_->Gate(h, host, kMount);
      ++w_->mountCalls;
      if (w_->Hangs(host)) ++w_->boundWaits;
      const auto fail = [error](platform::MountError::Kind kind, const char* message) {
        if (error) *error = platform::MountError{kind, message};
        return false;
      };
      if (!w_->Reachable(host)) return fail(platform::MountError::Kind::kNoAnswer, "no answer");
      auto s = w_->shares.find(Key(host, share));
      if (s == w_->shares.end()) {
        return fail(platform::MountError::Kind::kShareNotFound, "no such share");
      }
      if (!w_->mounted.count(s->first)) {
        std::string user =
            userName.substr(userName.find('\\') == std::string::npos ? 0 : userName.find('\\') + 1);
        bool guest = s->second.userName.empty();
        if (!guest && (user != s->second.userName || password != s->second.password)) {
          return fail(platform::MountError::Kind::kLoginRefused, "credentials refused");
        }
        w_->mounted.insert(s->first);
      }
      if (localPath) *localPath = MountPath(host, share);
      return true;
    }
    bool Unmount(const std::string& host, const std::string& share) override {
      std::unique_lock<std::mutex> h(w_->mutex);
      w_->Gate(h, host, kUnmount);
      ++w_->unmountCalls;
      return w_->mounted.erase(Key(host, share)) > 0;  // forced: works with the server down too
    }
    bool ShareOfPath(const std::string& path, std::string* host, std::string* share) override {
      return platform::ParseSmbMountName(path, host, share);
    }

   private:
    std::shared_ptr<World> w_;
  };

  class Files : public platform::IFileSystem {
   public:
    explicit Files(std::shared_ptr<World> w) : w_(std::move(w)) {}
    bool ListOne(const std::string& folder) override {
      std::unique_lock<std::mutex> h(w_->mutex);
      w_->Gate(h, w_->ServerOf(folder), kFiles);
      ++w_->listCalls;
      if (HangsLocked(folder)) return false;
      return w_->Resolve(folder, nullptr);
    }
    bool Readable(const std::string& folder) override {
      std::unique_lock<std::mutex> h(w_->mutex);
      w_->Gate(h, w_->ServerOf(folder), kFiles);
      ++w_->readableCalls;
      if (HangsLocked(folder)) return false;
      return w_->Resolve(folder, nullptr);
    }
    bool OpensFolder(const std::string& folder, const platform::SlowAnswer& slow) override {
      {
        std::unique_lock<std::mutex> h(w_->mutex);
        w_->Gate(h, w_->ServerOf(folder), kFiles);
        ++w_->openCalls;
        if (!w_->Hangs(w_->ServerOf(folder))) return w_->Resolve(folder, nullptr);
      }
      // No answer: the rule is asked as a late answer would make it asked, without the world's
      // lock (it probes).
      const bool wait = slow.keepWaiting ? slow.keepWaiting() : true;
      Hold h(w_->mutex);
      ++(wait ? w_->boundWaits : w_->earlyGiveUps);
      return false;
    }
    bool Exists(const std::string& path) override {
      std::unique_lock<std::mutex> h(w_->mutex);
      w_->Gate(h, w_->ServerOf(path), kFiles);
      if (HangsLocked(path)) return false;
      return w_->Resolve(path, nullptr);
    }
    bool Space(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes) override {
      std::unique_lock<std::mutex> h(w_->mutex);
      w_->Gate(h, w_->ServerOf(path), kFiles);
      if (HangsLocked(path)) return false;
      Bytes s;
      if (!w_->Resolve(path, &s)) return false;
      if (freeBytes) *freeBytes = s.freeBytes;
      if (totalBytes) *totalBytes = s.totalBytes;
      return true;
    }

   private:
    // Under the world's lock: a call through a hanging host runs into its bound.
    bool HangsLocked(const std::string& path) {
      if (!w_->Hangs(w_->ServerOf(path))) return false;
      ++w_->boundWaits;
      return true;
    }
    std::shared_ptr<World> w_;
  };

  class Probe : public platform::IHostProbe {
   public:
    explicit Probe(std::shared_ptr<World> w) : w_(std::move(w)) {}
    int ProbeHost(const std::string& host, int tries) override {
      Hold h(w_->mutex);
      count_ += tries > 0 ? 1 : 0;
      auto it = w_->hosts.find(host);
      return tries > 0 && it != w_->hosts.end() && it->second.up ? 1 : 0;
    }
    int count() const {
      Hold h(w_->mutex);
      return count_;
    }

   private:
    std::shared_ptr<World> w_;
    int count_ = 0;  // guarded by the world's mutex
  };

  std::shared_ptr<World> world_;
  Probe probe_{world_};
};
