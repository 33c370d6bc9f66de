// One stored share as the session bus's ListShares and the "share list" command show it: the
// fields the README lists for ListShares, never a password. Shared so that a share reads the same
// whether the command asked the running program or read the files itself.
//
// Thread contract: any thread that may read `actions`.
#pragma once

#include <QVariantMap>

#include "core/ShareFile.h"
#include "reporting/ActionList.h"

QVariantMap ShareRow(const ShareRecord& rec, CActionList& actions);
