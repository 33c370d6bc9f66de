// Texts of the data files that read as neither UTF-8 nor code page 1252 (one of the five bytes
// 1252 leaves unassigned: 81 8D 8F 90 9D, read as their Latin-1 characters): each is named once
// per run, however often its file is read again, as a notice (platform/Notice: one line on
// standard error, one journal entry; no tray message). The line names the file, the record and
// the field, never the text (it may be a password).
//
// Thread contract: any thread; the notices' lock guards what was said.
#pragma once

#include <string>
#include <vector>

namespace platform {

// `where` is "<file>, record <n> (...), <field>". Says it unless it was said before in this run;
// true when it was said now.
bool SayUnreadableText(const std::string& where);
// Every line said so far in this run, oldest first.
std::vector<std::string> UnreadableTextsSaid();

}  // namespace platform
