// What the program refuses is said once per run: on standard error, and in a real journal as an
// entry with its own message id (the log file keeps only event lines). In-process for the rule
// itself, then the real `orbelin --headless` with a damaged share.dat, a damaged action.dat and a
// read-only data folder. The journal cases run in with-journald.sh (root, a journald and a mount
// namespace of their own) and skip elsewhere.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Notice.h"
#include "platform/UnreadableText.h"
#include "tests/HeadlessProgram.h"

namespace {

namespace fs = std::filesystem;
using testenv::HeadlessProgram;
using testenv::ReadFile;
using testenv::WaitFor;

bool InJournal() {
  return std::getenv("ORBELIN_TEST_JOURNAL") != nullptr;
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The journal's notice entries of one process, one JSON line each.
std::vector<std::string> NoticeEntries(pid_t pid) {
  const std::string out =
      Run(std::string("journalctl --no-pager -o json MESSAGE_ID=") + platform::kNoticeMessageId +
          " _PID=" + std::to_string(pid) + " 2>/dev/null");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

size_t CountOf(const std::vector<std::string>& entries, const std::string& notice) {
  size_t n = 0;
  for (const std::string& e : entries) {
    n += e.find("\"ORBELIN_NOTICE\":\"" + notice + "\"") != std::string::npos ? 1 : 0;
  }
  return n;
}

// "dd.mm.yyyy hh:mm:ss cccc text" and the carriage return of its CR LF: an event line.
bool IsEventLine(const std::string& line) {
  const std::string shape = "00.00.0000 00:00:00 0000 ";
  if (line.size() < shape.size() + 1 || line.back() != '\r') return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Notices, EachIsSaidOnceOnStandardErrorAndInTheJournal) {
  platform::ForgetNoticesForTests();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([] {
        platform::SayOnce(platform::Notice::kProbeFallback, "probing TCP port 445 instead");
        platform::SayOnce(platform::Notice::kNoGvfs, "network drives are not available");
      });
    }
    for (std::thread& t : threads) t.join();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "orbelin: probing TCP port 445 instead\norbelin: network drives are not available\n");
  ASSERT_EQ(platform::SaidNotices().size(), 2u);
  if (!InJournal()) GTEST_SKIP() << "the journal part needs with-journald.sh";
  std::vector<std::string> entries;
  WaitFor([&] { return (entries = NoticeEntries(::getpid())).size() >= 2; },
          std::chrono::seconds(5));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(CountOf(entries, "probe-fallback"), 1u);
  EXPECT_EQ(CountOf(entries, "no-gvfs"), 1u);
  for (const std::string& e : entries) {
    EXPECT_NE(e.find("\"PRIORITY\":\"4\""), std::string::npos) << e;
    EXPECT_NE(e.find("\"SYSLOG_IDENTIFIER\":\"ORBELIN\""), std::string::npos) << e;
    EXPECT_EQ(e.find("ORBELIN_EVENT"), std::string::npos) << "a notice is no drive event: " << e;
  }
}

// A data file's unreadable text is said once per field, not once for all of them: two fields,
// each named from several threads and twice over, make two lines and two journal entries.
TEST(Notices, AnUnreadableTextIsSaidOncePerField) {
  platform::ForgetNoticesForTests();
  const std::string first = "/d/share.dat, record 1 (drive F:), directory";
  const std::string second = "/d/share.dat, record 2 (drive G:), password";
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2; ++i) {
        platform::SayUnreadableText(first);
        platform::SayUnreadableText(second);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, "orbelin: " + first + ": neither UTF-8 nor code page 1252"), 1u)
      << err;
  EXPECT_EQ(Occurrences(err, "orbelin: " + second + ": neither UTF-8 nor code page 1252"), 1u)
      << err;
  EXPECT_EQ(Occurrences(err, "\n"), 2u) << err;
  EXPECT_EQ(platform::UnreadableTextsSaid().size(), 2u);
  // The refusals stay once per kind beside them.
  EXPECT_TRUE(platform::SayOnce(platform::Notice::kNoGvfs, "no gvfs", "one"));
  EXPECT_FALSE(platform::SayOnce(platform::Notice::kNoGvfs, "no gvfs", "another"));
  if (!InJournal()) GTEST_SKIP() << "the journal part needs with-journald.sh";
  std::vector<std::string> entries;
  WaitFor([&] { return CountOf(entries = NoticeEntries(::getpid()), "unreadable-text") >= 2; },
          std::chrono::seconds(5));
  EXPECT_EQ(CountOf(entries, "unreadable-text"), 2u);
}

