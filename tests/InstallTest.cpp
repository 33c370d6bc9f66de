// The install: `cmake --install` of this build into temporary prefixes (one with a blank in its
// path) holds every file the desktop needs, its entries and unit name the installed program, the
// installed program runs headless from there and its default action names the installed
// popnote; and the Debian package that CPack builds from the same rules.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/FixedText.h"
#include "reporting/ActionRecord.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  bool started = false;
  int status = -1;
  std::string out;
};

// Runs argv to its end with `env` added to the environment; stdout and stderr together.
Outcome RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  std::vector<gchar*> args;
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  gchar** environment = g_get_environ();
  for (const std::string& e : env) {
    const size_t eq = e.find('=');
    environment = g_environ_setenv(environment, e.substr(0, eq).c_str(), e.c_str() + eq + 1, TRUE);
  }
  Outcome outcome;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  outcome.started = g_spawn_sync(nullptr, args.data(), environment, G_SPAWN_SEARCH_PATH, nullptr,
                                 nullptr, &out, &err, &wait, nullptr);
  g_strfreev(environment);
  if (!outcome.started) return outcome;
  outcome.out = std::string(out) + err;
  g_free(out);
  g_free(err);
  if (WIFEXITED(wait)) outcome.status = WEXITSTATUS(wait);
  return outcome;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Executable(const fs::path& path) {
  return access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

// A key of a desktop entry or a unit, both ini-shaped; empty when missing.
std::string KeyOf(const fs::path& file, const char* group, const char* key) {
  GKeyFile* keys = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* raw = g_key_file_get_value(keys, group, key, nullptr);
    if (raw != nullptr) value = raw;
    g_free(raw);
  }
  g_key_file_free(keys);
  return value;
}

// Quoted as the entries write a path with blanks.
std::string Word(const std::string& path) {
  return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

class Install : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orbelin-install.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
    prefix_ = work_ / GetParam();
    const Outcome install =
        RunTool({ORBELIN_CMAKE, "--install", ORBELIN_BINARY_DIR, "--prefix", prefix_.string()});
    ASSERT_TRUE(install.started);
    ASSERT_EQ(install.status, 0) << install.out;
  }
  void TearDown() override {
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
  }

  fs::path work_;
  fs::path prefix_;
};

TEST_P(Install, HoldsEveryFile) {
  const char* files[] = {
      "bin/orbelin",
      "bin/popnote",
      "share/icons/hicolor/64x64/apps/orbelin.png",
      "share/applications/orbelin.desktop",
      "etc/xdg/autostart/orbelin.desktop",
      "lib/systemd/user/orbelin.service",
  };
  for (const char* file : files) EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
  EXPECT_TRUE(Executable(prefix_ / "bin/orbelin"));
  EXPECT_TRUE(Executable(prefix_ / "bin/popnote"));
  EXPECT_EQ(ReadAll(prefix_ / "share/icons/hicolor/64x64/apps/orbelin.png").substr(0, 8),
            "\x89PNG\r\n\x1a\n");
}

TEST_P(Install, EntriesAndUnitNameTheInstalledProgram) {
  const std::string program = (prefix_ / "bin/orbelin").string();
  const struct {
    const char* file;
    const char* arguments;
  } entries[] = {{"share/applications/orbelin.desktop", " /STATUS"},
                 {"etc/xdg/autostart/orbelin.desktop", ""}};
  for (const auto& entry : entries) {
    const fs::path path = prefix_ / entry.file;
    // GIO's own reader refuses a malformed entry; its command line is split as GIO splits it
    // to start the program.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    ASSERT_NE(info, nullptr) << entry.file;
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(
        g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, nullptr));
    std::string words;
    for (gint i = 1; i < argc; ++i) words += std::string(" ") + argv[i];
    EXPECT_EQ(argv[0], program) << entry.file;
    EXPECT_EQ(words, entry.arguments) << entry.file;
    g_strfreev(argv);
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "ORBELIN");
    EXPECT_EQ(KeyOf(path, "Desktop Entry", "Exec"), Word(program) + entry.arguments);
    EXPECT_EQ(KeyOf(path, "Desktop Entry", "Icon"), "orbelin");
    g_object_unref(info);
  }

  const fs::path unit = prefix_ / "lib/systemd/user/orbelin.service";
  EXPECT_EQ(KeyOf(unit, "Service", "ExecStart"), Word(program) + " --headless");
  EXPECT_EQ(KeyOf(unit, "Service", "Restart"), "on-failure");
  EXPECT_EQ(KeyOf(unit, "Install", "WantedBy"), "default.target");
}

