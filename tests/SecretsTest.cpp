// Secrets: a whole session of the real program with share passwords (a legacy share file whose
// passwords are in the older complemented form, a real Samba share, the real keyring), then a
// search for the password, in plain and in complemented form, everywhere it must never be: the
// share file and every other file of the data folder, the log file, the system-log entries, and
// the command line and environment of every process of the machine. Runs in
// with-secret-session.sh; skips elsewhere.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "tests/HeadlessProgram.h"
#include "tests/KeyringEnv.h"

namespace fs = std::filesystem;
using testenv::HeadlessProgram;
using testenv::ReadFile;
using testenv::WaitFor;

namespace {

constexpr auto kConnectBound = std::chrono::seconds(30);
constexpr auto kStopBound = std::chrono::seconds(20);

std::string Complemented(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

// Where a secret shows up in bytes: the plain text or its complemented form.
bool Holds(const std::string& bytes, const std::string& secret) {
  return bytes.find(secret) != std::string::npos ||
         bytes.find(Complemented(secret)) != std::string::npos;
}

// Every process whose command line or environment holds the secret, as "pid (name): where".
std::vector<std::string> ProcessesHolding(const std::string& secret) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* what : {"cmdline", "environ"}) {
      if (Holds(ReadFile(entry.path() / what), secret)) {
        std::string comm = ReadFile(entry.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        found.push_back(pid + " (" + comm + "): " + what);
      }
    }
  }
  return found;
}

// The system-log socket of with-devlog.sh, bound by the test; datagrams queue until read.
class DevLog {
 public:
  DevLog() {
    const char* path = std::getenv("ORBELIN_TEST_DEVLOG");
    if (!path) return;
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    ::unlink(path);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~DevLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ready() const { return fd_ >= 0; }
  std::string Drain() {
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0)
      all_.append(buf, static_cast<size_t>(n)) += '\n';
    return all_;
  }

 private:
  int fd_ = -1;
  std::string all_;
};

ShareTarget Remote(const std::string& host, const std::string& share, const std::string& user,
                   const std::string& password) {
  ShareTarget t;
  std::memset(&t, 0, sizeof t);
  fixedtext::Set(t.host, host);
  fixedtext::Set(t.directory, share);
  fixedtext::Set(t.userName, user);
  // The older form: every byte of the password complemented.
  fixedtext::Set(t.password, Complemented(password));
  return t;
}

class Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* secretFile = std::getenv("ORBELIN_TEST_SECRET_FILE");
    if (!secretFile) GTEST_SKIP() << "needs with-secret-session.sh";
    ASSERT_NE(std::getenv("ORBELIN_TEST_DEVLOG"), nullptr) << "no system-log socket in the session";
    password_ = ReadFile(secretFile);
    ASSERT_GE(password_.size(), 6u);
    const char* tmp = std::getenv("ORBELIN_RIG");
    root_ = fs::path(tmp) / "secrets-test";
    fs::remove_all(root_);
    fs::create_directories(root_);
  }

  // Everything of the data folder, new files left beside the data files included.
  void ExpectDataFolderClean(const fs::path& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      EXPECT_FALSE(Holds(ReadFile(e.path()), password_)) << e.path() << " holds the password";
    }
  }

  std::string password_;
  fs::path root_;
};

