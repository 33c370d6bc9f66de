// One user-defined action: the unit of the action file "action.dat" (records in the order they
// were added, nothing before, between or after them; removed ones stay with inUse 0).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little);

// ActionRecord, 640 bytes:
//   0   4  id           1 or more, unique in the file, never reused
//   4   4  inUse        1 exists, 0 removed
//   8  34  description
//  42 256  program
// 298 256  parameters   with placeholders, expanded at launch
// 554   2  padding      zero
// 556   4  minimize     not 0: start minimized
// 560  80  reserved     zero
struct ActionRecord {
  int32_t id;
  int32_t inUse;
  char description[34];
  char program[256];
  char parameters[256];
  unsigned char padding[2];
  int32_t minimize;
  unsigned char reserved[80];
};

static_assert(sizeof(ActionRecord) == 640);
static_assert(offsetof(ActionRecord, id) == 0);
static_assert(offsetof(ActionRecord, inUse) == 4);
static_assert(offsetof(ActionRecord, description) == 8);
static_assert(offsetof(ActionRecord, program) == 42);
static_assert(offsetof(ActionRecord, parameters) == 298);
static_assert(offsetof(ActionRecord, padding) == 554);
static_assert(offsetof(ActionRecord, minimize) == 556);
static_assert(offsetof(ActionRecord, reserved) == 560);
