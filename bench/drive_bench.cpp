// Bind + list + release of an SMB share: through CDriveOps, and through the gio command line
// (`gio mount`, `ls` of the FUSE path, `gio mount -u`), side by side in one run. Run it inside
// the SMB rig: tests/env/with-smb.sh 127.0.0.10 127.0.0.11 build/bench/drive_bench [rounds]
// Uses the rig's guest share so that no password has to be handed to a command.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/DriveOps.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs a program with its output thrown away; true when it exits with 0.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 01, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 01, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string a = Env("ORBELIN_SMB_ADDR_A"), b = Env("ORBELIN_SMB_ADDR_B");
  const std::string share = Env("ORBELIN_SMB_GUEST_SHARE");
  if (a.empty() || b.empty() || share.empty()) {
    std::fprintf(stderr, "drive_bench: run it inside the SMB rig (tests/env/with-smb.sh)\n");
    return 2;
  }
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  CDriveOps ops(platform::MakeSystemDriveEnv(Env("ORBELIN_DRIVE_ROOT")));
  std::vector<double> ours, gio;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    // Each side on its own host per round, swapped every round; a share just unmounted needs a
    // moment before its FUSE path reads again, so rounds are spaced (outside the timing).
    const std::string& x = i % 2 ? a : b;
    const std::string& y = i % 2 ? b : a;
    auto t = Clock::now();
    bool ok = ops.ConnectShare('B', x, share, "", "") == 1 && ops.DrivePresent('B') == 1;
    ok = ops.DisconnectNetwork('B') == 1 && ok;
    ours.push_back(MsSince(t));

    const std::string uri = "smb://" + y + "/" + share + "/";
    const std::string fuse =
        Env("XDG_RUNTIME_DIR") + "/gvfs/smb-share:server=" + y + ",share=" + share;
    t = Clock::now();
    bool gok = Run({"gio", "mount", "-a", uri}) && Run({"ls", fuse});
    gok = Run({"gio", "mount", "-u", uri}) && gok;
    gio.push_back(MsSince(t));
    if (!ok || !gok) ++failures;
    std::printf("round %d: CDriveOps %.1f ms%s, gio+ls %.1f ms%s\n", i + 1, ours.back(),
                ok ? "" : " (failed)", gio.back(), gok ? "" : " (failed)");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  // The probe alone (its answer is followed by a fixed 250 ms pause) is part of every bind.
  auto t = Clock::now();
  ops.ProbeHost(a, 1);
  std::printf("of which the host probe: %.1f ms\n", MsSince(t));
  double mo = Median(ours), mg = Median(gio);
  std::printf(
      "median of %d rounds: CDriveOps %.1f ms, gio mount + ls + gio mount -u %.1f ms, "
      "ratio %.2f\n",
      rounds, mo, mg, mg > 0 ? mo / mg : 0.0);
  return failures ? 1 : 0;
}
