// The share file "share.dat": a plain sequence of 640-byte ShareRecords. Loading hands each
// record, passwords resolved, to the caller in file order; saving writes the records as given
// with zero password fields and moves the passwords into the credential store. The share list
// owns the file and decides the order and when to save.
//
// Texts stay in the bytes the file holds (UTF-8 from us, code page 1252 from Windows; read
// through fixedtext::Get), so a record that was not edited is written back as it was read; the
// share sheet writes an edited record in UTF-8. The keyring gets every password in UTF-8.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ShareRecord.h"
#include "platform/CredentialStore.h"
#include "reporting/ActionList.h"

namespace sharefile {

inline constexpr const char* kFileName = "share.dat";

// dataFolder + "/share.dat".
std::string PathIn(const std::string& dataFolder);

// Missing file: created empty (mode 0600), true. Wrong size (not a multiple of 640) or
// unreadable: false, and the file is left untouched. Otherwise onRecord runs once per record in
// file order with both passwords resolved: a password field in the older complemented form is
// decoded (and *decodedLegacy set, so the caller saves soon), an empty one is read from the
// store (empty when the store has none). A text that reads as neither UTF-8 nor code page 1252 is
// named once (platform::SayUnreadableText), with its record and field.
bool Load(const std::string& path, platform::ICredentialStore& store,
          const std::function<void(ShareRecord&)>& onRecord, bool* decodedLegacy);

// Replaces the file with the records in the order given, both password fields 42 zero bytes,
// everything else as it stands. Then the store: non-empty passwords stored, empty ones removed,
// passwords of shares no longer listed removed. When the store is not available the file is
// still written and the store is left alone. False when the file could not be replaced; the
// previous file then stays in place.
bool Save(const std::string& path, const std::vector<ShareRecord>& records,
          platform::ICredentialStore& store);

// The order rule: a share goes before the first share whose letter is smaller than its own, else
// to the end, so the list runs from the highest letter down and shares with the same letter keep
// the order they came in. letterOf gives an element's drive letter.
template <typename Container, typename LetterOf>
typename Container::iterator InsertPoint(Container& shares, int driveLetter, LetterOf letterOf) {
  return std::find_if(shares.begin(), shares.end(),
                      [&](const auto& s) { return letterOf(s) < driveLetter; });
}

// The record's three command lines ("<program> <parameters>", cut to 511 bytes) and minimize
// flags for connectAction, failoverAction, errorAction; identifier 0 or one the action list does
// not hold gives an empty slot. Removed actions still resolve.
ActionCommands ResolveActions(const ShareRecord& rec, CActionList& actions);

}  // namespace sharefile
