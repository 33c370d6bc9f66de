// The program's commands as a user types them, against the real program: its files directly
// while no ORBELIN runs, and the running `orbelin --headless` through its interface on a private
// session bus, with a real keyring of the session (tests/env/with-keyring.sh). Drives fail over
// to local folders here, so no server is needed; the commands against real shares are in the
// Samba rig's test.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DataFileFixtures.h"
#include "KeyringEnv.h"
#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "reporting/ActionRecord.h"
#include "tests/HeadlessProgram.h"
#include "tests/SignalWatch.h"

namespace fs = std::filesystem;
using testenv::HeadlessProgram;
using testenv::ReadFile;
using testenv::SignalWatch;
using testenv::WaitFor;
using Result = testenv::HeadlessProgram::CommandResult;

namespace {

// Both are upper limits: kStopBound is handed to every Stop, kStateBound to the WaitFor polls that
// follow a start.
constexpr auto kStopBound = std::chrono::seconds(20);
constexpr auto kStateBound = std::chrono::seconds(60);

// A share the rig cannot reach (a loopback address nothing serves), failing over to a folder.
ShareRecord Unreachable(int id, char letter, const std::string& folder) {
  // The braces zero what is not set below, such as user names, passwords and the space check. That
  // matters because Bytes writes the whole record to the file, unset fields included.
  ShareRecord r{};
  r.shareId = id;
  r.driveLetter = letter;
  r.autostart = 1;
  r.messages = 1;
  r.failoverEnabled = 1;
  fixedtext::Set(r.primary.host, "127.0.0.1");
  fixedtext::Set(r.primary.directory, "nothing");
  // Type 1 goes with a local folder in the directory field, so this target needs no host.
  r.failover.targetType = 1;
  fixedtext::Set(r.failover.directory, folder);
  return r;
}

// share.dat is the records' memory laid end to end, with no header or separator, so a test can
// build the file from structs and compare it byte for byte.
std::string Bytes(const std::vector<ShareRecord>& records) {
  std::string out;
  for (const ShareRecord& r : records) out.append(reinterpret_cast<const char*>(&r), sizeof r);
  return out;
}

// The inverse of Bytes, for text that holds whole records: the length divided by the record size
// gives the count, and empty text gives no records.
std::vector<ShareRecord> Records(const std::string& bytes) {
  std::vector<ShareRecord> out(bytes.size() / sizeof(ShareRecord));
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!out.empty()) std::memcpy(static_cast<void*>(out.data()), bytes.data(), bytes.size());
  return out;
}

// How often `what` occurs in `text`.
size_t Count(const std::string& text, const std::string& what) {
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every item of the session's keyring that names one of ours, as secret-tool lists them.
std::string KeyringItems() {
  // The two searches cover both kinds of target a share can keep a password for. The text is
  // compared as a whole before and after a run, so an added, removed or altered item shows up.
  return testenv::Output(
             "secret-tool search --all --unlock target primary 2>&1; "
             "secret-tool search --all --unlock target failover 2>&1")
      .value_or("");
}

// Gives each test a folder of its own with settings, one action and two shares on disk, but no
// running program. Tests that need one call StartProgram; the others exercise the commands working
// on the files alone.
class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    ORBELIN_REQUIRE_KEYRING();
    root_ = fs::path(dir_.path());
    program_ = std::make_unique<HeadlessProgram>(root_ / "p");
    folderF_ = (root_ / "copyF").string();
    folderG_ = (root_ / "copyG").string();
    fs::create_directories(folderF_);
    fs::create_directories(folderG_);
    // The log goes to a file in a known place because the tests read it back to see which
    // operations were made.
    program_->WriteSettings({{"Log", "1"},
                             {"LogType", "0"},
                             {"LogFile", program_->LogFile().string()},
                             {"Interval", "2"}});
    fs::create_directories(program_->DataFolder());
    ActionRecord a{};
    // The add test names this action by its description, "Meldung", and expects this id, 1, in the
    // new record's errorAction.
    a.id = 1;
    a.inUse = 1;
    fixedtext::Set(a.description, "Meldung");
    fixedtext::Set(a.program, "/bin/true");
    testdata::WriteAll(Data("action.dat"),
                       std::string(reinterpret_cast<const char*>(&a), sizeof a));
    // G (id 2) and F (id 1), as a save orders them.
    testdata::WriteAll(Data("share.dat"),
                       Bytes({Unreachable(2, 'G', folderG_), Unreachable(1, 'F', folderF_)}));
  }
  void TearDown() override {
    // gtest calls TearDown even when SetUp left early, and then program_ may not have been made
    // yet.
    if (program_) program_->Stop(kStopBound);
  }

  std::string Data(const char* name) { return (program_->DataFolder() / name).string(); }
  std::string ShareFile() { return ReadFile(Data("share.dat")); }
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    return program_->Command(args, input);
  }
  // Starts the program and waits until both drives are on their failover folders.
  void StartProgram() {
    // ASSERT needs a function that returns void, and it ends only this helper, not the test that
    // called it.
    ASSERT_TRUE(program_->Start());
    ASSERT_TRUE(WaitFor(
        [&] {
          const Result r = Run({"status", "--json"});
          // The status must be 0 as well, since the command ends with 3 while no program answers.
          // The quotes are part of the search, so only the exact JSON string counts, once for each
          // of the two drives.
          return r.status == 0 && Count(r.out, "\"failover\"") == 2;
        },
        kStateBound))
        << Run({"status"}).out << Run({"status"}).err << program_->Stderr() << " running "
        << program_->Running() << " wait status " << program_->Status();
  }

  // Declared before program_ and therefore destroyed after it: the folder outlives the program
  // object that works inside it.
  testdata::TempDir dir_;
  fs::path root_;
  std::unique_ptr<HeadlessProgram> program_;
  std::string folderF_, folderG_;
};

