#include "app/InstanceLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include "platform/Paths.h"

std::unique_ptr<QLockFile> CInstanceLock::Open(const char* name) {
  const std::string folder = platform::RuntimeFolder();
  if (folder.empty()) {
    error_ = "no safe folder for the single-instance lock";
    return nullptr;
  }
  auto file = std::make_unique<QLockFile>(QDir(QString::fromStdString(folder)).filePath(name));
  // Never stale by age: only a lock whose owner has died is taken over.
  file->setStaleLockTime(0);
  return file;
}

namespace {
// How often a starting program looks at a lock a command holds. QLockFile's own wait doubles its
// pause up to 5 s, and a loop of commands could hold the lock at every one of its few looks.
constexpr int kCommandLookMs = 20;
}  // namespace

CInstanceLock::~CInstanceLock() {
  file_.reset();
  command_.reset();
}

CInstanceLock::Result CInstanceLock::LockForProgram(int commandWaitMs) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    Result result = Lock(0);
    if (result != Result::kHeld) return result;
    if (!HeldByCommand()) {
      // A program holds it, or a command let both locks go between the two looks.
      result = Lock(0);
      if (result != Result::kHeld || !HeldByCommand()) return result;
    }
    if (waited.elapsed() >= commandWaitMs) return Result::kHeld;
    QThread::msleep(kCommandLookMs);
  }
}

CInstanceLock::Result CInstanceLock::Lock(int waitMs) {
  file_ = Open("ORBELIN.lock");
  if (!file_) return Result::kFailed;
  if (file_->tryLock(waitMs)) return Result::kLocked;
  if (file_->error() == QLockFile::LockFailedError) return Result::kHeld;
  error_ = "cannot create the single-instance lock in " + platform::RuntimeFolder();
  return Result::kFailed;
}

CInstanceLock::Result CInstanceLock::LockForCommand() {
  command_ = Open("ORBELIN.command.lock");
  if (!command_) return Result::kFailed;
  // Taken first: while a command holds the program's lock, this one is held too. Another
  // command holding it is waited for by the caller, as a running program is.
  if (!command_->tryLock(0)) {
    if (command_->error() == QLockFile::LockFailedError) return Result::kHeld;
    error_ = "cannot create the single-instance lock in " + platform::RuntimeFolder();
    return Result::kFailed;
  }
  const Result result = Lock(0);
  if (result != Result::kLocked) command_->unlock();
  return result;
}

bool CInstanceLock::HeldByCommand() {
  std::unique_ptr<QLockFile> command = Open("ORBELIN.command.lock");
  if (!command) return false;
  if (command->tryLock(0)) {
    command->unlock();
    return false;
  }
  return command->error() == QLockFile::LockFailedError;
}
