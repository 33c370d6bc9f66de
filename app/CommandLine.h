// The program's commands (`orbelin status`, `orbelin connect F`, `orbelin share add ...`): they
// talk to the running ORBELIN through its session-bus interface and, where none runs, work on the
// data files directly with the share list's own rules, holding the single-instance lock
// meanwhile. Also the forwarding of "/STATUS" to a program that runs already.
//
// Exit status: 0 done, 1 failed, 2 wrong usage or input (nothing changed), 3 ORBELIN does not
// run (for the commands that need it; `status` then lists the stored shares).
//
// Thread contract: the main thread of a process that runs one command and ends.
#pragma once

class CCommandLine {
 public:
  enum Exit : int { kDone = 0, kFailed = 1, kUsage = 2, kNotRunning = 3 };

  // Whether the arguments ask for a command (or for help) rather than for the program itself:
  // a first argument that is a word, or --help / -h.
  static bool IsCommand(int argc, char** argv);
  // Runs the command; returns the exit status.
  static int Run(int argc, char** argv);
  // "/STATUS" given to a second start: asks the running program for its status window. kDone
  // when it shows it, kFailed (and the reason on standard error) otherwise.
  static int ForwardStatus(int argc, char** argv);
};