TEST_F(CommandLineTest, HelpListsEveryCommandAndUsageErrorsExitTwo) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word :
       {"status", "connect LETTER", "disconnect LETTER", "failover LETTER", "share list",
        "share add LETTER //HOST/SHARE", "share remove LETTER", "--password-stdin",
        "--failover-folder", "--space-check", "--error-action"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // Unknown words, missing arguments and surplus ones all have to end the same way, with status 2
  // and a pointer to the help. No program runs here, so the verdict comes from the command line
  // alone.
  const std::vector<std::vector<std::string>> usage = {
      {"bogus"},
      {"share"},
      {"share", "frob"},
      {"status", "--frob"},
      {"connect"},
      {"connect", "F", "G"},
      {"share", "list", "extra"},
      {"share", "add", "K"},
  };
  for (const auto& args : usage) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_NE(r.err.find("orbelin --help"), std::string::npos) << r.err;
  }
}

TEST_F(CommandLineTest, BadInputChangesNothingWithOrWithoutTheProgram) {
  // Snapshots taken before the first command. Every row is held against the same two files, so a
  // change made by one row cannot become the baseline of the next.
  const std::string share = ShareFile(), actions = ReadFile(Data("action.dat"));
  const std::string keyring = KeyringItems();
  // Every row must fail with 2, whether the fault is in the syntax, a value or the letter. "f:" is
  // refused because F is already in share.dat: lower case and a colon still mean the same drive.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    // Whether X or Y is watched is asked of the running program, so without one these rows would
    // end with 3. "1" is no letter at all and is refused either way, hence false for
    // connect_no_letter.
    bool programOnly;  // without a program this command ends with 3
  } rows[] = {
      {"remove_unknown_letter", {"share", "remove", "X"}, "", false},
      {"remove_no_letter", {"share", "remove", "1"}, "", false},
      {"add_letter_outside", {"share", "add", "B", "//h/s"}, "", false},
      {"add_letter_watched", {"share", "add", "f:", "//h/s"}, "", false},
      {"add_malformed_share", {"share", "add", "K", "nas/data"}, "", false},
      {"add_share_without_name", {"share", "add", "K", "//nas"}, "", false},
      {"add_unknown_option", {"share", "add", "K", "//h/s", "--frobnicate"}, "", false},
      {"add_value_missing", {"share", "add", "K", "//h/s", "--user"}, "", false},
      {"add_host_too_long", {"share", "add", "K", "//" + std::string(33, 'h') + "/s"}, "", false},
      {"add_share_too_long", {"share", "add", "K", "//h/" + std::string(129, 's')}, "", false},
      {"add_user_too_long",
       {"share", "add", "K", "//h/s", "--user", std::string(41, 'u')},
       "",
       false},
      {"add_failover_user_too_long",
       {"share", "add", "K", "//h/s", "--failover", "//b/c", "--failover-user",
        std::string(21, 'u')},
       "",
       false},
      {"add_password_too_long",
       {"share", "add", "K", "//h/s", "--password-stdin"},
       std::string(21, 'p') + "\n",
       false},
      {"add_no_password_given", {"share", "add", "K", "//h/s", "--password-stdin"}, "", false},
      {"add_unknown_action", {"share", "add", "K", "//h/s", "--error-action", "Nope"}, "", false},
      {"add_space_threshold", {"share", "add", "K", "//h/s", "--space-check", "7"}, "", false},
      {"add_failover_twice",
       {"share", "add", "K", "//h/s", "--failover", "//b/c", "--failover-folder", "/srv"},
       "",
       false},
      {"connect_no_letter", {"connect", "1"}, "", false},
      {"connect_unknown_letter", {"connect", "X"}, "", true},
      {"failover_unknown_letter", {"failover", "Y:"}, "", true},
  };
  std::string log;
  // The round without a program has to come first: once started, the program runs until TearDown.
  for (const bool running : {false, true}) {
    if (running) {
      StartProgram();
      // Taken only after both drives have settled, because the start logs its own failovers. From
      // here on a new line would mean that a refused command did something.
      log = program_->Log();
    }
    for (const auto& row : rows) {
      if (row.programOnly && !running) continue;
      SCOPED_TRACE(std::string(row.name) + (running ? " (program running)" : " (no program)"));
      const Result r = Run(row.args, row.input);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_EQ(ShareFile(), share) << "share.dat changed";
      EXPECT_EQ(ReadFile(Data("action.dat")), actions);
      EXPECT_TRUE(r.out.empty()) << r.out;
      ASSERT_FALSE(r.err.empty());
      // rfind with position 0 can match only at the very start, so this checks the prefix.
      EXPECT_EQ(r.err.rfind("orbelin: ", 0), 0u) << r.err;
      // One line of reason (and, for a usage error, the hint where help is).
      EXPECT_EQ(Count(r.err, "orbelin: "), 1u) << r.err;
      // Aimed at add_password_too_long, whose input is exactly these 21 letters: the refusal must
      // not echo them.
      EXPECT_EQ(r.err.find(std::string(21, 'p')), std::string::npos) << "the password was shown";
    }
  }
  EXPECT_EQ(KeyringItems(), keyring);
  EXPECT_EQ(program_->Log(), log) << "an operation was made";
}

