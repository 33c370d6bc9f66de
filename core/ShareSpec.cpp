/*
 * Turns the texts a command gives for a new drive into the fixed-width record of a share, and
 * turns letters and targets back into text. BuildShareRecord parses the letter and targets, checks
 * lengths, resolves the threshold and action names, and stops at the first refusal with its reason
 * in *error. It fills a local record and copies it out at the end, so a refused spec leaves *rec
 * as it was. Action names are collected through the action list's combo-box interface, so they
 * match what FillCombo offers.
 */
#include "core/ShareSpec.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/ShareMonitor.h"
#include "platform/FixedText.h"
#include "reporting/ActionList.h"

namespace sharespec {
namespace {

// GetDriveTypeA answers for which the sheet offers a letter for a new share.
constexpr int kDriveUnknown = 0;
constexpr int kDriveNoRootDir = 1;
constexpr int kDriveRemote = 4;

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The actions the Actions page offers, in its order: the descriptions of the actions in use.
class CollectingCombo : public IActionCombo {
 public:
  int AddString(const std::string& text) override {
    entries.emplace_back(text, 0);
    // The index returned here is what SetItemData gets back, so entries may only be appended. An
    // entry whose data is not set keeps identifier 0, the value for no action.
    return static_cast<int>(entries.size()) - 1;
  }
  void SetItemData(int entry, int data) override {
    entries.at(static_cast<size_t>(entry)).second = data;
  }
  std::vector<std::pair<std::string, int>> entries;
};

// 0 for an empty name; the first action in use with that description; nullopt when none has it.
std::optional<int> ActionId(const std::vector<std::pair<std::string, int>>& offered,
                            const std::string& name) {
  if (name.empty()) return 0;
  // Entry 0 is "- none -", which is no action's name.
  for (size_t i = 1; i < offered.size(); ++i) {
    // Two actions may share a description; the one offered first wins.
    if (offered[i].first == name) return offered[i].second;
  }
  return std::nullopt;
}

// Counts bytes, not characters, and a text of exactly max bytes passes. *error is written only on
// refusal.
bool TooLong(const std::string& text, size_t max, const char* what, std::string* error) {
  if (text.size() <= max) return false;
  *error = std::string(what) + " is longer than " + std::to_string(max) + " bytes";
  return true;
}

// Target is left untouched until the form and both lengths have passed.
bool SetRemote(const std::string& text, const char* what, ShareTarget& target, std::string* error) {
  std::string host, share;
  if (!ParseRemote(text, &host, &share)) {
    *error = std::string(what) + " \"" + text + "\" is not of the form //HOST/SHARE";
    return false;
  }
  if (TooLong(host, kHostMax, "the host name", error)) return false;
  if (TooLong(share, kDirectoryMax, "the share name", error)) return false;
  target.targetType = 0;
  fixedtext::Set(target.host, host);
  fixedtext::Set(target.directory, share);
  return true;
}

}  // namespace

std::optional<int> ParseLetter(const std::string& text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  if (text.size() == 2 && text[1] != ':') return std::nullopt;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The letter is upper case by now: "f:" has become 'F', while "a" has become 'A' and is refused.
  if (c < 'C' || c > 'Z') return std::nullopt;
  return c;
}

// The two separators may be mixed. For "//nas/data/" the rest is "nas/data" once the last
// separator is dropped, cut is 3, and the parts are "nas" and "data".
bool ParseRemote(const std::string& text, std::string* host, std::string* share) {
  if (text.size() < 2 || !IsSeparator(text[0]) || !IsSeparator(text[1])) return false;
  std::string rest = text.substr(2);
  // "//nas/data/" is what one types as often as "//nas/data".
  if (!rest.empty() && IsSeparator(rest.back())) rest.pop_back();
  // Only one trailing separator was dropped, so "//nas/data//" still has two in its rest and is
  // refused in the loop.
  size_t cut = std::string::npos;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (IsSeparator(rest[i])) {
      if (cut != std::string::npos) return false;  // a folder inside the share
      cut = i;
    }
  }
  // Refuses, in this order, no share part ("//nas"), an empty host ("///data") and an empty share
  // ("//nas//").
  if (cut == std::string::npos || cut == 0 || cut + 1 == rest.size()) return false;
  *host = rest.substr(0, cut);
  *share = rest.substr(cut + 1);
  return true;
}

// An exact match is needed, with no rounding: 10 gives 5, while 12 gives nullopt.
std::optional<int> ThresholdIndex(int percent) {
  for (int i = 0; i < 14; ++i) {
    if (kSpaceThresholdPercent[i] == percent) return i;
  }
  return std::nullopt;
}

