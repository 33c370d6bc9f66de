// The one thread on which the program's asynchronous GIO calls (mounts and unmounts through the
// GVfs daemons) begin and end, running one GMainContext of its own for the whole run.
//
// Why one context for the whole run: GIO and GVfs tie what a call creates to the context that
// was the thread's default when it began (a peer-to-peer D-Bus connection to a share's daemon
// keeps that context to announce its close; GVfs keeps the connection until it hears of the
// close). A context of each call's own that nobody runs after the call ends never hears of
// anything, so every call left its context (a wakeup descriptor) and often a connection (a
// socket) behind. On this loop every such notification arrives and GIO releases its objects as
// it means to; what the process keeps is this thread and its one context.
//
// Thread contract: any thread may hand work to the loop at any time; the work runs on the loop's
// thread, one piece after another, and must never block for long (it would hold up every other
// mount and unmount, though no caller waits beyond its own bound).
#pragma once

#include <functional>

typedef struct _GMainContext GMainContext;

namespace platform {

// Runs fn on the loop's thread soon, after the work handed over before it. The thread starts on
// first use and lives until the process ends. False when it could not be started: fn never runs.
bool OnGioLoop(std::function<void()> fn);

// The loop's context, for sources that work on the loop attaches (timeouts); only for use on the
// loop's thread. Null before the loop has started.
GMainContext* GioLoopContext();

// True on the loop's own thread.
bool OnGioLoopThread();

}  // namespace platform