TEST_F(CommandLineTest, WithoutTheProgramSharesAreAddedAndRemovedInTheFiles) {
  const std::string before = ShareFile();
  const std::string pw1 = "pw-one-Kx7", pw2 = "pw-two-Kq3";
  // Two passwords travel on standard input, one per line: the first is for the primary, the second
  // for the failover target. The keyring lookups below check that they were not swapped.
  const Result add =
      Run({"share", "add", "K", "//127.0.0.1/kdata", "--user", "WG\\alice", "--password-stdin",
           "--failover", "//127.0.0.2/kbackup", "--failover-user", "bob", "--reconnect",
           "--messages", "--space-check", "15", "--error-action", "Meldung"},
          pw1 + "\n" + pw2 + "\n");
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "K: added\n");
  for (const std::string& text : {add.out, add.err, ShareFile()}) {
    EXPECT_EQ(text.find(pw1), std::string::npos);
    EXPECT_EQ(text.find(pw2), std::string::npos);
  }
  const std::vector<ShareRecord> records = Records(ShareFile());
  ASSERT_EQ(records.size(), 3u);
  const ShareRecord& k = records[0];
  EXPECT_EQ(k.driveLetter, 'K') << "the order rule: K before G and F";
  // The fixture's shares hold ids 1 and 2. The id also forms part of the keyring lookup for this
  // share's passwords.
  EXPECT_EQ(k.shareId, 3);
  EXPECT_EQ(fixedtext::Get(k.primary.host), "127.0.0.1");
  EXPECT_EQ(fixedtext::Get(k.primary.directory), "kdata");
  EXPECT_EQ(fixedtext::Get(k.primary.userName), "WG\\alice");
  // The explicit length compares all 42 bytes; a plain C string would stop at the first zero and
  // miss anything left behind it.
  EXPECT_EQ(std::string(k.primary.password, 42), std::string(42, '\0'));
  EXPECT_EQ(std::string(k.failover.password, 42), std::string(42, '\0'));
  EXPECT_EQ(fixedtext::Get(k.failover.host), "127.0.0.2");
  EXPECT_EQ(fixedtext::Get(k.failover.userName), "bob");
  EXPECT_EQ(k.failoverEnabled, 1);
  // Autostart was not asked for and stays off, while the options given above set their fields to
  // 1.
  EXPECT_EQ(k.autostart, 0);
  EXPECT_EQ(k.reconnect, 1);
  EXPECT_EQ(k.messages, 1);
  EXPECT_EQ(k.checkSpace, 1);
  // The file keeps a code, not the number typed: 15 is stored as 6, and the list below turns it
  // back into 15.
  EXPECT_EQ(k.spaceThreshold, 6);
  // Actions are stored by id: 1 is the fixture's "Meldung", and 0 stands where no action was
  // given.
  EXPECT_EQ(k.errorAction, 1);
  EXPECT_EQ(k.connectAction, 0);
  EXPECT_EQ(testenv::ToolLookup(3, "primary").value_or(""), pw1);
  EXPECT_EQ(testenv::ToolLookup(3, "failover").value_or(""), pw2);

  const Result list = Run({"share", "list", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\"share\": \"//127.0.0.1/kdata\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"error-action\": \"Meldung\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"space-check\": 15"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find(pw1), std::string::npos);

  const Result status = Run({"status"});
  // Status 3 says that no program runs, yet the shares are still printed from the file, one "not
  // running" for each of K, G and F.
  EXPECT_EQ(status.status, 3);
  EXPECT_EQ(Count(status.out, "not running"), 3u) << status.out;
  EXPECT_NE(status.out.find("\\\\127.0.0.1\\kdata"), std::string::npos) << status.out;
  // Both letters are in the file, so 3 means the missing program, not a bad letter: binding a
  // drive is the program's work.
  EXPECT_EQ(Run({"connect", "K"}).status, 3);
  EXPECT_EQ(Run({"disconnect", "F"}).status, 3);

  // A relative folder names the folder where the command runs... made absolute.
  const Result local = Run({"share", "add", "L", "//h/s", "--failover-folder", "copy"});
  ASSERT_EQ(local.status, 0) << local.err;
  // L sorts ahead of K, G and F, so the new record is at index 0.
  EXPECT_EQ(fixedtext::Get(Records(ShareFile()).at(0).failover.directory).front(), '/');

  // Letters are accepted in lower case, with or without the colon. Both added shares must go
  // before the file can equal its first state again.
  ASSERT_EQ(Run({"share", "remove", "k:"}).status, 0);
  ASSERT_EQ(Run({"share", "remove", "l"}).status, 0);
  EXPECT_EQ(ShareFile(), before) << "the other records are written back as they were";
  // Removing the share must take both of its keyring items along, or the passwords would outlive
  // the record.
  EXPECT_FALSE(testenv::ToolLookup(3, "primary").has_value());
  EXPECT_FALSE(testenv::ToolLookup(3, "failover").has_value());
}

