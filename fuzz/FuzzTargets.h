// The readers of outside input, each driven by one arbitrary byte string: the share file and the
// action file (whole files of any size), a record's text fields, the command expansion with any
// template and environment, and the settings files. Each body checks what must hold for any
// input, not only that nothing crashes; a broken rule goes to the failure handler.
//
// The libFuzzer mains in this folder call one body each; the unit build replays the corpus
// through the same bodies, so every input once found stays a regression case.
//
// Thread contract: one body at a time per process (they share a scratch folder and change the
// environment).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzztarget {

// Called with a description of the rule an input broke. The default prints it and aborts, which
// is what libFuzzer needs to keep the input.
using FailureHandler = void (*)(const char* what);
void SetFailureHandler(FailureHandler handler);

int ShareFile(const uint8_t* data, size_t size);
int ActionFile(const uint8_t* data, size_t size);
int TextField(const uint8_t* data, size_t size);
int ExpandCommand(const uint8_t* data, size_t size);
int SettingsFile(const uint8_t* data, size_t size);

}  // namespace fuzztarget
