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
using platform::SecretTarget;

namespace sharefile {
namespace {

constexpr size_t kRecordSize = sizeof(ShareRecord);
constexpr size_t kPasswordSize = sizeof(ShareTarget::password);

// The older form keeps every byte before the first zero as its complement. Decoded in place; the
// terminator and what follows it were never part of the password and are cleared.
void DecodeComplemented(char (&field)[kPasswordSize]) {
  size_t i = 0;
  for (; i < kPasswordSize && field[i] != 0; ++i) {
    field[i] = static_cast<char>(~static_cast<unsigned char>(field[i]));
  }
  std::memset(field + i, 0, kPasswordSize - i);
}

// A password may fill the whole field: a field without a zero byte ends at the field's end. One
// that came from an older file in code page 1252 may be longer in UTF-8 than the field: it is
// kept in code page 1252, which reads back the same.
void PutPassword(char (&field)[kPasswordSize], const std::string& password) {
  fixedtext::Keep(field, password);
}

// The complemented form holds the bytes the user typed on Windows, usually code page 1252: they
// stay so in the record (complemented again they are the file's bytes), and fixedtext::Get gives
// the password in UTF-8 wherever it is used, so the keyring and the server get what the user
// typed.
void ResolvePassword(ShareTarget& target, int shareId, SecretTarget which,
                     platform::ICredentialStore& store, bool* decodedLegacy) {
  if (target.password[0] != 0) {
    DecodeComplemented(target.password);
    if (decodedLegacy) *decodedLegacy = true;
    return;
  }
  std::optional<std::string> password = store.Lookup(shareId, which);
  PutPassword(target.password, password.value_or(std::string()));
}

std::string PasswordOf(const ShareTarget& target) {
  return fixedtext::Get(target.password);
}

// Says once which text of the record reads as neither UTF-8 nor code page 1252. Passwords from
// the file (legacyPrimary, legacyFailover: they were in the complemented form) are looked at
// after decoding, and named, never shown; the keyring's are our own.
void SayUnreadableTexts(const std::string& path, size_t index, const ShareRecord& rec,
                        bool legacyPrimary, bool legacyFailover) {
  const auto view = [](const auto& field) {
    return std::string_view(field, strnlen(field, sizeof field));
  };
  const std::pair<const char*, std::string_view> fields[] = {
      {"host", view(rec.primary.host)},
      {"directory", view(rec.primary.directory)},
      {"user name", view(rec.primary.userName)},
      {"password", legacyPrimary ? view(rec.primary.password) : std::string_view()},
      {"failover host", view(rec.failover.host)},
      {"failover directory", view(rec.failover.directory)},
      {"failover user name", view(rec.failover.userName)},
      {"failover password", legacyFailover ? view(rec.failover.password) : std::string_view()},
  };
  for (const auto& [name, bytes] : fields) {
    if (fixedtext::EncodingOf(bytes) != fixedtext::Encoding::kUnreadable) continue;
    std::string drive;
    if (rec.driveLetter >= 'A' && rec.driveLetter <= 'Z') {
      drive = std::string(" (drive ") + static_cast<char>(rec.driveLetter) + ":)";
    }
    platform::SayUnreadableText(path + ", record " + std::to_string(index + 1) + drive + ", " +
                                name);
  }
}

}  // namespace

std::string PathIn(const std::string& dataFolder) {
  return dataFolder + "/" + kFileName;
}

bool Load(const std::string& path, platform::ICredentialStore& store,
          const std::function<void(ShareRecord&)>& onRecord, bool* decodedLegacy) {
  if (decodedLegacy) *decodedLegacy = false;
  platform::RemoveAbandonedFiles(path);
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) return platform::CreateEmptyFile(path);
  if (ec) return false;
  uintmax_t size = fs::file_size(path, ec);
  if (ec || size % kRecordSize != 0) return false;

  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<ShareRecord> records(size / kRecordSize);
  in.read(reinterpret_cast<char*>(records.data()), static_cast<std::streamsize>(size));
  if (static_cast<uintmax_t>(in.gcount()) != size) return false;
  if (in.peek() != std::ifstream::traits_type::eof()) return false;  // grew while being read

  for (size_t i = 0; i < records.size(); ++i) {
    ShareRecord& rec = records[i];
    const bool legacyPrimary = rec.primary.password[0] != 0;
    const bool legacyFailover = rec.failover.password[0] != 0;
    ResolvePassword(rec.primary, rec.shareId, SecretTarget::kPrimary, store, decodedLegacy);
    ResolvePassword(rec.failover, rec.shareId, SecretTarget::kFailover, store, decodedLegacy);
    SayUnreadableTexts(path, i, rec, legacyPrimary, legacyFailover);
    if (onRecord) onRecord(rec);
  }
  // The plain passwords are not left lying in freed memory.
  if (!records.empty()) {
    std::memset(static_cast<void*>(records.data()), 0, records.size() * kRecordSize);
  }
  return true;
}

bool Save(const std::string& path, const std::vector<ShareRecord>& records,
          platform::ICredentialStore& store) {
  std::vector<ShareRecord> image(records);
  for (ShareRecord& rec : image) {
    std::memset(rec.primary.password, 0, kPasswordSize);
    std::memset(rec.failover.password, 0, kPasswordSize);
  }
  // A locked or vanished keyring is left alone: removing entries because a password read as
  // empty from it would lose them.
  const bool keyring = store.Available();
  // New passwords reach the store before the file that relies on it; entries go only once the
  // new file is in place, so a failed save never leaves the old file without its passwords.
  if (keyring) {
    for (const ShareRecord& rec : records) {
      std::string primary = PasswordOf(rec.primary);
      std::string failover = PasswordOf(rec.failover);
      if (!primary.empty()) store.Store(rec.shareId, SecretTarget::kPrimary, primary);
      if (!failover.empty()) store.Store(rec.shareId, SecretTarget::kFailover, failover);
    }
  }
  if (!platform::ReplaceFile(path, image.data(), image.size() * kRecordSize)) return false;
  if (keyring) {
    std::vector<int> ids;
    for (const ShareRecord& rec : records) {
      ids.push_back(rec.shareId);
      if (PasswordOf(rec.primary).empty()) store.Remove(rec.shareId, SecretTarget::kPrimary);
      if (PasswordOf(rec.failover).empty()) store.Remove(rec.shareId, SecretTarget::kFailover);
    }
    store.RemoveAllExcept(ids);
  }
  return true;
}

ActionCommands ResolveActions(const ShareRecord& rec, CActionList& actions) {
  ActionCommands commands;
  std::memset(&commands, 0, sizeof commands);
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