// The installed program, with folders of its own and no session bus, comes up, writes its
// files, and ends on SIGTERM; the default action it creates names the installed popnote, which
// then runs and prints the action's text.
TEST_P(Install, InstalledProgramRunsHeadlessAndItsDefaultActionFindsPopnote) {
  const fs::path home = work_ / "home";
  const fs::path data = home / "data";
  fs::create_directories(home / "config");
  fs::create_directories(home / "etc-xdg");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  // A bus address that leads nowhere: nothing of the machine's own session is reached.
  const std::vector<std::string> env = {
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_CONFIG_DIRS=" + (home / "etc-xdg").string(),
      "XDG_DATA_HOME=" + data.string(),
      "XDG_RUNTIME_DIR=" + (home / "run").string(),
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
  };
  gchar** environment = g_get_environ();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    environment = g_environ_unsetenv(environment, name);
  }
  for (const std::string& e : env) {
    const size_t eq = e.find('=');
    environment = g_environ_setenv(environment, e.substr(0, eq).c_str(), e.c_str() + eq + 1, TRUE);
  }
  std::string program = (prefix_ / "bin/orbelin").string();
  std::string headless = "--headless";
  gchar* argv[] = {program.data(), headless.data(), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  const gboolean spawned = g_spawn_async(work_.c_str(), argv, environment,
                                         G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error);
  g_strfreev(environment);
  ASSERT_TRUE(spawned) << (error != nullptr ? error->message : "");

  // The share file is made during start-up; the start has finished once it is there.
  const fs::path shareFile = data / "orbelin/share.dat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!fs::exists(shareFile) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::exists(shareFile));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int wait = 0;
  ASSERT_EQ(waitpid(pid, &wait, WNOHANG), 0) << "the program ended by itself";
  kill(pid, SIGTERM);
  pid_t ended = 0;
  const auto endBy = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while ((ended = waitpid(pid, &wait, WNOHANG)) == 0 && std::chrono::steady_clock::now() < endBy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &wait, 0);
    FAIL() << "no end within 15 s of SIGTERM";
  }
  ASSERT_TRUE(WIFEXITED(wait));
  EXPECT_EQ(WEXITSTATUS(wait), 0);

  const std::string actions = ReadAll(data / "orbelin/action.dat");
  ASSERT_EQ(actions.size(), sizeof(ActionRecord));
  ActionRecord record;
  std::memcpy(&record, actions.data(), sizeof record);
  EXPECT_EQ(record.id, 1);
  EXPECT_EQ(fixedtext::Get(record.description), "Meldung");
  const std::string popnote = fixedtext::Get(record.program);
  EXPECT_EQ(popnote, (prefix_ / "bin/popnote").string());

  const Outcome note = RunTool({popnote, "Drive E:|FAILOVER OK    |"}, env);
  ASSERT_TRUE(note.started);
  EXPECT_EQ(note.status, 0);
  EXPECT_EQ(note.out, "Drive E:\nFAILOVER OK\n");
}

INSTANTIATE_TEST_SUITE_P(Prefixes, Install, ::testing::Values("usr", "Program Files"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           return std::string(row.param[0] == 'u' ? "Plain" : "WithBlank");
                         });

// The Debian package from the same rules: /usr paths, configuration in /etc marked as such,
// dependencies worked out from the libraries the program links.
TEST(DebianPackage, BuiltFromTheInstall) {
  char pattern[] = "/tmp/orbelin-deb.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path work = pattern;
  const Outcome cpack =
      RunTool({ORBELIN_CPACK, "--config", std::string(ORBELIN_BINARY_DIR) + "/CPackConfig.cmake",
               "-G", "DEB", "-B", work.string()});
  ASSERT_TRUE(cpack.started);
  ASSERT_EQ(cpack.status, 0) << cpack.out;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(work)) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << cpack.out;

  const Outcome contents = RunTool({"dpkg-deb", "--contents", deb.string()});
  ASSERT_EQ(contents.status, 0) << contents.out;
  for (const char* file :
       {"./usr/bin/orbelin", "./usr/bin/popnote",
        "./usr/share/icons/hicolor/64x64/apps/orbelin.png",
        "./usr/share/applications/orbelin.desktop", "./etc/xdg/autostart/orbelin.desktop",
        "./usr/lib/systemd/user/orbelin.service"}) {
    EXPECT_NE(contents.out.find(std::string(file) + "\n"), std::string::npos) << file;
  }
  const Outcome depends = RunTool({"dpkg-deb", "--field", deb.string(), "Depends"});
  EXPECT_NE(depends.out.find("libqt6core6"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libglib2.0-0"), std::string::npos) << depends.out;
  // Qt's German texts beside ours.
  EXPECT_NE(depends.out.find("qt6-translations-l10n"), std::string::npos) << depends.out;

  const fs::path control = work / "control";
  ASSERT_EQ(RunTool({"dpkg-deb", "--control", deb.string(), control.string()}).status, 0);
  EXPECT_EQ(ReadAll(control / "conffiles"), "/etc/xdg/autostart/orbelin.desktop\n");
  const fs::path tree = work / "tree";
  ASSERT_EQ(RunTool({"dpkg-deb", "--extract", deb.string(), tree.string()}).status, 0);
  EXPECT_EQ(KeyOf(tree / "usr/lib/systemd/user/orbelin.service", "Service", "ExecStart"),
            "/usr/bin/orbelin --headless");
  EXPECT_EQ(KeyOf(tree / "etc/xdg/autostart/orbelin.desktop", "Desktop Entry", "Exec"),
            "/usr/bin/orbelin");

  std::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace
