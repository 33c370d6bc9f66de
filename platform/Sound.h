// Event sounds: a wave file played in the background through the desktop's sound server.
//
// Thread contract: any thread may call; one sound-server connection for the process, opened on
// first use and guarded by a mutex. A call returns as soon as playback has been handed to the
// server; it never waits for the sound's length.
#pragma once

#include <string>

namespace platform {

// True when playback started. False, at once and silently, for an empty path, a file that cannot
// be played, or no sound server; a later call tries to reach the server again.
bool PlaySoundAsync(const std::string& waveFile);

}  // namespace platform
