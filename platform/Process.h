// Starting a program that nobody waits for: the actions and the NAS shutdown command.
//
// The command line is split into words as a POSIX shell would split it, but no shell runs: no
// variable or command substitution, no globbing, no redirection; quotes and backslashes group
// words. The child gets the program's environment and current directory, standard input, output
// and error as they are, a clear signal mask and default signal handlers, and no other file
// descriptor of ours. A background thread reaps it, so it never stays a zombie and the caller
// never waits for it.
//
// Thread contract: any thread may start processes at any time. Never forks the calling process
// (GIO/GDBus state is not fork-safe): the child is created with posix_spawn.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// True when the program was started. False (with the reason in *error) when the line is empty or
// unbalanced, or the program cannot be found or executed. *childPid receives the child's pid.
bool StartDetached(const std::string& commandLine, std::string* error = nullptr,
                   pid_t* childPid = nullptr);

// The calling thread's id as the kernel knows it.
pid_t CurrentThreadId();
// Lowers the calling thread's priority by `steps` nice levels (no further than 19). Best effort:
// a failure leaves the thread as it was. Processes the thread starts inherit the new level.
void LowerThreadPriority(int steps);

}  // namespace platform