TEST_F(CommandLineTest, TheLockedConfigurationRefusesAddAndRemove) {
  // Written before anything runs, so the commands on their own and the program started in the
  // second round both meet the lock.
  program_->WriteMachineSettings({{"AllowSave", "0"}});
  const std::string before = ShareFile();
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "program running" : "no program");
    if (running) StartProgram();
    const Result add = Run({"share", "add", "K", "//h/s"});
    // A refusal ends with 1, apart from the 2 of a mistyped command: the request was well formed
    // but is not allowed.
    EXPECT_EQ(add.status, 1);
    EXPECT_NE(add.err.find("AllowSave=0"), std::string::npos) << add.err;
    const Result remove = Run({"share", "remove", "F"});
    EXPECT_EQ(remove.status, 1);
    EXPECT_NE(remove.err.find("AllowSave=0"), std::string::npos) << remove.err;
    EXPECT_EQ(ShareFile(), before);
    EXPECT_EQ(Run({"share", "list"}).status, 0) << "reading is not locked";
  }
}

// While no program runs, every command holds the program's lock for a moment. A program started
// among commands coming and going waits for them and runs: it never takes a command that has
// just ended for a second program and ends at once. Commands in two threads, one after another
// without a pause, so that a start often meets one ending.
TEST_F(CommandLineTest, AProgramStartedAmongCommandsRuns) {
  constexpr int kStarts = 8;
  for (int n = 1; n <= kStarts; ++n) {
    SCOPED_TRACE("start " + std::to_string(n));
    std::atomic<bool> stop{false};
    auto loop = [&] {
      while (!stop) program_->Command({"share", "list"});
    };
    std::thread first(loop), second(loop);
    // The wait grows from 50 to 400 ms over the eight starts, so that each start meets the
    // commands at a different moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * n));
    const bool started = program_->Start();
    // Time for a program that took a command for a second program to end. Running is read while
    // the commands are still coming and going.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const bool running = program_->Running();
    // The threads are joined before any ASSERT, because a failing one returns at once and
    // destroying a joinable thread ends the whole test process. The results are therefore kept in
    // variables until after the joins.
    stop = true;
    first.join();
    second.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(running) << "ended with wait status " << program_->Status() << "\n"
                         << program_->Stderr();
    // Up and on the bus before it is stopped (it takes the end signals only then).
    ASSERT_TRUE(WaitFor([&] { return Run({"status"}).status == 0; }, kStateBound));
    ASSERT_TRUE(program_->Stop(kStopBound)) << program_->Stderr();
  }
}

