// Runs work that may wait for a server or a keyring (a share's stop, a save, a target test) on a
// worker thread of its own, one task after another in the order they were posted, so that the
// caller returns at once and the tasks' effects keep the order they were asked in.
//
// Thread contract: Post and Drain from any thread but a task of the same queue. The worker
// starts with the first task and ends with the queue; the destructor runs every task posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CTaskQueue {
 public:
  CTaskQueue() = default;
  ~CTaskQueue();
  CTaskQueue(const CTaskQueue&) = delete;
  CTaskQueue& operator=(const CTaskQueue&) = delete;

  void Post(std::function<void()> task);
  // Waits until every task posted so far has run.
  void Drain();

 private:
  void Work();

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;  // a task is being run
  bool ending_ = false;
  std::thread worker_;
};
