/*
 * Turns the end signals into reads from a non-blocking descriptor, which Take tries once and Wait
 * repeats, sleeping in poll between tries.
 */
#include "platform/EndSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

EndSignals::EndSignals() {
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGHUP);
  // Blocking comes first: an unblocked signal would still get its normal delivery instead of
  // staying pending for the descriptor.
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  fd_ = signalfd(-1, &endSignals, SFD_CLOEXEC | SFD_NONBLOCK);
}

EndSignals::~EndSignals() {
  if (fd_ >= 0) close(fd_);
}

bool EndSignals::Take() {
  if (fd_ < 0) return false;
  signalfd_siginfo info{};
  return read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

bool EndSignals::Wait() {
  while (fd_ >= 0) {
    if (Take()) return true;
    if (errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace platform
