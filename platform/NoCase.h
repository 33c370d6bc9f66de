// Texts compared as SMB names compare: without regard to letter case. Host and share names,
// remote names ("\\host\share") and action placeholder names compare this way. GVfs names its
// mounts in lower case, umlauts included ("Büro Übergabe" is mounted as "büro übergabe"), so
// UTF-8 texts are folded as Unicode lower case, the way GLib folds them for GVfs; texts that
// are not UTF-8 are folded in ASCII only, which never splits a multi-byte character.
//
// Thread contract: stateless; any thread.
#pragma once

#include <string_view>

namespace nocase {

inline char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Equal(std::string_view a, std::string_view b);

}  // namespace nocase
