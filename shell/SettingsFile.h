// The "[Settings]" group of a settings file, read and written the way administrators write it by
// hand: a value is everything after the first "=" of its line, up to the line's end, exactly
// (quotes, backslashes, commas, blanks and further "=" included). The key is what stands before
// that "=", without the blanks around it; lines without "=" and lines of other groups are no
// settings. A line ends at a line feed; a carriage return right before it belongs to the line's
// end (a file written on Windows). When a key appears more than once, its last line counts.
//
// Values that the program's earlier writer (Qt's ini format) escaped still read right. That
// writer had to escape only some texts: it quoted a text holding ",", ";" or "=" or starting or
// ending with a blank, doubled every backslash, put a backslash before every double quote, and
// put a second "@" before a leading "@". A value is read as such an escaped text exactly when it
// is precisely what that writer would have written for another text without control characters;
// everything else is taken as written. So "C:\snd\fail.wav" and `--reason "end of day"` stay as
// they are (that writer would have doubled the backslash and escaped the quotes), while a saved
// `"/snd/a,b.wav"` reads as /snd/a,b.wav. Writing keeps this exact: a value that would read as an
// escaped text is written in that escaped form, every other value as it is.
//
// Thread contract: pure functions; any thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace settingsfile {

inline constexpr const char* kGroup = "Settings";

// The values of the group in text, by key.
std::map<std::string, std::string> Read(const std::string& text);

// text with these keys set in its group: the line of a key already there is rewritten in its
// place (every line of it), the other keys are added at the group's end, in the order given; a
// file without the group gets it at its end. Every other line, of the group and of other groups,
// stays byte for byte. A value is one line: it ends before a line feed it may hold.
std::string Write(const std::string& text,
                  const std::vector<std::pair<std::string, std::string>>& values);

// The value a line's raw text stands for (see above).
std::string ValueOf(const std::string& raw);
// What the earlier writer wrote for value.
std::string OlderForm(const std::string& value);

}  // namespace settingsfile
