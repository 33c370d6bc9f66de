// Runs a blocking call (a target test that may wait for a server) on a thread of its own while
// the user-interface thread keeps painting and handling timers, but takes no user input until the
// call has returned. To the caller it is an ordinary blocking call; the desktop never sees a
// frozen window.
//
// Thread contract: called on the user-interface thread; `work` runs on another thread and must
// touch nothing of the user interface.
#pragma once

#include <functional>

int RunInBackground(const std::function<int()>& work);
