#include "ui/BackgroundCall.h"

#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <thread>

int RunInBackground(const std::function<int()>& work) {
  QEventLoop loop;
  std::atomic<bool> done{false};
  int result = 0;
  std::thread worker([&] {
    result = work();
    done = true;
    // Queued: the loop may not have started yet; the quit waits for it.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The loop object outlives every event posted to it: the worker is joined before it goes.
  worker.join();
  return result;
}
