// The signals that end the program (SIGTERM, SIGINT, SIGHUP), taken out of normal delivery and
// read from a descriptor instead: nothing runs in a signal handler, and the tray program's event
// loop or the headless wait simply sees the descriptor become readable.
//
// Thread contract: construct it on the main thread before any other thread exists (threads take
// the blocked mask over from their creator, so the signals then reach the descriptor only). Its
// operations may then be called from that thread.
#pragma once

namespace platform {

class EndSignals {
 public:
  // Blocks the end signals in the calling thread and opens the descriptor.
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // False when the descriptor could not be opened (the reason is in errno after construction).
  bool Valid() const { return fd_ >= 0; }
  // Readable while an end signal is pending.
  int Fd() const { return fd_; }
  // Waits until an end signal arrives and takes it. False when the descriptor failed.
  bool Wait();
  // Takes one pending end signal without waiting; false when none was pending.
  bool Take();

 private:
  int fd_ = -1;
};

}  // namespace platform
