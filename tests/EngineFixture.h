// What the monitor and share-list tests share: a fake drive world with two SMB hosts, a virtual
// clock, a real event log writing into a recording system-log sink, recorded sounds, and a real
// helper program that appends its arguments to a file (the actions' proof).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DataFileFixtures.h"
#include "core/DriveOps.h"
#include "core/ShareMonitor.h"
#include "core/ShareRecord.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDriveEnv.h"
#include "platform/FixedText.h"
#include "platform/SystemLog.h"
#include "reporting/EventLog.h"

namespace enginetest {

constexpr int kLetter = 'F';
constexpr const char* kHostA = "nasA";
constexpr const char* kShareA = "data";
constexpr const char* kHostB = "nasB";
constexpr const char* kShareB = "backup";

// Every entry the event log sends, as codes with their letters ("F101", "0" for the start).
class RecordingLog : public platform::ISystemLog {
 public:
  void Send(bool, int eventCode, const std::string& message) override {
    std::lock_guard<std::mutex> hold(mutex_);
    codes_.push_back(eventCode);
    messages_.push_back(message);
  }
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return codes_;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> hold(mutex_);
    return messages_;
  }
  // The codes since the last Take.
  std::vector<int> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<int> out(codes_.begin() + static_cast<long>(taken_), codes_.end());
    taken_ = codes_.size();
    return out;
  }

 private:
  std::mutex mutex_;  // guards everything below
  std::vector<int> codes_;
  std::vector<std::string> messages_;
  size_t taken_ = 0;
};

class RecordingSounds {
 public:
  std::function<void(const std::string&)> Hook() {
    return [this](const std::string& wave) {
      std::lock_guard<std::mutex> hold(mutex_);
      played_.push_back(wave);
    };
  }
  std::vector<std::string> Played() {
    std::lock_guard<std::mutex> hold(mutex_);
    return played_;
  }

 private:
  std::mutex mutex_;  // guards played_
  std::vector<std::string> played_;
};

// A shell script that appends its arguments, one line per start, to a file.
class ArgvHelper {
 public:
  ArgvHelper() {
    script_ = dir_ / "argv.sh";
    out_ = dir_ / "argv.txt";
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << out_ << "'\n";
    chmod(script_.c_str(), 0700);
  }
  // An action line with every placeholder.
  std::string Command() const { return script_ + " %DRIVE% %OPERATION% %STATUS%"; }
  // Waits (real time) until `count` lines are there; returns what is there then.
  std::vector<std::string> Lines(size_t count, int timeoutMs = 5000) const {
    std::vector<std::string> lines;
    for (int waited = 0;; waited += 10) {
      lines.clear();
      std::ifstream in(out_);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (lines.size() >= count || waited >= timeoutMs) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  testdata::TempDir dir_;
  std::string script_, out_;
};

inline ShareRecord MakeRecord(int shareId, int letter = kLetter) {
  ShareRecord r{};
  r.shareId = shareId;
  r.failoverEnabled = 1;
  r.reconnect = 1;
  r.messages = 1;
  r.autostart = 1;
  r.driveLetter = letter;
  fixedtext::Set(r.primary.host, kHostA);
  fixedtext::Set(r.primary.directory, kShareA);
  r.failover.targetType = 0;
  fixedtext::Set(r.failover.host, kHostB);
  fixedtext::Set(r.failover.directory, kShareB);
  return r;
}

inline MonitorSettings MakeSettings(int intervalSeconds = 4) {
  MonitorSettings s{};
  s.interval = intervalSeconds;
  s.sound = 1;
  fixedtext::Set(s.waveFile[0], "connect.wav");
  fixedtext::Set(s.waveFile[1], "failover.wav");
  fixedtext::Set(s.waveFile[2], "error.wav");
  return s;
}

// A world with two guest shares on two hosts, both up.
inline void AddTwoHosts(FakeDriveEnv& world) {
  world.AddHost(kHostA);
  world.AddShare(kHostA, kShareA, "", "");
  world.AddHost(kHostB);
  world.AddShare(kHostB, kShareB, "", "");
}

// Where the letter's entry points: "A" the primary's mount, "B" the failover's, "-" no entry,
// otherwise the link's target.
inline std::string Binding(FakeDriveEnv& world, int letter = kLetter) {
  std::string target;
  if (world.EntryOf(letter, &target) == platform::EntryKind::kNone) return "-";
  if (target == FakeDriveEnv::MountPath(kHostA, kShareA)) return "A";
  if (target == FakeDriveEnv::MountPath(kHostB, kShareB)) return "B";
  return target;
}

}  // namespace enginetest
