// Whole-file writes that never leave a torn file: the data files are rewritten as a whole, and a
// crash or a full disk in the middle must leave the previous content in place.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Writes data to a new file beside path (mode 0600), flushes it to disk, renames it over path
// and flushes the folder. On any failure the new file is removed, path keeps its old content,
// the reason goes to *error, and the result is false. A path that is a symbolic link stays one:
// the file it names (through every link) is the one replaced, and created when missing.
bool ReplaceFile(const std::string& path, const void* data, size_t size,
                 std::string* error = nullptr);

// Removes what saves of path that were killed mid-write left beside it (".NAME.XXXXXX", regular
// files only). Only one program writes the data folder, so none of them is still being written.
void RemoveAbandonedFiles(const std::string& path);

// Creates an empty file at path (mode 0600; at the file a dangling link names). False, with the
// reason, when it exists already or cannot be created.
bool CreateEmptyFile(const std::string& path, std::string* error = nullptr);

// Whether new files can be made in folder (its permissions for this user and a file system that
// is not read-only). False, with the reason, when they cannot.
bool FolderWritable(const std::string& folder, std::string* why = nullptr);

}  // namespace platform
