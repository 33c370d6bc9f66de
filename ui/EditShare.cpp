#include "ui/EditShare.h"

// Until the share sheet exists nothing can be edited: report that the procedure did not run, so
// the status dialog keeps its state and nothing pretends an edit happened.
bool EditShare(QWidget* /*parent*/, CShareList& /*list*/, int /*shareId*/) {
  return false;
}
