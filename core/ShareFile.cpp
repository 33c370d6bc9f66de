/*
 * Checks and reads the share file as one block, then hands its records to a callback one at a
 * time, and turns a record's action identifiers into command lines. Load makes every check that
 * can refuse the file before the first callback runs, so a refusal never leaves the caller with
 * part of the records. The password helpers work on single fields, and nothing is kept between
 * calls.
 */
#include "core/ShareFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/FixedText.h"
#include "platform/UnreadableText.h"
#include "reporting/ActionLaunch.h"

namespace fs = std::filesystem;

namespace sharefile {
namespace {

// The record's size in memory is its size in the file, so a change to ShareRecord's layout changes
// the file format.
constexpr size_t kRecordSize = sizeof(ShareRecord);

// Says once which text of the record reads as neither UTF-8 nor code page 1252. Passwords of the
// older complemented form are looked at decoded, and named, never shown; the keyring's are our
// own.
void SayUnreadableTexts(const std::string& path, size_t index, const ShareRecord& rec) {
  // A text may fill its field with no terminator, so the length is bounded by the field's size.
  const auto view = [](const auto& field) {
    return std::string_view(field, strnlen(field, sizeof field));
  };
  std::string primaryPassword, failoverPassword;
  if (IsComplemented(rec.primary.password)) {
    primaryPassword = DecodeComplemented(rec.primary.password);
  }
  if (IsComplemented(rec.failover.password)) {
    failoverPassword = DecodeComplemented(rec.failover.password);
  }
  const std::pair<const char*, std::string_view> fields[] = {
      {"host", view(rec.primary.host)},
      {"directory", view(rec.primary.directory)},
      {"user name", view(rec.primary.userName)},
      {"password", primaryPassword},
      {"failover host", view(rec.failover.host)},
      {"failover directory", view(rec.failover.directory)},
      {"failover user name", view(rec.failover.userName)},
      {"failover password", failoverPassword},
  };
  for (const auto& [name, bytes] : fields) {
    if (fixedtext::EncodingOf(bytes) != fixedtext::Encoding::kUnreadable) continue;
    std::string drive;
    // The number comes from the file and may be anything; only A to Z is named as a drive.
    if (rec.driveLetter >= 'A' && rec.driveLetter <= 'Z') {
      drive = std::string(" (drive ") + static_cast<char>(rec.driveLetter) + ":)";
    }
    platform::SayUnreadableText(path + ", record " + std::to_string(index + 1) + drive + ", " +
                                name);
  }
  // Cleared only after the loop, because the views in fields point into these strings.
  explicit_bzero(primaryPassword.data(), primaryPassword.size());
  explicit_bzero(failoverPassword.data(), failoverPassword.size());
}

}  // namespace

std::string PathIn(const std::string& dataFolder) {
  return dataFolder + "/" + kFileName;
}

// Only the first byte is looked at, so a plain password passes too: ask this of a field as the
// file holds it, before PutPassword.
bool IsComplemented(const char (&field)[kPasswordSize]) {
  return field[0] != 0;
}

std::string DecodeComplemented(const char (&field)[kPasswordSize]) {
  std::string password;
  for (size_t i = 0; i < kPasswordSize && field[i] != 0; ++i) {
    // The complement is computed as an int and the cast keeps its low byte: a stored 0xBE gives
    // 0x41, 'A'.
    password += static_cast<char>(~static_cast<unsigned char>(field[i]));
  }
  return password;
}

void PutPassword(char (&field)[kPasswordSize], const std::string& password) {
  fixedtext::Keep(field, password);
}

bool Load(const std::string& path, const std::function<void(ShareRecord&)>& onRecord,
          std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  platform::RemoveAbandonedFiles(path);
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // Tested before ec, which can be set for a missing file as well.
  if (st.type() == fs::file_type::not_found) {
    std::string why;
    if (platform::CreateEmptyFile(path, &why)) return true;
    return fail(why);
  }
  if (ec) return fail("cannot read " + path + ": " + ec.message());
  if (st.type() != fs::file_type::regular) return fail(path + " is not a file");
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail("cannot read " + path + ": " + ec.message());
  // 1300 bytes leave 20 over and are refused; 1280 are two records; an empty file passes and gives
  // none.
  if (size % kRecordSize != 0) {
    return fail(path + " is damaged: its " + std::to_string(size) +
                " bytes are not a whole number of 640-byte records, so it is left as it is");
  }

  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path);
  std::vector<ShareRecord> records(size / kRecordSize);
  in.read(reinterpret_cast<char*>(records.data()), static_cast<std::streamsize>(size));
  // Fewer bytes than the size taken above means that the file shrank or a read failed.
  if (static_cast<uintmax_t>(in.gcount()) != size) return fail("cannot read " + path + " whole");
  if (in.peek() != std::ifstream::traits_type::eof()) {
    return fail(path + " grew while it was read");
  }

  for (size_t i = 0; i < records.size(); ++i) {
    // Comes before onRecord, which gets the record to change and may overwrite the fields looked
    // at here.
    SayUnreadableTexts(path, i, records[i]);
    if (onRecord) onRecord(records[i]);
  }
  // Passwords of the older form are not left lying in freed memory.
  if (!records.empty()) explicit_bzero(records.data(), records.size() * kRecordSize);
  return true;
}

// An empty list writes zero bytes, which Load accepts as a file without shares.
bool Save(const std::string& path, const std::vector<ShareRecord>& records, std::string* error) {
  return platform::ReplaceFile(path, records.data(), records.size() * kRecordSize, error);
}

ActionCommands ResolveActions(const ShareRecord& rec, CActionList& actions) {
  ActionCommands commands;
  // A slot skipped below stays zero: no command line, minimize off.
  std::memset(&commands, 0, sizeof commands);
  // The order fixes the slots: 0 for connect, 1 for failover, 2 for error.
  const int32_t ids[3] = {rec.connectAction, rec.failoverAction, rec.errorAction};
  for (int slot = 0; slot < 3; ++slot) {
    if (ids[slot] == 0) continue;
    const ActionRecord* action = actions.Find(ids[slot]);
    if (!action) continue;
    std::string line =
        CommandLineOf(fixedtext::Get(action->program), fixedtext::Get(action->parameters));
    // A line cut to fit could run something other than the action says: such a slot starts
    // nothing, as the launch itself does with an over-long expanded line.
    if (line.size() > kMaxCommandLine) continue;
    fixedtext::Set(commands.commandLine[slot], line);
    commands.minimize[slot] = action->minimize;
  }
  return commands;
}

}  // namespace sharefile