bool BuildShareRecord(const ShareSpec& spec, CActionList& actions, ShareRecord* rec,
                      std::string* error) {
  ShareRecord r;
  // Zeroing covers shareId, the reserved bytes and the unused failover, none of which is set for a
  // plain share; they go into the file as they stand here.
  std::memset(&r, 0, sizeof r);
  const std::optional<int> letter = ParseLetter(spec.letter);
  if (!letter) {
    *error = "\"" + spec.letter + "\" is not a drive letter from C to Z";
    return false;
  }
  r.driveLetter = *letter;

  if (!SetRemote(spec.primary, "the share", r.primary, error)) return false;
  if (TooLong(spec.user, kUserMax, "the user name", error)) return false;
  if (TooLong(spec.password, kPasswordMax, "the password", error)) return false;
  fixedtext::Set(r.primary.userName, spec.user);
  fixedtext::Set(r.primary.password, spec.password);

  const bool remote = !spec.failover.empty();
  const bool local = !spec.failoverFolder.empty();
  if (remote && local) {
    *error = "a failover is either a share or a folder, not both";
    return false;
  }
  // This also refuses a user or password given beside a failover folder, because remote is false
  // then.
  if (!remote && (!spec.failoverUser.empty() || !spec.failoverPassword.empty())) {
    *error = "a failover user or password needs a failover share";
    return false;
  }
  if (remote) {
    if (!SetRemote(spec.failover, "the failover share", r.failover, error)) return false;
    // The failover user has a tighter limit than the primary one, 20 bytes against 40, although
    // both fields are 42 bytes wide.
    if (TooLong(spec.failoverUser, kFailoverUserMax, "the failover user name", error)) {
      return false;
    }
    if (TooLong(spec.failoverPassword, kPasswordMax, "the failover password", error)) {
      return false;
    }
    fixedtext::Set(r.failover.userName, spec.failoverUser);
    fixedtext::Set(r.failover.password, spec.failoverPassword);
    r.failoverEnabled = 1;
  } else if (local) {
    // A link to a relative path would point into the drive folder, not at the user's folder.
    if (spec.failoverFolder[0] != '/') {
      *error = "the failover folder \"" + spec.failoverFolder + "\" is not an absolute path";
      return false;
    }
    if (TooLong(spec.failoverFolder, kDirectoryMax, "the failover folder", error)) return false;
    r.failover.targetType = 1;
    fixedtext::Set(r.failover.directory, spec.failoverFolder);
    r.failoverEnabled = 1;
  }

  r.autostart = spec.autostart ? 1 : 0;
  r.messages = spec.messages ? 1 : 0;
  r.reconnect = spec.reconnect ? 1 : 0;
  // The default index is stored even with the check off; checkSpace alone says whether it counts.
  r.spaceThreshold = kDefaultThresholdIndex;
  if (spec.spacePercent != 0) {
    const std::optional<int> index = ThresholdIndex(spec.spacePercent);
    if (!index) {
      *error = std::to_string(spec.spacePercent) +
               "% is not a free-space threshold (1 to 5, 10, 15, ... 50)";
      return false;
    }
    r.checkSpace = 1;
    r.spaceThreshold = *index;
  }

  CollectingCombo offered;
  // The "- none -" text becomes entry 0, which ActionId skips, so an action that bears this very
  // name can still be found.
  actions.FillCombo(offered, "- none -");
  const std::pair<const std::string*, int32_t*> named[] = {
      {&spec.connectAction, &r.connectAction},
      {&spec.failoverAction, &r.failoverAction},
      {&spec.errorAction, &r.errorAction},
  };
  // The pairs point into spec and r, so writing through field fills the local record.
  for (const auto& [name, field] : named) {
    const std::optional<int> id = ActionId(offered.entries, *name);
    if (!id) {
      *error = "there is no action \"" + *name + "\"";
      return false;
    }
    *field = *id;
  }
  *rec = r;
  std::memset(&r, 0, sizeof r);  // the plain passwords are not left behind
  return true;
}

// A watched letter is reported first, whatever its drive type. Of the types, unknown, no root and
// remote leave the letter free; any other means that something of the user's is there.
std::string LetterInUse(int letter, bool watched, int driveType) {
  if (watched) return DriveText(letter) + " is watched already";
  if (driveType != kDriveUnknown && driveType != kDriveNoRootDir && driveType != kDriveRemote) {
    return DriveText(letter) + " is in use by a file or folder in the drive folder";
  }
  return std::string();
}

std::string DriveText(int letter) {
  return std::string(1, static_cast<char>(letter)) + ":";
}

std::string TargetText(const ShareRecord& rec, int currentTarget) {
  // Any currentTarget other than 1 reads the primary.
  const ShareTarget& t = currentTarget == 1 ? rec.failover : rec.primary;
  if (currentTarget == 1 && t.targetType != 0) return fixedtext::Get(t.directory);
  return "\\\\" + fixedtext::Get(t.host) + "\\" + fixedtext::Get(t.directory);
}

std::string RemoteText(const ShareTarget& target) {
  return "//" + fixedtext::Get(target.host) + "/" + fixedtext::Get(target.directory);
}

}  // namespace sharespec
