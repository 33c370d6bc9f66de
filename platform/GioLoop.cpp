#include "platform/GioLoop.h"

#include <gio/gio.h>
#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

struct Loop {
  std::mutex mutex;  // guards started, failed
  bool started = false;
  bool failed = false;
  // Written once before the thread starts, under mutex; read without it afterwards.
  GMainContext* context = nullptr;
  std::thread::id thread;
};

// Never destroyed: the loop runs until the process ends, and work may be handed to it while
// static objects are being destroyed.
Loop& TheLoop() {
  static Loop* loop = new Loop;
  return *loop;
}

void RunLoop(GMainContext* context) {
  // Signals go to the program's own threads, never to this one.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  g_main_loop_run(loop);  // never quits
}

// The context, started on first use; null when no thread could be started.
GMainContext* Started() {
  Loop& l = TheLoop();
  std::lock_guard<std::mutex> hold(l.mutex);
  if (l.started) return l.context;
  if (l.failed) return nullptr;
  GMainContext* context = g_main_context_new();
  try {
    std::thread worker(RunLoop, context);
    l.thread = worker.get_id();
    worker.detach();
  } catch (const std::system_error&) {
    g_main_context_unref(context);
    l.failed = true;
    return nullptr;
  }
  l.context = context;
  l.started = true;
  return context;
}

gboolean RunWork(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void FreeWork(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

bool OnGioLoop(std::function<void()> fn) {
  GMainContext* context = Started();
  if (context == nullptr) return false;
  // Always queued (never run here, even on the loop's own thread), so work handed over from a
  // callback runs after that callback has returned.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunWork, new std::function<void()>(std::move(fn)), FreeWork);
  g_source_attach(source, context);
  g_source_unref(source);
  return true;
}

GMainContext* GioLoopContext() {
  Loop& l = TheLoop();
  std::lock_guard<std::mutex> hold(l.mutex);
  return l.context;
}

bool OnGioLoopThread() {
  Loop& l = TheLoop();
  std::lock_guard<std::mutex> hold(l.mutex);
  return l.started && std::this_thread::get_id() == l.thread;
}

}  // namespace platform
