// The persistent description of one watched drive: the share file "share.dat" is a plain sequence
// of these 640-byte records, no header, no trailer. Integers are 32-bit little-endian, flags are
// integers (0 off, anything else on), texts are zero-terminated fixed-width fields (FixedText.h).
// Reserved bytes are read and written unchanged.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the data files are little-endian and are read as memory images");

// ShareTarget, 256 bytes:
//   0   4  targetType   0: a share on a host, 1: a local folder
//   4   4  reserved
//   8  34  host
//  42 130  directory    share name (type 0) or full folder path (type 1)
// 172  42  userName     empty: anonymous / the current user's credentials
// 214  42  password     always 42 zero bytes in the file we write; the keyring holds it
struct ShareTarget {
  int32_t targetType;
  int32_t reserved;
  char host[34];
  char directory[130];
  char userName[42];
  char password[42];
};

// ShareRecord, 640 bytes:
//   0   4  shareId          > 0, given by the share list; 0 in a new record from the share sheet
//   4   4  failoverEnabled
//   8   4  reconnect
//  12   4  messages
//  16   4  autostart
//  20   4  checkSpace
//  24 256  primary          always type 0
// 280 256  failover         type 0 ("Remote") or 1 ("Lokal")
// 536   4  driveLetter      character code, 'C' to 'Z'
// 540   4  connectAction    action identifiers, 0 for none
// 544   4  failoverAction
// 548   4  errorAction
// 552   4  spaceThreshold   index 0..13 into the free-space percentage table
// 556  84  reserved
struct ShareRecord {
  int32_t shareId;
  int32_t failoverEnabled;
  int32_t reconnect;
  int32_t messages;
  int32_t autostart;
  int32_t checkSpace;
  ShareTarget primary;
  ShareTarget failover;
  int32_t driveLetter;
  int32_t connectAction;
  int32_t failoverAction;
  int32_t errorAction;
  int32_t spaceThreshold;
  unsigned char reserved[84];
};

static_assert(sizeof(ShareTarget) == 256);
static_assert(offsetof(ShareTarget, targetType) == 0);
static_assert(offsetof(ShareTarget, reserved) == 4);
static_assert(offsetof(ShareTarget, host) == 8);
static_assert(offsetof(ShareTarget, directory) == 42);
static_assert(offsetof(ShareTarget, userName) == 172);
static_assert(offsetof(ShareTarget, password) == 214);

static_assert(sizeof(ShareRecord) == 640);
static_assert(offsetof(ShareRecord, shareId) == 0);
static_assert(offsetof(ShareRecord, failoverEnabled) == 4);
static_assert(offsetof(ShareRecord, reconnect) == 8);
static_assert(offsetof(ShareRecord, messages) == 12);
static_assert(offsetof(ShareRecord, autostart) == 16);
static_assert(offsetof(ShareRecord, checkSpace) == 20);
static_assert(offsetof(ShareRecord, primary) == 24);
static_assert(offsetof(ShareRecord, failover) == 280);
static_assert(offsetof(ShareRecord, driveLetter) == 536);
static_assert(offsetof(ShareRecord, connectAction) == 540);
static_assert(offsetof(ShareRecord, failoverAction) == 544);
static_assert(offsetof(ShareRecord, errorAction) == 548);
static_assert(offsetof(ShareRecord, spaceThreshold) == 552);
static_assert(offsetof(ShareRecord, reserved) == 556);

// A share's three resolved command lines and start-minimized flags, one slot per DriveStatus
// (0 connected to the primary, 1 to the failover, 2 anything else). 1548 bytes.
struct ActionCommands {
  char commandLine[3][512];
  int32_t minimize[3];
};
static_assert(sizeof(ActionCommands) == 1548);

// DriveStatus values.
enum : int { kStatusPrimary = 0, kStatusFailover = 1, kStatusOther = 2 };
