#include "shell/SettingsFile.h"

#include <optional>
#include <set>
#include <string_view>

namespace settingsfile {
namespace {

// A byte-order mark some editors put before the first line.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

struct Line {
  std::string body;  // without its end
  std::string end;   // "\n", "\r\n", "\r" (a last line) or "" (a last line without end)
};

std::vector<Line> Lines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.body = text.substr(pos);
      pos = text.size();
    } else {
      line.body = text.substr(pos, nl - pos);
      line.end = "\n";
      pos = nl + 1;
    }
    if (!line.body.empty() && line.body.back() == '\r') {
      line.body.pop_back();
      line.end = "\r" + line.end;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The group a line opens, if it is a group's header.
std::optional<std::string> GroupOf(const Line& line, bool first) {
  std::string_view body = line.body;
  if (first && body.substr(0, kBom.size()) == kBom) body.remove_prefix(kBom.size());
  const std::string t = Trim(body);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  return t.substr(1, t.size() - 2);
}

// The key of a setting's line and where its "=" is; nullopt for a line that is no setting.
std::optional<std::pair<std::string, size_t>> KeyOf(const Line& line) {
  const size_t eq = line.body.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string key = Trim(std::string_view(line.body).substr(0, eq));
  if (key.empty()) return std::nullopt;
  return std::make_pair(std::move(key), eq);
}

// Undoes the only escapes the earlier writer made for a text without control characters: the
// quotes around the whole text, "\\", "\"" and a doubled leading "@". Anything else (another
// escape, a bare quote inside, a single leading "@") is no text that writer wrote.
std::optional<std::string> UndoOlderForm(const std::string& raw) {
  std::string_view in = raw;
  if (in.size() >= 2 && in.front() == '"' && in.back() == '"') in = in.substr(1, in.size() - 2);
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= in.size() || (in[i + 1] != '\\' && in[i + 1] != '"')) return std::nullopt;
    out += in[++i];
  }
  if (!out.empty() && out[0] == '@') {
    if (out.size() < 2 || out[1] != '@') return std::nullopt;
    out.erase(0, 1);
  }
  return out;
}

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string Hex(unsigned char c) {
  const char* digits = "0123456789abcdef";
  std::string s;
  if (c >= 16) s += digits[c >> 4];
  s += digits[c & 15];
  return s;
}

// One line of a value: up to a line feed it may hold, without carriage returns at its end.
std::string OneLine(std::string value) {
  const size_t nl = value.find('\n');
  if (nl != std::string::npos) value.resize(nl);
  while (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

// What Write puts after the "=" for value: the value itself, or its older form where the value
// itself would read as an escaped text.
std::string RawFor(const std::string& value) {
  if (ValueOf(value) == value) return value;
  return OlderForm(value);
}

}  // namespace

std::string OlderForm(const std::string& value) {
  // Qt's ini writer: a text that starts with "@" gets a second one, then the text is escaped.
  const std::string s = !value.empty() && value[0] == '@' ? "@" + value : value;
  std::string out;
  bool needsQuotes = false;
  bool escapeNextIfDigit = false;
  for (const char c : s) {
    const auto ch = static_cast<unsigned char>(c);
    if (ch == ';' || ch == ',' || ch == '=') needsQuotes = true;
    if (escapeNextIfDigit && IsHexDigit(ch)) {
      out += "\\x" + Hex(ch);
      continue;
    }
    escapeNextIfDigit = false;
    switch (ch) {
      case '\0':
        out += "\\0";
        escapeNextIfDigit = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      default:
        if (ch <= 0x1F) {
          out += "\\x" + Hex(ch);
          escapeNextIfDigit = true;
        } else {
          out += c;
        }
    }
  }
  if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
    out = "\"" + out + "\"";
  }
  return out;
}

std::string ValueOf(const std::string& raw) {
  std::optional<std::string> value = UndoOlderForm(raw);
  if (value && *value != raw && OlderForm(*value) == raw) return *value;
  return raw;
}

std::map<std::string, std::string> Read(const std::string& text) {
  std::map<std::string, std::string> values;
  bool inGroup = false;
  bool first = true;
  for (const Line& line : Lines(text)) {
    const std::optional<std::string> group = GroupOf(line, first);
    first = false;
    if (group) {
      inGroup = *group == kGroup;
      continue;
    }
    if (!inGroup) continue;
    const auto key = KeyOf(line);
    if (key) values[key->first] = ValueOf(line.body.substr(key->second + 1));
  }
  return values;
}

std::string Write(const std::string& text,
                  const std::vector<std::pair<std::string, std::string>>& values) {
  std::map<std::string, std::string> raws;
  for (const auto& [key, value] : values) raws[key] = RawFor(OneLine(value));

  std::vector<Line> lines = Lines(text);
  std::set<std::string> written;
  bool inGroup = false;
  // The last line of the last group with content (its header, or a line that is not blank).
  std::optional<size_t> groupEnd;
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    const std::optional<std::string> group = GroupOf(line, i == 0);
    if (group) {
      inGroup = *group == kGroup;
      if (inGroup) groupEnd = i;
      continue;
    }
    if (!inGroup) continue;
    if (!Trim(line.body).empty()) groupEnd = i;
    const auto key = KeyOf(line);
    if (!key) continue;
    auto raw = raws.find(key->first);
    if (raw == raws.end()) continue;
    // The key as it was written, blanks around it included; only the value changes.
    line.body = line.body.substr(0, key->second + 1) + raw->second;
    written.insert(key->first);
  }

  std::vector<Line> added;
  if (!groupEnd) {
    added.push_back({"[" + std::string(kGroup) + "]", "\n"});
  }
  // New lines end as the line before them does, so a file written on Windows stays so.
  std::string end = "\n";
  if (groupEnd && (lines[*groupEnd].end == "\r\n" || lines[*groupEnd].end == "\r")) end = "\r\n";
  for (const auto& [key, value] : values) {
    if (written.count(key)) continue;
    written.insert(key);
    added.push_back({key + "=" + raws[key], end});
  }
  if (added.empty()) {
    // Nothing to add: the text with its rewritten lines.
  } else if (groupEnd) {
    Line& before = lines[*groupEnd];
    if (before.end.empty() || before.end == "\r") before.end = before.end + "\n";
    lines.insert(lines.begin() + static_cast<long>(*groupEnd) + 1, added.begin(), added.end());
  } else {
    if (!lines.empty() && (lines.back().end.empty() || lines.back().end == "\r")) {
      lines.back().end += "\n";
    }
    lines.insert(lines.end(), added.begin(), added.end());
  }

  std::string out;
  for (const Line& line : lines) out += line.body + line.end;
  return out;
}

}  // namespace settingsfile
