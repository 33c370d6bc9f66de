// What the program refuses or cannot do (a damaged data file, a data folder it cannot write, a
// save that failed, no GVfs, the probe's fallback, a locked keyring), and a data file's text it
// can only read in part, said once per run where each kind of user finds it: on standard error, in
// the system journal (its own message id, apart from the drive events, so the log file keeps only
// event lines) and, in the tray program, through the sink the tray registers.
//
// Thread contract: every function may be called from any thread. The sink is called with the
// notices' lock held, so it must only queue its work and never say a notice itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The journal's MESSAGE_ID of every notice: `journalctl MESSAGE_ID=...` lists them all.
inline constexpr const char* kNoticeMessageId = "46546a351bb2468493076d440413213a";

enum class Notice {
  kShareFileRefused,    // share.dat damaged or unreadable: no shares this run
  kActionFileRefused,   // action.dat damaged or unreadable: no actions this run
  kDataFolderReadOnly,  // the data folder cannot be written
  kShareSaveFailed,     // share.dat could not be replaced
  kActionSaveFailed,    // action.dat could not be replaced
  kNoGvfs,              // GIO without GVfs: no network drives
  kNoGvfsFuse,          // no gvfsd-fuse: mounts have no path
  kNoGvfsDaemon,        // the GVfs daemon does not answer
  kProbeFallback,       // no ICMP socket: the host probe tries TCP port 445
  kNoKeyring,           // no Secret Service: passwords kept for the run only
  kKeyringLocked,       // passwords wait for the keyring to be unlocked
  kKeyringRefused,      // the keyring did not take a password
  // A data file's text that reads as neither UTF-8 nor code page 1252: said once per subject
  // (the file, record and field), not once per kind; the tray leaves it out (no refusal).
  kUnreadableText,
};

// The notice's name as the journal's ORBELIN_NOTICE field holds it ("share-file-refused", ...).
const char* NoticeName(Notice kind);

// Says text (one line, English) once per run for its kind (kUnreadableText: for its subject):
// "orbelin: <text>" on standard error, an entry in the system journal (syslog where no journal
// runs) with priority warning, and the registered sink. `subject` is what the text is about (a
// path, a reason), for a sink that words the notice in the user's language. True when it was said
// now, false when it had been before.
bool SayOnce(Notice kind, const std::string& text, const std::string& subject = std::string());

struct SaidNotice {
  Notice kind;
  std::string text;
  std::string subject;
};

// Receives every notice from now on, and at once those said before it was registered (in the
// order they were said). An empty sink unregisters; after that call returns, the old sink is
// never called again.
using NoticeSink = std::function<void(const SaidNotice& notice)>;
void SetNoticeSink(NoticeSink sink);

// The notices said so far in this run, in order.
std::vector<SaidNotice> SaidNotices();

// Tests only: forgets every notice said, so each test case starts a fresh run.
void ForgetNoticesForTests();

}  // namespace platform