TEST_F(Secrets, AFullSessionLeavesThePasswordOnlyInTheKeyring) {
  DevLog devlog;
  ASSERT_TRUE(devlog.Ready()) << "cannot bind the system-log socket";
  const std::string host = std::getenv("ORBELIN_SMB_ADDR_A");
  const std::string failoverHost = std::getenv("ORBELIN_SMB_ADDR_B");
  const std::string share = std::getenv("ORBELIN_SMB_SHARE");
  const std::string user = std::getenv("ORBELIN_SMB_USER");

  HeadlessProgram program(root_);
  // First start: the program makes its data folder itself, private to the user.
  program.WriteSettings(
      {{"Log", "1"}, {"LogType", "0"}, {"LogFile", program.LogFile()}, {"Interval", "2"}});
  ASSERT_TRUE(program.Start());
  ASSERT_TRUE(WaitFor([&] { return fs::exists(program.DataFolder() / "share.dat"); },
                      std::chrono::seconds(10)));
  ASSERT_TRUE(program.Stop(kStopBound)) << program.Stderr();
  struct stat st {};
  ASSERT_EQ(::stat(program.DataFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A share file from an older version, with both passwords in the complemented form.
  ShareRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.shareId = 1;
  rec.failoverEnabled = 1;
  rec.reconnect = 1;
  rec.messages = 1;
  rec.autostart = 1;
  rec.driveLetter = 'S';
  rec.primary = Remote(host, share, user, password_);
  rec.failover = Remote(failoverHost, share, user, password_);
  {
    std::ofstream out(program.DataFolder() / "share.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&rec), sizeof rec);
  }

  // Two sessions: the log file, then the system log. Each connects the drive with the password
  // (from the old file, then from the keyring) and is searched while it runs.
  for (const char* logType : {"0", "1"}) {
    SCOPED_TRACE(std::string("LogType ") + logType);
    program.WriteSettings(
        {{"Log", "1"}, {"LogType", logType}, {"LogFile", program.LogFile()}, {"Interval", "2"}});
    ASSERT_TRUE(program.Start());
    // Bound at the start, reported by the first pass after it: a stop in between would leave the
    // log without the connection, so the log-file session also waits for its line.
    const bool toFile = std::string(logType) == "0";
    const bool connected = WaitFor(
        [&] {
          std::error_code ec;
          return fs::is_symlink(program.Drive('S'), ec) &&
                 fs::exists(program.Drive('S') / ".", ec) &&
                 (!toFile || program.Log().find("S: Connection established") != std::string::npos);
        },
        kConnectBound);
    EXPECT_TRUE(connected) << "drive S was not bound with the password; stderr:\n"
                           << program.Stderr() << "\nlog:\n"
                           << program.Log();
    for (const std::string& p : ProcessesHolding(password_)) {
      ADD_FAILURE() << "the password is in the " << p;
    }
    ASSERT_TRUE(program.Stop(kStopBound)) << "status " << program.Status() << "\n"
                                          << program.Stderr();
    for (const std::string& p : ProcessesHolding(password_)) {
      ADD_FAILURE() << "after the end, the password is in the " << p;
    }
  }

  // The share file: the record as it was, with both password fields all zero.
  const std::string file = ReadFile(program.DataFolder() / "share.dat");
  ASSERT_EQ(file.size(), sizeof rec);
  ShareRecord saved;
  std::memcpy(&saved, file.data(), sizeof saved);
  EXPECT_EQ(std::string(saved.primary.password, sizeof saved.primary.password),
            std::string(sizeof saved.primary.password, '\0'));
  EXPECT_EQ(std::string(saved.failover.password, sizeof saved.failover.password),
            std::string(sizeof saved.failover.password, '\0'));
  EXPECT_EQ(fixedtext::Get(saved.primary.userName), user);
  ExpectDataFolderClean(program.DataFolder());
  EXPECT_TRUE(fs::exists(program.LogFile()));
  EXPECT_FALSE(Holds(program.Log(), password_)) << "the log file holds the password";
  EXPECT_NE(program.Log().find("S: Connection established"), std::string::npos) << program.Log();
  const std::string syslog = devlog.Drain();
  EXPECT_NE(syslog.find("ORBELIN"), std::string::npos) << "no system-log entry arrived";
  EXPECT_FALSE(Holds(syslog, password_)) << "a system-log entry holds the password";
  EXPECT_FALSE(Holds(program.Stderr(), password_)) << "standard error holds the password";
  // Where it must be: the keyring, under the share and both targets.
  EXPECT_EQ(testenv::ToolLookup(1, "primary").value_or(""), password_);
  EXPECT_EQ(testenv::ToolLookup(1, "failover").value_or(""), password_);
}

}  // namespace
