// The share editing procedure that the status dialog's Add / Edit button runs: the share sheet
// for a new share (shareId 0) or for an existing one, storing and saving an accepted edit and
// rebinding the drive when its target changed.
//
// Thread contract: the user-interface thread only; the save and the rebind's disconnect and
// connect run off it (the share file is written once the share list's worker gets to it).
#pragma once

class QWidget;
class CShareList;

// True when the procedure ran to its end (the sheet was accepted or cancelled); false when it
// stopped early because the share was not found (after telling the user so) or when no sheet
// can be shown.
bool EditShare(QWidget* parent, CShareList& list, int shareId);
