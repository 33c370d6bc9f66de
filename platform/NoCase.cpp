#include "platform/NoCase.h"

#include <glib.h>

#include <cstring>

#include "platform/FixedText.h"

namespace nocase {

bool Equal(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    size_t i = 0;
    while (i < a.size() && Lower(a[i]) == Lower(b[i])) ++i;
    if (i == a.size()) return true;
  }
  if (!fixedtext::IsUtf8(a) || !fixedtext::IsUtf8(b)) return false;
  // Equal apart from the letter case of characters beyond ASCII (or of different lengths, as
  // some lower-case forms are): as GLib folds them.
  gchar* x = g_utf8_strdown(a.data(), static_cast<gssize>(a.size()));
  gchar* y = g_utf8_strdown(b.data(), static_cast<gssize>(b.size()));
  const bool same = std::strcmp(x, y) == 0;
  g_free(x);
  g_free(y);
  return same;
}

}  // namespace nocase
