// The program's string table: texts looked up by their resource identifier, English source
// texts translated through Qt's translation system (context "Strings"), so the German set
// comes from a compiled translation chosen by the user's locale.
//
// Thread contract: any thread once the application object exists; the table is constant.
#pragma once

#include <QString>

namespace strings {

enum Id : int {
  // Status dialog
  kDisconnect = 129,
  kConnect = 130,
  kAdd = 131,
  kEdit = 132,
  kColumnStatus = 133,
  kColumnDrive = 134,
  kColumnPath = 135,
  kColumnActivity = 136,
  kColumnFree = 137,
  kDeleteShareQuestion = 154,
  kDeleteShareCaption = 155,
  // Tray
  kNasShutdownQuestion = 157,
  kNasShutdownCaption = 158,
  kUnsupportedSystem = 159,
  // Drive operation popup; %c is the drive letter
  kDetectStatus = 160,
  kDisconnectDrive = 161,
  kConnectDrive = 162,
  // Share sheet, preferences sheet, action wizard
  kAddShareCaption = 140,
  kEditShareCaption = 141,
  kActivate = 142,
  kPreferencesCaption = 143,
  kColumnComment = 144,
  kColumnCommand = 145,
  kProgramFilter = 148,
  kSoundFilter = 149,
  kLogFilter = 150,
  kNoAction = 151,
  kDeleteActionQuestion = 152,
  kDeleteActionCaption = 153,
  kInternalError = 156,
  // The application title
  kAppTitle = 57344,
};

// The text of `id` in the user's language; empty for an identifier the table lacks.
QString Get(int id);
// The text of `id` with its "%c" replaced by `letter`.
QString Format(int id, char letter);
// Whether the table has `id`.
bool Has(int id);

}  // namespace strings
