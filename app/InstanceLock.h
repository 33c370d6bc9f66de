// The single-instance lock: "ORBELIN.lock" in the user's runtime folder
// (platform::RuntimeFolder). The program holds it for its whole run; a command that works on the
// data files without a running program holds it while it does, so that no program starts on
// files half written.
//
// Thread contract: one thread; the object owns its lock file.
#pragma once

#include <QLockFile>
#include <memory>
#include <string>

class CInstanceLock {
 public:
  enum class Result { kLocked, kHeld, kFailed };

  CInstanceLock() = default;
  // The program's lock goes before the command's, so that whoever finds the program's lock held
  // by a command also finds the command's.
  ~CInstanceLock();
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;

  // The program's lock, waiting up to waitMs for one another process holds. kHeld: another live
  // process holds it; kFailed: no folder or lock file could be had (the reason in Error()).
  Result Lock(int waitMs = 0);
  // The program's lock at the program's start: a command that holds it is waited for up to
  // commandWaitMs; kHeld only when another program holds it. A command that ended between the
  // two looks (program's lock, then command's) is no program: the lock is looked at again.
  Result LockForProgram(int commandWaitMs);
  // A command's lock: the program's, and beside it "ORBELIN.command.lock", which tells a program
  // that starts meanwhile to wait for the command instead of ending as a second instance.
  Result LockForCommand();
  // When the program's lock is held by another process: whether that is a command.
  bool HeldByCommand();
  std::string Error() const { return error_; }

 private:
  // A lock file of the folder; nullptr (and error_ set) when there is no safe folder.
  std::unique_ptr<QLockFile> Open(const char* name);

  std::unique_ptr<QLockFile> file_;
  std::unique_ptr<QLockFile> command_;
  std::string error_;
};
