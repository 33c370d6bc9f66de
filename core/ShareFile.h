// The share file "share.dat": a plain sequence of 640-byte ShareRecords. Loading hands each
// record to the caller in file order as the file holds it; saving writes the records byte for
// byte as given. What the password fields hold (zero bytes, or an older file's complemented
// password that no lasting keyring holds yet) is the caller's matter (CSharePasswords). The share
// list owns the file and decides the order and when to save.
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
#include "reporting/ActionList.h"

namespace sharefile {

inline constexpr const char* kFileName = "share.dat";

// dataFolder + "/share.dat".
std::string PathIn(const std::string& dataFolder);

// Missing file: created empty (mode 0600), true. Wrong size (not a multiple of 640) or
// unreadable: false, the file is left untouched, and *error says why in one line. Otherwise
// onRecord runs once per record in file order, each record exactly as the file holds it. A text
// that reads as neither UTF-8 nor code page 1252 is named once (platform::SayUnreadableText), with
// its record and field.
bool Load(const std::string& path, const std::function<void(ShareRecord&)>& onRecord,
          std::string* error = nullptr);

// Replaces the file with the records in the order given, byte for byte. False, with the reason
// in *error, when the file could not be replaced; the previous file then stays in place.
bool Save(const std::string& path, const std::vector<ShareRecord>& records,
          std::string* error = nullptr);

inline constexpr size_t kPasswordSize = sizeof(ShareTarget::password);

// A password field of the older form: its first byte is not zero, and every byte before the
// first zero is the complement of the password's byte (b stored as 255 - b).
bool IsComplemented(const char (&field)[kPasswordSize]);
// The password such a field holds, in the bytes the user typed (on Windows usually code page
// 1252: fixedtext::Get gives it in UTF-8 wherever it is used); the terminator and what follows it
// are no part of it.
std::string DecodeComplemented(const char (&field)[kPasswordSize]);
// The field holding password in plain form, zero-filled behind it; a password may fill the whole
// field (no terminator then). One that came from an older file in code page 1252 may be longer
// in UTF-8 than the field: it is kept in code page 1252, which reads back the same.
void PutPassword(char (&field)[kPasswordSize], const std::string& password);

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
