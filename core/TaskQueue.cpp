/*
 * Runs posted tasks one by one on a worker started by the first Post; one condition variable wakes
 * both the worker and Drain.
 */
#include "core/TaskQueue.h"

#include <utility>

CTaskQueue::~CTaskQueue() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void CTaskQueue::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    tasks_.push_back(std::move(task));
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  }
  changed_.notify_all();
}

void CTaskQueue::Drain() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return tasks_.empty() && !running_; });
}

void CTaskQueue::Work() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return !tasks_.empty() || ending_; });
    // An empty queue gets here only when ending, so tasks still queued run before the worker
    // leaves.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    running_ = true;
    // Unlocked while the task runs, so Post does not wait for it.
    hold.unlock();
    task();
    task = nullptr;  // what the task held goes before it counts as run
    hold.lock();
    running_ = false;
    changed_.notify_all();
  }
}