TEST_F(CommandLineTest, TheRunningProgramDoesTheWorkAndTellsOfEveryChange) {
  // The watch must be listening before the program starts, otherwise the first failover signals
  // would be gone before anyone looked.
  SignalWatch signals(root_ / "signals.txt");
  ASSERT_TRUE(signals.Running());
  StartProgram();
  EXPECT_TRUE(signals.Saw("F failover"));
  EXPECT_TRUE(signals.Saw("G failover"));

  const Result status = Run({"status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("\"target\": \"" + folderF_ + "\""), std::string::npos) << status.out;
  // Going from the start to the failover folder counts as a single change for each drive.
  EXPECT_EQ(Count(status.out, "\"changes\": 1"), 2u) << status.out;
  EXPECT_EQ(Count(status.out, "\"free_mb\": null"), 2u) << status.out;

  // As the status window's buttons: each reports and logs, and the drive's state follows.
  Result r = Run({"disconnect", "F"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(signals.Saw("F unavailable"));
  // A bound drive is a symbolic link, and disconnecting removes it. is_symlink looks at the link
  // itself, so a link with a missing target would still be noticed.
  EXPECT_FALSE(fs::is_symlink(program_->Drive('F')));
  r = Run({"connect", "f:"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(program_->Drive('F')));
  EXPECT_EQ(Run({"connect", "G"}).status, 0) << "connected already";
  // The primary cannot be reached: the switch is made, reported, and fails.
  r = Run({"failover", "F"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("F: could not be bound"), std::string::npos) << r.err;
  const std::string log = program_->Log();
  // Each search starts at the previous hit, which checks the order as well as the presence. If one
  // line is missing, its npos makes the later searches fail too.
  const size_t disconnected = log.find("0103 F: Disconnected");
  const size_t connected = log.find("0100 F: Connection established", disconnected);
  const size_t failover = log.find("0101 F: Failover occured", connected);
  EXPECT_NE(disconnected, std::string::npos) << log;
  EXPECT_NE(connected, std::string::npos) << log;
  EXPECT_NE(failover, std::string::npos) << log;
  EXPECT_NE(Run({"status"}).out.find("unavailable"), std::string::npos);

  // Shares through the program: in its list and in the file at once, the password in the keyring.
  const std::string pw = "pw-bus-Lq81";
  r = Run({"share", "add", "L", "//127.0.0.1/other", "--user", "carol", "--password-stdin"},
          pw + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "L: added\n");
  const std::vector<ShareRecord> records = Records(ShareFile());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].driveLetter, 'L');
  EXPECT_EQ(records[0].shareId, 3);
  EXPECT_EQ(ShareFile().find(pw), std::string::npos);
  EXPECT_EQ(testenv::ToolLookup(3, "primary").value_or(""), pw);
  const Result list = Run({"share", "list"});
  EXPECT_NE(list.out.find("L:  //127.0.0.1/other"), std::string::npos) << list.out;
  // L was added without a failover target, so the letter is known but the request cannot be met:
  // status 1, not 2.
  r = Run({"failover", "L"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has no failover target"), std::string::npos) << r.err;
  ASSERT_EQ(Run({"share", "remove", "L"}).status, 0);
  EXPECT_EQ(Records(ShareFile()).size(), 2u);
  EXPECT_FALSE(testenv::ToolLookup(3, "primary").has_value());

  // The program has no window to show.
  r = Run({"/STATUS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("without a window"), std::string::npos) << r.err;
  EXPECT_TRUE(program_->Running());
  // Checked last, so that it covers all the program wrote while it handled the password.
  EXPECT_EQ(program_->Stderr().find(pw), std::string::npos);
}

}  // namespace
