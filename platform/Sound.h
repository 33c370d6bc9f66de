// Event sounds: a wave file played in the background through the desktop's sound server.
//
// Thread contract: any thread may call. One worker thread holds the process's one connection to
// the sound server (opened on first use) and hands it the sounds one at a time; a caller waits at
// most 200 ms for its answer, so a sound server that has stopped answering never holds up the
// caller, and a call never waits for the sound's length.
#pragma once

#include <string>

namespace platform {

// True when playback started. False, silently, for an empty path, a file that cannot be played,
// no sound server, or a server that does not answer in time; a later call tries again.
bool PlaySoundAsync(const std::string& waveFile);

}  // namespace platform
