#include "ui/EditPreferences.h"

// Until the preferences sheet exists nothing is shown and nothing changes.
bool EditPreferences(QWidget* /*parent*/, CSettings& /*settings*/, CShareList& /*list*/) {
  return false;
}