// One refused thing of the real program, and what must show of it.
struct RefusedCase {
  const char* name;
  // Prepares the program's folders (and mounts) before it starts.
  std::function<void(HeadlessProgram& program, std::vector<fs::path>& mounts)> setUp;
  const char* notice;   // its ORBELIN_NOTICE
  const char* errText;  // what standard error says of it
};

class RefusedFiles : public testing::TestWithParam<RefusedCase> {
 protected:
  void SetUp() override {
    if (!InJournal()) GTEST_SKIP() << "needs with-journald.sh";
    char tmpl[] = "/tmp/orbelin-notices-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    program_ = std::make_unique<HeadlessProgram>(root_);
    fs::create_directories(program_->DataFolder());
    fs::permissions(program_->DataFolder(), fs::perms::owner_all);
  }
  void TearDown() override {
    program_.reset();
    for (const fs::path& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
    if (!root_.empty()) fs::remove_all(root_);
  }
  fs::path root_;
  std::unique_ptr<HeadlessProgram> program_;
  std::vector<fs::path> mounts_;
};

TEST_P(RefusedFiles, LeaveOneJournalEntryAndOneLine) {
  const RefusedCase& c = GetParam();
  c.setUp(*program_, mounts_);
  program_->WriteSettings({{"Log", "1"},
                           {"LogType", "0"},
                           {"LogFile", program_->LogFile().string()},
                           {"Interval", "2"}});
  ASSERT_TRUE(program_->Start());
  const pid_t pid = program_->Pid();
  std::vector<std::string> entries;
  EXPECT_TRUE(WaitFor([&] { return CountOf(entries = NoticeEntries(pid), c.notice) >= 1; },
                      std::chrono::seconds(15)))
      << "no journal entry; stderr:\n"
      << program_->Stderr();
  EXPECT_TRUE(program_->Stop(std::chrono::seconds(15))) << program_->Stderr();
  entries = NoticeEntries(pid);
  EXPECT_EQ(CountOf(entries, c.notice), 1u);
  EXPECT_EQ(Occurrences(program_->Stderr(), c.errText), 1u) << program_->Stderr();
  // The log file holds event lines only.
  std::istringstream log(program_->Log());
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines) {
    EXPECT_TRUE(IsEventLine(line)) << "not an event line: " << line;
  }
  EXPECT_GE(lines, 1) << "no start line";
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFiles,
    testing::Values(RefusedCase{"damaged_share_file",
                                [](HeadlessProgram& p, std::vector<fs::path>&) {
                                  WriteBytes(p.DataFolder() / "share.dat", std::string(641, 'x'));
                                },
                                "share-file-refused", "share.dat is damaged: its 641 bytes"},
                    RefusedCase{"damaged_action_file",
                                [](HeadlessProgram& p, std::vector<fs::path>&) {
                                  WriteBytes(p.DataFolder() / "action.dat", std::string(1000, 'y'));
                                },
                                "action-file-refused", "action.dat is damaged: its 1000 bytes"},
                    RefusedCase{
                        "read_only_data_folder",
                        [](HeadlessProgram& p, std::vector<fs::path>& mounts) {
                          WriteBytes(p.DataFolder() / "share.dat", "");
                          WriteBytes(p.DataFolder() / "action.dat", "");
                          const fs::path folder = p.DataFolder();
                          ASSERT_EQ(
                              ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr),
                              0);
                          mounts.push_back(folder);
                          ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr,
                                            MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                                    0);
                        },
                        "data-folder-read-only", "cannot be written (Read-only file system)"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
