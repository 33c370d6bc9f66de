/*
 * Feeds reports to CEventLog and checks what comes out: the bytes of a log file in a temporary
 * folder, or the entries that a recording sink receives. In the calls to Open here, a first
 * argument of 0 selects the file and 1 the system log, and a second argument of 0 switches the log
 * off. The fixture gives each test a folder of its own, and its strict parser fails the test on a
 * torn or mixed line. One table of codes runs through both outputs; the other tests cover opening,
 * reopening, inherited descriptors and concurrent use.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "reporting/EventLog.h"

namespace {

namespace fs = std::filesystem;

// Collects what would go to the system log.
class RecordingSink : public platform::ISystemLog {
 public:
  struct Entry {
    bool error;
    int code;
    std::string message;
  };
  // Appends without a lock, so a test that shares this sink between threads would have to add one.
  void Send(bool error, int eventCode, const std::string& message) override {
    entries.push_back({error, eventCode, message});
  }
  std::vector<Entry> entries;
};

// 'D' stands for a digit, every other character for itself.
bool Matches(std::string_view s, std::string_view pattern) {
  // Only a prefix is compared: a longer s is fine, a shorter one is refused so that s[i] stays in
  // range.
  if (s.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // isdigit is undefined for negative values, which a plain char above 127 can have; hence the
    // cast.
    if (pattern[i] == 'D' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != pattern[i])
      return false;
  }
  return true;
}

// std::stoi throws when no digit is found, so callers check the layout with Matches first. For
// "01.01.2000", Number(s, 6, 4) gives 2000.
int Number(std::string_view s, size_t at, size_t len) {
  return std::stoi(std::string(s.substr(at, len)));
}

struct Line {
  std::time_t when;
  int code;
  std::string text;
};

class EventLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/orbelin-eventlog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    file_ = root_ + "/orbelin.log";
  }
  void TearDown() override {
    // The error_code overload reports a failed removal without throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string Contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Splits the file into lines; fails the test on any byte that is not part of a whole line.
  std::vector<Line> Lines() const {
    std::vector<Line> lines;
    const std::string all = Contents();
    std::string_view rest = all;
    // 25 characters: the date at 0, the time at 11, the code at 20 and the text from 25 on. The
    // offsets given to Number below depend on this layout.
    constexpr std::string_view kHead = "DD.DD.DDDD DD:DD:DD DDDD ";
    while (!rest.empty()) {
      size_t end = rest.find("\r\n");
      // end >= kHead.size() keeps the subtraction in the next line from wrapping around.
      bool whole = end != std::string_view::npos && end >= kHead.size() && Matches(rest, kHead);
      std::string_view text = whole ? rest.substr(kHead.size(), end - kHead.size()) : "";
      // The search above stops at the first CR LF pair, so what can still turn up in the text is a
      // lone CR or LF, a sign of two lines mixed together.
      if (!whole || text.find_first_of("\r\n") != std::string_view::npos) {
        ADD_FAILURE() << "not a whole line at offset " << (all.size() - rest.size()) << ": "
                      << rest.substr(0, 80);
        // ADD_FAILURE does not leave the function, and nothing has been taken off rest, so without
        // the break the loop would never end. The lines parsed so far are still returned.
        break;
      }
      std::tm tm{};
      tm.tm_mday = Number(rest, 0, 2);
      // tm counts months from 0 and years from 1900: 01.01.2000 becomes tm_mon 0 and tm_year 100.
      tm.tm_mon = Number(rest, 3, 2) - 1;
      tm.tm_year = Number(rest, 6, 4) - 1900;
      tm.tm_hour = Number(rest, 11, 2);
      tm.tm_min = Number(rest, 14, 2);
      tm.tm_sec = Number(rest, 17, 2);
      // A negative value lets mktime work out whether daylight saving time applies, as the log
      // holds local time without saying so.
      tm.tm_isdst = -1;
      lines.push_back({std::mktime(&tm), Number(rest, 20, 4), std::string(text)});
      rest.remove_prefix(end + 2);
    }
    return lines;
  }

  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const Line& l : Lines()) codes.push_back(l.code);
    return codes;
  }

  std::string root_;
  std::string file_;
};

TEST_F(EventLogTest, StartCreatesTheFileAndEachStartAppendsOneLine) {
  // Each pass has its own log object, destroyed at the end of the pass, so the second one opens
  // the file that the first left behind.
  for (int run = 0; run < 2; ++run) {
    CEventLog log(nullptr);
    log.Open(0, 1, file_);
    ASSERT_TRUE(log.IsOpen());
    log.Report(0, 0);
  }
  std::time_t now = std::time(nullptr);
  std::vector<Line> lines = Lines();
  ASSERT_EQ(lines.size(), 2u) << Contents();
  for (const Line& l : lines) {
    EXPECT_EQ(l.code, 0);
    EXPECT_EQ(l.text, "** Start");
    EXPECT_LE(std::abs(std::difftime(now, l.when)), 5.0) << "the local time of the report";
  }
  // Exact bytes after the 19 characters "dd.mm.yyyy hh:mm:ss" of each line.
  std::string all = Contents();
  // A line is 19 characters of date and time plus the 16 checked below, CR LF included: 35 bytes,
  // so the second line's tail starts at 35 + 19 = 54.
  ASSERT_EQ(all.size(), 2 * 35u);
  EXPECT_EQ(all.substr(19, 16), " 0000 ** Start\r\n");
  EXPECT_EQ(all.substr(35 + 19), " 0000 ** Start\r\n");
}

TEST_F(EventLogTest, ExistingFileIsAppendedToNeverTruncated) {
  { std::ofstream(file_, std::ios::binary) << "01.01.2000 00:00:00 0000 ** Start\r\n"; }
  CEventLog log(nullptr);
  log.Open(0, 1, file_);
  log.Report('E', 101);
  std::vector<Line> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].code, 0);
  EXPECT_EQ(lines[1].text, "E: Failover occured");
}

struct MessageCase {
  const char* name;
  // An int rather than a char, so that 0xC4 stays a positive 196.
  int letter;
  int code;
  std::string text;  // empty: nothing is written
  bool error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

// Both TEST_P bodies run for each row of the table below: 13 rows, 26 tests.
class MessageTest : public EventLogTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTest, FileLine) {
  const MessageCase& c = GetParam();
  CEventLog log(nullptr);
  log.Open(0, 1, file_);
  log.Report(c.letter, c.code);
  std::vector<Line> lines = Lines();
  // Contents() is also empty for a missing file, so this holds whether or not Open created one.
  if (c.text.empty()) {
    EXPECT_EQ(Contents(), "");
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].code, c.code);
  EXPECT_EQ(lines[0].text, c.text);
}

TEST_P(MessageTest, SystemLogEntry) {
  const MessageCase& c = GetParam();
  RecordingSink sink;
  CEventLog log(&sink);
  log.Open(1, 1, file_);
  log.Report(c.letter, c.code);
  // The file name is passed to Open all the same, but with the system log selected it must not be
  // created.
  EXPECT_FALSE(fs::exists(file_));
  if (c.text.empty()) {
    EXPECT_TRUE(sink.entries.empty());
    return;
  }
  ASSERT_EQ(sink.entries.size(), 1u);
  EXPECT_EQ(sink.entries[0].code, c.code);
  // The sink gets the text of the file line behind "Drive ", the start message too: "Drive **
  // Start".
  EXPECT_EQ(sink.entries[0].message, "Drive " + c.text);
  EXPECT_EQ(sink.entries[0].error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, MessageTest,
    testing::Values(MessageCase{"start", 0, 0, "** Start", false},
                    MessageCase{"start_ignores_letter", 'E', 0, "** Start", false},
                    MessageCase{"connected", 'E', 100, "E: Connection established", false},
                    MessageCase{"failover", 'F', 101, "F: Failover occured", false},
                    MessageCase{"error", 'Z', 102, "Z: Error detected", true},
                    MessageCase{"disconnected", 'C', 103, "C: Disconnected", false},
                    MessageCase{"space_limit", 'G', 110, "G: Filesystemlimit reached", true},
                    // A letter byte beyond ASCII from a file made on Windows: code page 1252,
                    // so the line and the journal entry stay UTF-8.
                    MessageCase{"letter_in_1252", 0xC4, 100, "\xC3\x84: Connection established",
                                false},
                    MessageCase{"unknown_1", 'E', 1, "", false},
                    MessageCase{"unknown_99", 'E', 99, "", false},
                    MessageCase{"unknown_104", 'E', 104, "", false},
                    MessageCase{"unknown_111", 'E', 111, "", false},
                    MessageCase{"unknown_negative", 'E', -100, "", false}),
    [](const auto& row) { return row.param.name; });

TEST_F(EventLogTest, MissingFolderLeavesTheLogClosed) {
  const std::string bad = root_ + "/no/such/folder/orbelin.log";
  CEventLog log(nullptr);
  log.Open(0, 1, bad);
  EXPECT_FALSE(log.IsOpen());
  log.Report('E', 102);
  // Checks the topmost missing folder, so a partly created path would be noticed as well.
  EXPECT_FALSE(fs::exists(root_ + "/no"));
  // The next Open tries again.
  log.Open(0, 1, file_);
  EXPECT_TRUE(log.IsOpen());
}

TEST_F(EventLogTest, EmptyFileNameLeavesTheLogClosed) {
  CEventLog log(nullptr);
  log.Open(0, 1, "");
  EXPECT_FALSE(log.IsOpen());
  log.Report('E', 100);
}

TEST_F(EventLogTest, FifoWithoutReaderDoesNotHang) {
  // A blocking open of a FIFO for writing waits until a reader appears. No one reads here, so
  // getting past Open at all is half of the check.
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  CEventLog log(nullptr);
  log.Open(0, 1, file_);
  EXPECT_FALSE(log.IsOpen());
}

TEST_F(EventLogTest, SwitchingOffAndOnLosesAndRepeatsNothing) {
  CEventLog log(nullptr);
  log.Open(0, 1, file_);
  log.Report('E', 100);
  log.Open(0, 0, file_);
  EXPECT_FALSE(log.IsOpen());
  log.Report('E', 101);  // dropped: the log is off
  log.Open(0, 1, file_);
  log.Report('E', 102);
  log.Open(0, 1, file_);  // reopening an open log
  log.Report('E', 103);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(Codes(), (std::vector<int>{100, 102, 103}));
}

TEST_F(EventLogTest, FileToSystemLogAndBack) {
  RecordingSink sink;
  CEventLog log(&sink);
  log.Open(0, 1, file_);
  log.Report('E', 100);
  log.Open(1, 1, file_);
  EXPECT_TRUE(log.IsOpen());
  log.Report('E', 101);
  log.Open(0, 1, file_);
  log.Report('E', 102);
  // 101 went to the sink alone, and returning to the file kept its first line.
  EXPECT_EQ(Codes(), (std::vector<int>{100, 102}));
  ASSERT_EQ(sink.entries.size(), 1u);
  EXPECT_EQ(sink.entries[0].code, 101);
}

TEST_F(EventLogTest, SystemLogWithoutSinkIsOpenAndDropsReports) {
  CEventLog log(nullptr);
  log.Open(1, 1, file_);
  EXPECT_TRUE(log.IsOpen());
  log.Report('E', 102);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(EventLogTest, OpenFileIsNotInheritedByStartedPrograms) {
  CEventLog log(nullptr);
  log.Open(0, 1, file_);
  ASSERT_TRUE(log.IsOpen());
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The iterator's own descriptor is listed too and may be gone later; a failed read gives an
    // empty path, which does not equal file_.
    if (fs::read_symlink(entry.path(), ec) != fs::path(file_)) continue;
    int fd = std::stoi(entry.path().filename().string());
    ++found;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_EQ(found, 1) << "kept open, exactly once";
  log.Open(0, 0, file_);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    EXPECT_NE(fs::read_symlink(entry.path(), ec), fs::path(file_)) << "closed when switched off";
  }
}

TEST_F(EventLogTest, ConcurrentReportsNeverInterleave) {
  CEventLog log(nullptr);
  log.Open(0, 1, file_);
  constexpr int kThreads = 8, kReports = 300;
  const int codes[] = {100, 101, 102, 103, 110};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, &codes, t] {
      // Thread t uses the letter 'D' + t, so D to K, and starts at a different code, so that
      // different texts compete at the same moment.
      for (int i = 0; i < kReports; ++i) log.Report('D' + t, codes[(t + i) % 5]);
    });
  }
  // The user switching the log off and on meanwhile must not break a line either.
  for (int i = 0; i < 50; ++i) log.Open(0, 1, file_);
  for (auto& th : threads) th.join();
  std::vector<Line> lines = Lines();
  // None of the Open calls above switches the log off, so no report may be dropped: 8 * 300 = 2400
  // lines.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kReports));
  std::map<int, int> perCode;
  for (const Line& l : lines) ++perCode[l.code];
  // 300 is a multiple of 5, so each thread sends each code 60 times: 8 * 60 = 480 per code.
  for (int code : codes) EXPECT_EQ(perCode[code], kThreads * kReports / 5) << code;
}

}  // namespace
