#include <gtest/gtest.h>

#include <string>

#include "platform/FixedText.h"
#include "platform/NoCase.h"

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

// How a field's bytes read: UTF-8 as it is, anything else as code page 1252 (files made on
// Windows), the five bytes 1252 leaves unassigned as their Latin-1 characters.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::string text;
  fixedtext::Encoding encoding;
};

class FieldReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(FieldReadTest, ReadsAsUtf8) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(fixedtext::EncodingOf(c.bytes), c.encoding);
  EXPECT_EQ(fixedtext::ToUtf8(c.bytes), c.text);
  char field[34] = {};
  ASSERT_LT(c.bytes.size(), sizeof field);
  std::memcpy(field, c.bytes.data(), c.bytes.size());
  EXPECT_EQ(fixedtext::Get(field), c.text);
  EXPECT_EQ(fixedtext::Raw(field), c.bytes);  // the record keeps its bytes
}

using fixedtext::Encoding;
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldReadTest,
    testing::Values(
        ReadCase{"ascii", "Daten", "Daten", Encoding::kUtf8},
        ReadCase{"utf8_umlaut", "B\xC3\xBCro", "B\xC3\xBCro", Encoding::kUtf8},
        ReadCase{"utf8_four_bytes", "\xF0\x9F\x93\x81", "\xF0\x9F\x93\x81", Encoding::kUtf8},
        ReadCase{"cp1252_umlaut", "B\xFCro", "B\xC3\xBCro", Encoding::kCp1252},
        ReadCase{"cp1252_sharp_s_and_capital",
                 "\xDC"
                 "ber Stra\xDF"
                 "e",
                 "\xC3\x9C\x62\x65r Stra\xC3\x9F\x65", Encoding::kCp1252},
        ReadCase{"cp1252_euro", "5\x80", "5\xE2\x82\xAC", Encoding::kCp1252},
        ReadCase{"cp1252_quotes", "\x84Ja\x93", "\xE2\x80\x9EJa\xE2\x80\x9C", Encoding::kCp1252},
        ReadCase{"cp1252_carons", "\x8A\x9A\x8E\x9E\x9F",
                 "\xC5\xA0\xC5\xA1\xC5\xBD\xC5\xBE\xC5\xB8", Encoding::kCp1252},
        ReadCase{"cp1252_nbsp_and_y_umlaut", "\xA0\xFF", "\xC2\xA0\xC3\xBF", Encoding::kCp1252},
        // No character in code page 1252: read as Latin-1, and the text is unreadable.
        ReadCase{"unassigned_81", "A\x81", "A\xC2\x81", Encoding::kUnreadable},
        ReadCase{"all_five_unassigned", "\x81\x8D\x8F\x90\x9D",
                 "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", Encoding::kUnreadable},
        // Not UTF-8 though close: overlong forms, surrogates, beyond U+10FFFF, a cut sequence.
        ReadCase{"overlong_slash", "\xC0\xAF", "\xC3\x80\xC2\xAF", Encoding::kCp1252},
        ReadCase{"overlong_three_bytes", "\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF",
                 Encoding::kCp1252},
        ReadCase{"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", Encoding::kCp1252},
        ReadCase{"beyond_unicode", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC",
                 Encoding::kUnreadable},
        ReadCase{"cut_sequence", "B\xC3", "B\xC3\x83", Encoding::kCp1252},
        // 1252 text that happens to be valid UTF-8 is taken as UTF-8: the rule has no way to
        // tell, and such pairs ("Ã¼") are not what anyone types.
        ReadCase{"ambiguous_pair", "\xC3\xBC", "\xC3\xBC", Encoding::kUtf8}),
    [](const auto& row) { return row.param.name; });

TEST(FixedText, EveryByteOfCodePage1252ReadsBack) {
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string text = fixedtext::FromCp1252(byte);
    EXPECT_TRUE(fixedtext::IsUtf8(text)) << b;
    EXPECT_EQ(fixedtext::ToCp1252(text), byte) << b;
  }
  EXPECT_EQ(fixedtext::ToCp1252("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"), "Gr\xFC\xDF\x65 \x80");
  EXPECT_EQ(fixedtext::ToCp1252("\xE6\x97\xA5"), std::nullopt);  // no such character
  EXPECT_EQ(fixedtext::ToCp1252("\xC2\x80"), std::nullopt);      // U+0080: 0x80 is the euro
  EXPECT_EQ(fixedtext::ToCp1252("\xFC"), std::nullopt);          // not UTF-8
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A password lives in a 42-byte memory field: whole when it fits as given, in code page 1252
// when only that fits (an old Windows password, longer once in UTF-8), and Get gives back the
// text either way.
TEST(FixedText, KeepHoldsATextLongerInUtf8ThanItsField) {
  const struct {
    const char* name;
    std::string text;
    bool whole;
    std::string raw;
  } rows[] = {
      {"ascii", "geheim", true, "geheim"},
      {"utf8_fits", "Gr\xC3\xBC\xC3\x9F\x65", true, "Gr\xC3\xBC\xC3\x9F\x65"},
      {"fills_the_field", std::string(42, 'x'), true, std::string(42, 'x')},
      {"euro_signs_in_1252", Repeat("\xE2\x82\xAC", 15), true, std::string(15, '\x80')},
      {"too_long_either_way", std::string(43, 'y'), false, std::string(42, 'y')},
  };
  for (const auto& row : rows) {
    char field[42];
    EXPECT_EQ(fixedtext::Keep(field, row.text), row.whole) << row.name;
    EXPECT_EQ(fixedtext::Raw(field), row.raw) << row.name;
    if (row.whole) {
      EXPECT_EQ(fixedtext::Get(field), row.text) << row.name;
    }
  }
}

TEST(FixedText, FitsCountsUtf8Bytes) {
  char host[34];
  EXPECT_TRUE(fixedtext::Fits(host, std::string(33, 'a')));
  EXPECT_FALSE(fixedtext::Fits(host, std::string(34, 'a')));
  // 17 umlauts are 17 bytes in code page 1252, 34 in UTF-8.
  EXPECT_FALSE(fixedtext::Fits(host, Repeat("\xC3\xBC", 17)));
}

// As GVfs names its mounts: "Büro Übergabe" is mounted as "büro übergabe".
TEST(NoCase, FoldsUmlautsLikeTheMountNames) {
  const struct {
    std::string a, b;
    bool equal;
  } rows[] = {
      {"\\\\nas\\B\xC3\xBCro \xC3\x9C\x62\x65rgabe", "\\\\nas\\b\xC3\xBCro \xC3\xBC\x62\x65rgabe",
       true},
      {"DATEN", "daten", true},
      {"B\xC3\xBCro", "Buero", false},
      {"B\xC3\xBCro", "B\xC3\xBCr", false},
      // Not UTF-8: letter case of ASCII only, other bytes as they are.
      {"B\xFCRO", "b\xFCro", true},
      {"\xDC", "\xFC", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(nocase::Equal(row.a, row.b), row.equal) << row.a << " / " << row.b;
  }
}

}  // namespace
