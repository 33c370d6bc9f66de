#include "reporting/ActionLaunch.h"

#include <cstdlib>

#include "platform/FixedText.h"
#include "platform/NoCase.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace {

struct StateTexts {
  const char* operation;
  const char* status;
};

// Any state beyond the two connected ones is an error state.
StateTexts TextsOf(int state) {
  switch (state) {
    case 0:
      return {"CONNECT", "OK"};
    case 1:
      return {"FAILOVER", "OK"};
    default:
      return {"ERROR", "FAIL"};
  }
}

// The value of one placeholder; false when it is an environment value too long to take.
bool ValueOf(const std::string& name, int state, int driveLetter, std::string& value) {
  value.clear();
  if (nocase::Equal(name, "DRIVE")) {
    // Formatted as a C string: a zero letter ends the value before it begins. A letter beyond
    // ASCII comes from a file made on Windows: read as code page 1252, like the file's texts.
    if (driveLetter != 0) {
      value.push_back(static_cast<char>(driveLetter));
      value.push_back(':');
      value = fixedtext::ToUtf8(value);
    }
  } else if (nocase::Equal(name, "OPERATION")) {
    value = TextsOf(state).operation;
  } else if (nocase::Equal(name, "STATUS")) {
    value = TextsOf(state).status;
  } else if (!name.empty()) {
    const char* env = std::getenv(name.c_str());
    if (env != nullptr) value = env;
  }
  return value.size() <= kMaxPlaceholderValue;
}

}  // namespace

std::string ExpandCommand(const std::string& tmpl, int state, int driveLetter, bool* fits) {
  if (fits != nullptr) *fits = true;
  auto refuse = [fits] {
    if (fits != nullptr) *fits = false;
    return std::string();
  };

  std::string out;
  std::string name;
  std::string value;
  bool inName = false;
  for (char c : tmpl) {
    if (c == '%') {
      if (inName) {
        if (!ValueOf(name, state, driveLetter, value)) return refuse();
        out += value;
      }
      name.clear();
      inName = !inName;
    } else if (inName) {
      if (name.size() == kMaxCommandLine) return refuse();
      name.push_back(c);
    } else {
      out.push_back(c);
    }
    if (out.size() > kMaxCommandLine) return refuse();
  }
  return out;
}

bool LaunchAction(int state, int driveLetter, const std::string& tmpl, int /*minimize*/) {
  if (tmpl.empty()) return false;
  bool fits = false;
  std::string line = ExpandCommand(tmpl, state, driveLetter, &fits);
  if (!fits) return false;
  return platform::StartDetached(line);
}

std::string CommandLineOf(const std::string& program, const std::string& parameters) {
  const bool special = program.find_first_of(" \t\n'\"\\#") != std::string::npos;
  if (!special || !platform::IsRegularFile(program)) return program + " " + parameters;
  std::string quoted = "'";
  for (char c : program) {
    if (c == '\'')
      quoted += "'\\''";  // close, an escaped quote, reopen
    else
      quoted += c;
  }
  quoted += "'";
  return quoted + " " + parameters;
}
