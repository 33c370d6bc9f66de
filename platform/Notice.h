// Notices about the user's data that the program reads past but cannot mend by itself (a text
// of a data file that reads as no known encoding): each is said once per run, as one line on
// standard error, however often the file is read again.
//
// Thread contract: any thread; one lock guards the notices said so far.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Says the text unless the same text was said before in this run. True when it was said now.
bool NoticeOnce(const std::string& text);
// Every notice said so far in this run, oldest first.
std::vector<std::string> NoticesSaid();

}  // namespace platform
