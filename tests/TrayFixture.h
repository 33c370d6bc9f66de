// What the dialog and tray tests share: a share list over a fake network of three hosts, with a
// virtual clock that the test thread drives, so every monitor pass happens exactly when a test
// moves time on.
//
//   F:  \\nasA\data, host up, failover \\nasB\backup, space check on   -> green (messages on)
//   G:  \\nasC\docs, host down, failover the local folder /fake/local   -> yellow
//   H:  \\nasD\gone, host down, no failover, space check on             -> red, free "0"
#pragma once

#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ShareList.h"
#include "core/ShareRecord.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDriveEnv.h"
#include "platform/CredentialStore.h"
#include "platform/FixedText.h"
#include "platform/SystemLog.h"

namespace traytest {

class SilentLog : public platform::ISystemLog {
 public:
  void Send(bool, int, const std::string&) override {}
};

// The codes of every event sent, from any thread.
class CodeLog : public platform::ISystemLog {
 public:
  void Send(bool, int eventCode, const std::string&) override {
    std::lock_guard<std::mutex> hold(mutex_);
    codes_.push_back(eventCode);
  }
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return codes_;
  }

 private:
  std::mutex mutex_;  // guards codes_
  std::vector<int> codes_;
};

inline ShareRecord Remote(int letter, const char* host, const char* share) {
  ShareRecord r{};
  r.driveLetter = letter;
  r.autostart = 1;
  r.reconnect = 1;
  fixedtext::Set(r.primary.host, host);
  fixedtext::Set(r.primary.directory, share);
  return r;
}

class ShareWorld {
 public:
  // Shares become live (started, first pass done) in Start; `shares` of the three above, with
  // drive operations of their own (ThreadMode 0) or all one (any other ThreadMode).
  explicit ShareWorld(int shares = 3, int threadMode = 0) {
    world.AddHost("nasA");
    world.AddShare("nasA", "data", "", "", 2048ull << 20, 8192ull << 20);
    world.AddHost("nasB");
    world.AddShare("nasB", "backup", "", "");
    world.AddHost("nasC");
    world.AddShare("nasC", "docs", "", "");
    world.SetHostUp("nasC", false);
    world.AddFolder("/fake/local");
    world.AddHost("nasD");
    world.SetHostUp("nasD", false);

    ShareListParts parts;
    parts.systemLog = &log;
    parts.store = &store;
    parts.hooks.clock = &clock;
    parts.hooks.playSound = [](const std::string&) {};
    list = std::make_unique<CShareList>(world.Env(), parts);
    list->SetThreadMode(threadMode);
    list->ApplySettings(4, 0, "", "", "");
    list->Load(folder.path().toStdString());

    ShareRecord f = Remote('F', "nasA", "data");
    f.failoverEnabled = 1;
    f.checkSpace = 1;
    f.messages = 1;
    fixedtext::Set(f.failover.host, "nasB");
    fixedtext::Set(f.failover.directory, "backup");
    ShareRecord g = Remote('G', "nasC", "docs");
    g.failoverEnabled = 1;
    g.reconnect = 0;
    g.failover.targetType = 1;
    fixedtext::Set(g.failover.directory, "/fake/local");
    ShareRecord h = Remote('H', "nasD", "gone");
    h.checkSpace = 1;
    ShareRecord all[3] = {f, g, h};
    for (int i = 0; i < shares; ++i) list->StoreShare(all[i]);
    count = shares;
  }
  ~ShareWorld() {
    world.ReleaseAll();
    clock.RunFree();
    list.reset();
  }

  // Runs the monitors' start-up and their first pass.
  bool Start() { return clock.Advance(count * 333 + 4100, count); }
  // Moves time by one check interval.
  bool Pass() { return clock.Advance(4000, count); }
  // Holds every server call of the host; then the next pass of F (on nasA) waits in one.
  bool HoldNasAAndPass() {
    world.HoldCalls("nasA");
    clock.Jump(4000);
    return world.WaitForHeldCalls(1);
  }
  // Lets nasA answer again; F's pass ends, with its pause after the notification.
  bool ReleaseNasA() {
    world.ReleaseCalls("nasA");
    return clock.Advance(500, count);
  }

  QTemporaryDir folder;
  FakeDriveEnv world;
  FakeClock clock;
  CodeLog log;  // what the list's event log sends, once a test opens it
  platform::MemoryCredentialStore store;
  std::unique_ptr<CShareList> list;
  int count = 0;
};

}  // namespace traytest
