// Where the program's folders are, and the few file-system facts the layers above need about a
// path: the user's home and XDG folders, folders made with the program's private mode, the
// running executable, and the private runtime folder for the single-instance lock.
//
// Thread contract: any thread, any time; nothing here keeps state.
#pragma once

#include <string>

namespace platform {

// $HOME, else the password database's home of the real user (reentrant lookup); empty when
// neither is known.
std::string HomeFolder();
// An XDG base folder: the variable when it holds an absolute path, else HomeFolder() + fallback
// ("/.config", "/.local/share").
std::string XdgFolder(const char* variable, const char* fallback);
// Creates path and every missing folder above it with mode 0700; existing folders are left as
// they are. False when the path is not a folder afterwards.
bool MakeFolders(const std::string& path);
// The absolute path of the running program; empty when the system does not say.
std::string ExecutablePath();
// True when path names a regular file (links followed).
bool IsRegularFile(const std::string& path);
// The folder for the user's run-time files: $XDG_RUNTIME_DIR, else a folder of the user's own in
// /tmp ("/tmp/orbelin-<uid>", mode 0700) that no one else made first; empty when there is none
// safe to use.
std::string RuntimeFolder();
// True when standard input or standard error is a terminal (a person may read what is said).
bool HasTerminal();

}  // namespace platform
