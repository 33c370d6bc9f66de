#include <gtest/gtest.h>

#include "platform/FixedText.h"

namespace {

struct CutCase {
  const char* name;
  std::string text;
  size_t max;
  size_t expected;
};

class CutLengthTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutLengthTest, NeverCutsInsideACharacter) {
  EXPECT_EQ(fixedtext::CutLength(GetParam().text, GetParam().max), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutLengthTest,
    testing::Values(CutCase{"fits", "abc", 5, 3}, CutCase{"ascii_cut", "abcdef", 4, 4},
                    // "ä" is two bytes: cutting after one of them would split it.
                    CutCase{"two_byte_split", "ab\xC3\xA4", 3, 2},
                    CutCase{"two_byte_whole", "ab\xC3\xA4", 4, 4},
                    // "€" is three bytes.
                    CutCase{"three_byte_split", "a\xE2\x82\xAC", 3, 1},
                    CutCase{"zero_room", "\xC3\xA4", 0, 0}),
    [](const auto& row) { return row.param.name; });

TEST(FixedText, SetZeroFillsAndKeepsTheTerminator) {
  char field[6];
  std::memset(field, 'x', sizeof field);
  EXPECT_TRUE(fixedtext::Set(field, "ab"));
  EXPECT_EQ(std::string(field, 6), std::string("ab\0\0\0\0", 6));
  EXPECT_FALSE(fixedtext::Set(field, "abcdefgh"));
  EXPECT_EQ(fixedtext::Get(field), "abcde");
}

TEST(FixedText, GetStopsAtTheFieldEndWithoutATerminator) {
  struct {
    char field[4];
    char after[4];
  } s;
  std::memcpy(s.field, "abcd", 4);
  std::memcpy(s.after, "XYZ", 4);
  EXPECT_EQ(fixedtext::Get(s.field), "abcd");
}

}  // namespace
