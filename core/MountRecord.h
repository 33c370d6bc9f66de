// One record for the whole process of the share mounts that drive letters use, so that two
// letters on one share never unmount it under each other. Which letter uses which mount is what
// the letters' links in the drive folder say; what this record adds is the turn each mount gives
// out: a letter's mount-then-link, a release's check-then-unmount (is any other letter still
// linked?) and a target test's mount-list-unmount each hold the share's turn, so none of them
// runs between the check and the act of another. With one drive-operations object for every
// share its own lock already gives these turns; with one per share (ThreadMode 0) only this
// record does.
//
// Thread contract: any thread. A turn is held across the server calls of one step, so only steps
// on the same share wait for each other (they would fail on the same server anyway); the user
// interface never takes a turn. Taken inside a drive-operations lock, never the other way round.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class CMountRecord {
 public:
  // The process's one record.
  static CMountRecord& Process();

  // Holds host/share's turn for as long as the returned lock lives. Names compare without
  // regard to ASCII case, as the network compares them.
  std::unique_lock<std::mutex> Turn(const std::string& host, const std::string& share);

 private:
  std::mutex mutex_;  // guards turns_ (never held while a turn is waited for)
  std::map<std::string, std::unique_ptr<std::mutex>> turns_;
};
