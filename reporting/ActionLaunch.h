// Starting a share's action when its monitor reports a new state: the command template's
// placeholders are expanded at launch time, then the program is started and forgotten.
//
// Placeholders are names between two percent signs: DRIVE ("E:"), OPERATION ("CONNECT",
// "FAILOVER", "ERROR") and STATUS ("OK", "OK", "FAIL") for the states 0, 1 and 2, compared
// without regard to case; any other name is read from the process environment. An unset or empty
// variable expands to nothing, "%%" vanishes, and an unmatched percent sign drops the rest of the
// template. There is no escape for a literal percent sign.
//
// Thread contract: stateless; monitors of different drives may expand and launch at once. Reads
// the environment with getenv, so nobody may change the environment while monitors run.
#pragma once

#include <cstddef>
#include <string>

// The longest command line that is started, in bytes.
inline constexpr size_t kMaxCommandLine = 511;
// The longest value one placeholder may contribute, in bytes.
inline constexpr size_t kMaxPlaceholderValue = 259;

// The expanded command line. A line that would be longer than kMaxCommandLine, or that takes an
// environment value longer than kMaxPlaceholderValue (or a name longer than kMaxCommandLine),
// does not fit: the result is then empty and *fits is false. Such a line is never cut, since a
// cut command line could run something other than what the action says.
std::string ExpandCommand(const std::string& tmpl, int state, int driveLetter,
                          bool* fits = nullptr);

// Expands tmpl and starts it without waiting. An empty template, a line that does not fit and a
// program that cannot be started start nothing and return false; callers need not look. The
// minimize flag is kept for the action's settings: arbitrary programs cannot be asked to start
// minimized here.
bool LaunchAction(int state, int driveLetter, const std::string& tmpl, int minimize);

// An action's command line: its program, one blank, its parameters. The line is later split into
// words the way a shell would, so a program path holding blanks, quotes, backslashes or "#" (an
// install folder with a blank in it, say) would fall apart: when the program text names an
// existing file and holds such characters, it is put in single quotes so it stays one word. Any
// other program text is taken as it stands (users may have written options into it).
std::string CommandLineOf(const std::string& program, const std::string& parameters);
