// save_loop DATA_FOLDER: saves share.dat and action.dat through the program's own code, one
// generation after the other, until it is killed. It first loads what an earlier run left (both
// loads must succeed) and goes on from there. After each completed save it writes "S <g>" or
// "A <g>" to standard output, unbuffered, so the test knows which generations were complete.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ShareFile.h"
#include "core/SharePasswords.h"
#include "platform/CredentialStore.h"
#include "reporting/ActionList.h"
#include "tests/InterruptedSaveContent.h"

namespace {

void Say(char what, long generation) {
  char line[32];
  int n = std::snprintf(line, sizeof line, "%c %ld\n", what, generation);
  if (::write(STDOUT_FILENO, line, static_cast<size_t>(n)) != n) _exit(4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const std::string sharePath = sharefile::PathIn(folder);
  platform::MemoryCredentialStore store;
  CSharePasswords passwords(store);
  passwords.Begin(folder);
  long shareGen = 0;
  if (!sharefile::Load(sharePath, [&](ShareRecord& rec) { shareGen = rec.reconnect; })) {
    std::fprintf(stderr, "save_loop: share.dat left behind does not load\n");
    return 3;
  }
  CActionList actions;
  if (actions.Load(folder) != 1) {
    std::fprintf(stderr, "save_loop: action.dat left behind does not load\n");
    return 3;
  }
  long actionGen = 0;
  if (actions.Count() > 0) {
    const ActionRecord* first = actions.Find(1);
    if (first == nullptr) return 3;
    std::sscanf(fixedtext::Get(first->description).c_str(), "gen %ld", &actionGen);
  }
  Say('R', 0);

  for (;;) {
    ++shareGen;
    const std::vector<ShareRecord> records = savetrial::Shares(shareGen);
    std::vector<CSharePasswords::Share> shares;
    for (const ShareRecord& rec : records) shares.push_back({&rec, rec});
    if (!passwords.Save(sharePath, shares, nullptr)) return 5;
    Say('S', shareGen);
    ++actionGen;
    for (int k = 1; k <= savetrial::ActionCount(actionGen); ++k) {
      ActionRecord rec = savetrial::Action(actionGen, k);
      if (!actions.Add(rec)) return 6;
    }
    if (!actions.Save()) return 7;
    Say('A', actionGen);
  }
}
