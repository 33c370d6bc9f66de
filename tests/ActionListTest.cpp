/*
 * Exercises CActionList against action.dat files of 640-byte records that the tests lay out byte
 * by byte, and against fake list and combo controls that keep what they are given. A typical test
 * writes a file into a temporary folder, loads it, changes the list through Add or Remove and
 * compares the resulting file byte for byte. Changes stay in memory until Save, Release or the
 * destructor writes them. FillCombo also sets up the mapping that IdOfEntry and EntryOfId answer
 * from, so it has to run before them. A list whose Load failed refuses changes and leaves the file
 * as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DataFileFixtures.h"
#include "platform/FixedText.h"
#include "platform/UnreadableText.h"
#include "reporting/ActionList.h"

namespace {

namespace fs = std::filesystem;
using testdata::ReadAll;
using testdata::RecordBytes;
using testdata::TempDir;
using testdata::WriteAll;

// An action record laid out by hand from the file's offset table.
RecordBytes Action(uint32_t id, uint32_t inUse, std::string_view description,
                   std::string_view program, std::string_view parameters, uint32_t minimize = 0) {
  // The description takes bytes 8 to 41, the program 42 to 297 and the parameters 298 to 553, 256
  // bytes each for the last two. Bytes 554 and 555 are padding before minimize, and 560 to 639 are
  // reserved. Nothing here uses ActionRecord, so a change to that structure's layout shows up as a
  // failing comparison.
  RecordBytes r;
  r.Le32(0, id).Le32(4, inUse).Text(8, description).Text(42, program).Text(298, parameters);
  r.Le32(556, minimize);
  return r;
}

std::string Join(std::initializer_list<RecordBytes> records) {
  std::string all;
  for (const RecordBytes& r : records) all += r.str();
  return all;
}

std::string ExpectedDefaultProgram() {
  // /proc/self/exe links to the running binary, which is the test program here, so the default
  // action is expected to point into the test's own folder.
  return fs::read_symlink("/proc/self/exe").parent_path().string() + "/popnote";
}

ActionRecord NewAction(const std::string& description, const std::string& program,
                       const std::string& parameters) {
  ActionRecord rec;
  // Clears the padding and reserved bytes as well; leftovers there would reach the file and break
  // the byte comparisons. The identifier stays 0, which no record in these tests has, so Add
  // treats the record as new.
  std::memset(&rec, 0, sizeof rec);
  fixedtext::Set(rec.description, description);
  fixedtext::Set(rec.program, program);
  fixedtext::Set(rec.parameters, parameters);
  return rec;
}

class FakeListView : public IActionListView {
 public:
  struct Row {
    std::string text;
    int data;
    std::string column1;
  };
  void DeleteAllItems() override {
    rows.clear();
    ++deletes;
  }
  void SetItemCount(int count) override { itemCount = count; }
  int InsertItem(int row, const std::string& text, int data) override {
    // Rows have to arrive without gaps: a removed action must not use up a row number, or later
    // rows would land in the wrong place.
    EXPECT_EQ(row, static_cast<int>(rows.size()));
    rows.push_back({text, data, ""});
    return row;
  }
  void SetItemText(int row, int column, const std::string& text) override {
    // Column 0 gets its text from InsertItem, so column 1 is the only one that may be set this
    // way.
    ASSERT_EQ(column, 1);
    rows.at(static_cast<size_t>(row)).column1 = text;
  }
  std::vector<Row> rows;
  int deletes = 0;
  // Empty until SetItemCount is called, so a missing call differs from a count of 0.
  std::optional<int> itemCount;
};

class FakeCombo : public IActionCombo {
 public:
  int AddString(const std::string& text) override {
    // The data is 0 until SetItemData changes it, and 0 is also what the "- none -" entry is
    // expected to carry.
    entries.push_back({text, 0});
    return static_cast<int>(entries.size()) - 1;
  }
  void SetItemData(int entry, int data) override {
    entries.at(static_cast<size_t>(entry)).second = data;
  }
  std::vector<std::pair<std::string, int>> entries;
};

class ActionListTest : public testing::Test {
 protected:
  std::string File() const { return dir_ / "action.dat"; }
  void Write(const std::string& bytes) { ASSERT_TRUE(WriteAll(File(), bytes)); }
  TempDir dir_;
};

TEST_F(ActionListTest, FirstRunHoldsTheDefaultActionAndWritesItOnlyAtTheEnd) {
  const std::string params = "\"Drive %DRIVE%|%OPERATION% %STATUS%    |\"";
  // Pins the length, since the four blanks before the last bar are easily lost in an edit.
  ASSERT_EQ(params.size(), 41u);
  {
    CActionList list;
    ASSERT_EQ(list.Load(dir_.path()), 1);
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_EQ(list.Count(), 1);
    const ActionRecord* rec = list.Find(1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->inUse, 1);
    EXPECT_EQ(fixedtext::Get(rec->description), "Meldung");
    EXPECT_EQ(fixedtext::Get(rec->program), ExpectedDefaultProgram());
    EXPECT_EQ(fixedtext::Get(rec->parameters), params);
    EXPECT_EQ(rec->minimize, 0);
    // Load has already created the file, but empty. The default action is held in memory as an
    // unsaved change, which is why the destructor writes it below.
    ASSERT_TRUE(fs::exists(File()));
    EXPECT_EQ(fs::file_size(File()), 0u);
  }
  // The destructor saved it.
  EXPECT_EQ(ReadAll(File()), Action(1, 1, "Meldung", ExpectedDefaultProgram(), params).str());

  CActionList again;
  ASSERT_EQ(again.Load(dir_.path()), 1);
  EXPECT_EQ(again.Count(), 1);
  EXPECT_EQ(again.NextId(), 2);
}

// Only a missing file brings the default action. An existing file of 0 bytes is a valid list of no
// records, so a user who has no actions does not get the default one back.
TEST_F(ActionListTest, AnEmptyFileIsAnEmptyListWithoutDefault) {
  Write("");
  {
    CActionList list;
    ASSERT_EQ(list.Load(dir_.path()), 1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Find(1), nullptr);
    EXPECT_EQ(list.NextId(), 1);
    EXPECT_FALSE(list.Save());  // nothing changed
  }
  EXPECT_EQ(ReadAll(File()), "");
}

struct RefusedCase {
  const char* name;
  std::string bytes;
};

class ActionListRefused : public ActionListTest, public testing::WithParamInterface<RefusedCase> {};

// After a failed Load each way to the file is tried: Save, Release and finally the destructor. The
// bytes are compared once after Release and once after the destructor, because either could write
// an empty list over data that might still be repaired by hand.
TEST_P(ActionListRefused, NothingLoadedAndTheFileNeverRewritten) {
  Write(GetParam().bytes);
  {
    CActionList list;
    EXPECT_EQ(list.Load(dir_.path()), 0);
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Find(1), nullptr);
    ActionRecord rec = NewAction("x", "/bin/true", "");
    EXPECT_FALSE(list.Add(rec));
    EXPECT_FALSE(list.Remove(1));
    EXPECT_FALSE(list.Save());
    FakeCombo combo;
    list.FillCombo(combo, "- none -");
    EXPECT_EQ(combo.entries.size(), 1u);
    list.Release();
    EXPECT_EQ(ReadAll(File()), GetParam().bytes);
  }
  EXPECT_EQ(ReadAll(File()), GetParam().bytes);
}

// The sizes are 641, 639 and 1 byte, none of them a whole number of 640-byte records. Even the
// first, which holds one complete record, is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ActionListRefused,
    testing::Values(RefusedCase{"one_byte_too_many",
                                Action(1, 1, "Mail", "/usr/bin/mail", "-s x").str() + "Z"},
                    RefusedCase{"one_byte_short",
                                Action(1, 1, "Mail", "/usr/bin/mail", "-s x").str().substr(0, 639)},
                    RefusedCase{"single_byte", "Z"}),
    [](const auto& row) { return row.param.name; });

TEST_F(ActionListTest, AFolderInPlaceOfTheFileIsRefused) {
  fs::create_directory(File());
  CActionList list;
  EXPECT_EQ(list.Load(dir_.path()), 0);
  EXPECT_FALSE(list.IsLoaded());
  EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(ActionListTest, AMissingDataFolderLeavesTheListNotLoaded) {
  CActionList list;
  EXPECT_EQ(list.Load(dir_ / "missing"), 0);
  EXPECT_FALSE(list.IsLoaded());
  EXPECT_EQ(list.Find(1), nullptr);
  // Load must not create the data folder on its way to the file.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A file written elsewhere: reserved and padding bytes that are not zero, a Windows program path,
// and a removed record.
RecordBytes Windows1() {
  return Action(1, 1, "Meldung", ".\\action\\popnote.exe", "\"Drive %DRIVE%\"")
      .Fill(560, 80, 'R')
      .Fill(554, 2, 'P');
}
RecordBytes Mail2() {
  return Action(2, 1, "Mail", "/usr/bin/mail", "-s %DRIVE%", 1);
}
// Bytes 600 to 603 lie in the reserved range, so this record shows that a removed action keeps its
// unknown bytes too.
RecordBytes Gone5() {
  return Action(5, 0, "Gone", "/bin/false", "").Fill(600, 4, '\x7f');
}

TEST_F(ActionListTest, LoadsEveryFieldAndWritesExistingRecordsBackUnchanged) {
  Write(Join({Windows1(), Mail2(), Gone5()}));
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  EXPECT_EQ(list.Count(), 3);
  const ActionRecord* mail = list.Find(2);
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(fixedtext::Get(mail->description), "Mail");
  EXPECT_EQ(fixedtext::Get(mail->program), "/usr/bin/mail");
  EXPECT_EQ(fixedtext::Get(mail->parameters), "-s %DRIVE%");
  EXPECT_EQ(mail->minimize, 1);
  EXPECT_EQ(fixedtext::Get(list.Find(1)->program), ".\\action\\popnote.exe");

  // 1, 2 and a removed 5: the next identifier is 6.
  EXPECT_EQ(list.NextId(), 6);
  ActionRecord rec = NewAction("Beep", "/usr/bin/paplay", "/tmp/x.wav");
  ASSERT_TRUE(list.Add(rec));
  // The identifier follows the highest one in the list, removed records included. The number of
  // records plus one would give 4, and the first free number would be 3.
  EXPECT_EQ(rec.id, 6);
  EXPECT_EQ(rec.inUse, 1);
  ASSERT_TRUE(list.Save());
  EXPECT_FALSE(list.Save());  // no longer changed

  // The older records come back with their 'R', 'P' and 0x7F filler intact, and the new one is
  // appended after them.
  EXPECT_EQ(ReadAll(File()), Join({Windows1(), Mail2(), Gone5(),
                                   Action(6, 1, "Beep", "/usr/bin/paplay", "/tmp/x.wav")}));
}

// An action file made on Windows: its texts in code page 1252 read as UTF-8 in the list and the
// combo boxes, and its records are written back byte for byte when another action is added or
// one is removed. A text with a byte code page 1252 leaves unassigned is named once.
TEST_F(ActionListTest, WindowsTextsReadAsUtf8AndTheRecordsKeepTheirBytes) {
  // In code page 1252 the byte FC is "ü", 84 is the low opening quote and 93 the high one. The
  // literal is split after \x84 because the "e" of the next word is a hex digit and would be taken
  // into the escape.
  const RecordBytes windows = Action(1, 1, "Meldung f\xFCr B\xFCro", "C:\\Tools\\b\xFCro.exe",
                                     "%DRIVE% \x84"
                                     "erledigt\x93");
  const RecordBytes odd = Action(2, 1, "Sonderzeichen \x81", "/bin/true", "");
  Write(Join({windows, odd}));
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);

  FakeListView view;
  list.FillListView(view);
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0].text, "Meldung f\xC3\xBCr B\xC3\xBCro");
  EXPECT_EQ(view.rows[0].column1,
            "b\xC3\xBCro.exe %DRIVE% \xE2\x80\x9E"
            "erledigt\xE2\x80\x9C");
  // The unassigned byte 81 is shown as the character U+0081, in UTF-8 C2 81, so the text stays
  // valid UTF-8 and nothing is dropped.
  EXPECT_EQ(view.rows[1].text, "Sonderzeichen \xC2\x81");
  FakeCombo combo;
  list.FillCombo(combo, "- none -");
  ASSERT_EQ(combo.entries.size(), 3u);
  EXPECT_EQ(combo.entries[1].first, "Meldung f\xC3\xBCr B\xC3\xBCro");

  ActionRecord added = NewAction("Neu", "/bin/true", "");
  ASSERT_TRUE(list.Add(added));
  ASSERT_TRUE(list.Remove(2));
  ASSERT_TRUE(list.Save());
  RecordBytes removed = odd;
  // Removing an action changes only the in-use field at offset 4; even the byte that could not be
  // read stays in the record.
  removed.Le32(4, 0);
  EXPECT_EQ(ReadAll(File()), Join({windows, removed, Action(3, 1, "Neu", "/bin/true", "")}));

  // The notices come from the platform module and not from the list object, so only those that
  // begin with this test's file path are counted.
  int named = 0;
  for (const std::string& notice : platform::UnreadableTextsSaid()) {
    if (notice.rfind(File(), 0) == 0) {
      ++named;
      EXPECT_NE(notice.find("record 2 (action 2), description:"), std::string::npos) << notice;
    }
  }
  EXPECT_EQ(named, 1);
  CActionList again;
  ASSERT_EQ(again.Load(dir_.path()), 1);  // loaded again: not named again
  named = 0;
  for (const std::string& notice : platform::UnreadableTextsSaid())
    named += notice.rfind(File(), 0) == 0;
  EXPECT_EQ(named, 1);
}

TEST_F(ActionListTest, AddWithAKnownIdentifierOverwritesInPlace) {
  Write(Join({Windows1(), Mail2()}));
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  ActionRecord rec = NewAction("Mail all", "/usr/bin/mail", "-s all");
  rec.id = 2;
  rec.inUse = 0;  // Add marks it in use
  ASSERT_TRUE(list.Add(rec));
  EXPECT_EQ(list.Count(), 2);
  ASSERT_TRUE(list.Save());
  // The whole record is replaced, not merged: Mail2 had minimize 1, and the new record's 0 takes
  // its place.
  EXPECT_EQ(ReadAll(File()),
            Join({Windows1(), Action(2, 1, "Mail all", "/usr/bin/mail", "-s all")}));

  // An identifier the list does not hold is not kept: the record gets the next one.
  ActionRecord stray = NewAction("Stray", "/bin/echo", "");
  stray.id = 40;
  ASSERT_TRUE(list.Add(stray));
  // The highest identifier is 2, so the stray record gets 3 and its own 40 is overwritten in the
  // caller's copy.
  EXPECT_EQ(stray.id, 3);
}

TEST_F(ActionListTest, RemoveKeepsTheRecordButHidesIt) {
  Write(Join({Windows1(), Mail2()}));
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  EXPECT_FALSE(list.Remove(9));
  EXPECT_FALSE(list.Save());  // an unknown identifier changes nothing
  ASSERT_TRUE(list.Remove(2));

  // Find still returns a removed action, so a caller that needs a usable one has to look at inUse
  // itself.
  const ActionRecord* removed = list.Find(2);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->inUse, 0);
  FakeListView view;
  list.FillListView(view);
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].data, 1);
  FakeCombo combo;
  list.FillCombo(combo, "- none -");
  EXPECT_EQ(combo.entries.size(), 2u);
  // Entry 0 is "- none -", so a removed action appears in the combo box as no action.
  EXPECT_EQ(list.EntryOfId(2), 0);

  list.Release();  // saves the removal
  EXPECT_FALSE(list.IsLoaded());
  EXPECT_EQ(ReadAll(File()), Join({Windows1(), Mail2().Le32(4, 0)}));
  // Release has emptied the list, so the numbering starts again at 1.
  EXPECT_EQ(list.NextId(), 1);
}

TEST_F(ActionListTest, HoldsAtMost250RecordsRemovedOnesIncluded) {
  std::string bytes;
  // The even identifiers, 124 of the 249, are marked removed. They still take up room, so only one
  // more record fits, although just 125 actions are in use.
  for (uint32_t id = 1; id <= 249; ++id) bytes += Action(id, id % 2, "a", "/bin/true", "").str();
  Write(bytes);
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  ActionRecord rec = NewAction("250th", "/bin/true", "");
  ASSERT_TRUE(list.Add(rec));
  EXPECT_EQ(rec.id, 250);
  ActionRecord more = NewAction("251st", "/bin/true", "");
  EXPECT_FALSE(list.Add(more));
  EXPECT_EQ(list.Count(), 250);
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(fs::file_size(File()), 250u * 640u);
}

TEST_F(ActionListTest, AFailedSaveKeepsTheChangeForTheNextSave) {
  Write(Mail2().str());
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  ASSERT_TRUE(list.Remove(2));
  // The data folder vanishes and a regular file takes its place.
  fs::remove_all(dir_.path());
  // A regular file in the folder's place makes the save fail for any user, which withdrawn write
  // permission would not do for root.
  ASSERT_TRUE(WriteAll(dir_.path(), "not a folder"));
  EXPECT_FALSE(list.Save());
  fs::remove(dir_.path());
  fs::create_directory(dir_.path());
  // The failed Save left the list marked as changed, so this one writes. It writes all records, as
  // the old file is gone.
  EXPECT_TRUE(list.Save());
  EXPECT_EQ(ReadAll(File()), Mail2().Le32(4, 0).str());
}

TEST_F(ActionListTest, FindDoesNotAnswerFromAnEarlierLoad) {
  TempDir other;
  // Action 1 is at index 1 in this file and at index 0 in the other, where index 1 holds action 2.
  // An index remembered across Load would therefore return the wrong action.
  ASSERT_TRUE(WriteAll(dir_ / "action.dat", Join({Mail2(), Windows1()})));
  ASSERT_TRUE(WriteAll(other / "action.dat", Join({Windows1(), Mail2(), Gone5()})));
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  ASSERT_NE(list.Find(1), nullptr);  // cached at index 1
  EXPECT_EQ(list.Find(1), list.Find(1));
  ASSERT_EQ(list.Load(other.path()), 1);
  const ActionRecord* rec = list.Find(1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->id, 1);
  EXPECT_EQ(fixedtext::Get(rec->description), "Meldung");
  EXPECT_EQ(list.Find(5)->inUse, 0);
  EXPECT_EQ(list.Find(7), nullptr);
}

struct ColumnCase {
  const char* name;
  std::string program;
  std::string parameters;
  std::string column1;
};

class ListViewColumn : public ActionListTest, public testing::WithParamInterface<ColumnCase> {};

TEST_P(ListViewColumn, ShowsTheProgramsFileNameAndTheParameters) {
  // Hand-made so that a field may fill its whole width without a terminator.
  Write(Action(3, 1, "Act", GetParam().program, GetParam().parameters).str());
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  FakeListView view;
  list.FillListView(view);
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].text, "Act");
  EXPECT_EQ(view.rows[0].data, 3);
  EXPECT_EQ(view.rows[0].column1, GetParam().column1);
}

// The column joins the part of the program after its last slash or backslash, one blank and the
// parameters; the blank stays even without parameters, as in "beep ". In the last row 256 + 1 +
// 253 bytes make 510, and "ä" would take bytes 511 and 512. A cut at 511 would leave half of it,
// so the text ends at 510.
INSTANTIATE_TEST_SUITE_P(
    Rows, ListViewColumn,
    testing::Values(ColumnCase{"windows_path", "C:\\Tools\\notify.exe", "-x", "notify.exe -x"},
                    ColumnCase{"linux_path", "/usr/bin/notify-send", "-u low",
                               "notify-send -u low"},
                    ColumnCase{"no_separator", "notify", "-x", "notify -x"},
                    ColumnCase{"no_parameters", "/bin/beep", "", "beep "},
                    // 256 + 1 + 256 bytes: cut to 511, and not inside the two-byte "ä" that
                    // would straddle the cut.
                    ColumnCase{"cut_to_511_at_a_character", std::string(256, 'p'),
                               std::string(253, 'q') + "\xC3\xA4" + "q",
                               std::string(256, 'p') + " " + std::string(253, 'q')}),
    [](const auto& row) { return row.param.name; });

TEST_F(ActionListTest, ListViewHasRowsOnlyForActionsInUseInFileOrder) {
  Write(Join({Mail2(), Gone5(), Windows1()}));
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  FakeListView view;
  // A row from an earlier fill, which FillListView has to clear before it inserts its own.
  view.rows.push_back({"stale", 0, ""});
  list.FillListView(view);
  EXPECT_EQ(view.deletes, 1);
  // The count announced to the control covers all three records, the removed one included, while
  // only two rows follow.
  EXPECT_EQ(view.itemCount, 3);
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0].text, "Mail");
  EXPECT_EQ(view.rows[0].data, 2);
  EXPECT_EQ(view.rows[1].text, "Meldung");
  EXPECT_EQ(view.rows[1].column1, "popnote.exe \"Drive %DRIVE%\"");
}

TEST_F(ActionListTest, ComboEntriesMapToActionsInUse) {
  // The removed action 5 sits between the first two in use, so entry numbers and record positions
  // drift apart: action 2 is the third record but entry 2.
  Write(Join({Windows1(), Gone5(), Mail2(), Action(7, 1, "Seven", "/bin/true", "")}));
  CActionList list;
  ASSERT_EQ(list.Load(dir_.path()), 1);
  FakeCombo combo;
  list.FillCombo(combo, "- none -");
  std::vector<std::pair<std::string, int>> expected = {
      {"- none -", 0}, {"Meldung", 1}, {"Mail", 2}, {"Seven", 7}};
  EXPECT_EQ(combo.entries, expected);

  struct Row {
    int entry, id;
  };
  // Entries outside the filled range give 0, the same as "- none -". With at most 250 records,
  // entry 250 is the last one a full list could have and 251 lies beyond it.
  for (Row r : {Row{-1, 0}, Row{0, 0}, Row{1, 1}, Row{2, 2}, Row{3, 7}, Row{4, 0}, Row{250, 0},
                Row{251, 0}}) {
    EXPECT_EQ(list.IdOfEntry(r.entry), r.id) << "entry " << r.entry;
  }
  // The removed 5, the unknown 99 and 0 itself all map to entry 0, so a stored identifier that is
  // no longer usable selects "- none -".
  for (Row r : {Row{1, 1}, Row{2, 2}, Row{3, 7}, Row{0, 5}, Row{0, 99}, Row{0, 0}}) {
    EXPECT_EQ(list.EntryOfId(r.id), r.entry) << "id " << r.id;
  }

  // A later, shorter fill forgets the entries it no longer has.
  ASSERT_TRUE(list.Remove(7));
  FakeCombo shorter;
  list.FillCombo(shorter, "- none -");
  EXPECT_EQ(shorter.entries.size(), 3u);
  // The second fill has entries 0 to 2 only. Without clearing the old mapping, entry 3 would still
  // lead to action 7.
  EXPECT_EQ(list.EntryOfId(7), 0);
  EXPECT_EQ(list.IdOfEntry(3), 0);
}

}  // namespace
