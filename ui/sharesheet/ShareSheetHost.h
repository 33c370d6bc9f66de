// What the pages of the share sheet ask of the sheet they sit in. The sheet implements it; the
// pages know only this, so the sheet's header (which holds the pages) and the pages' sources
// never include each other.
//
// Thread contract: the user-interface thread only.
#pragma once

class CShareList;

class IShareSheetHost {
 public:
  // Non-zero while the sheet defines a new share.
  virtual int GetAddMode() const = 0;
  // Enables OK when `changed` and the values are complete, disables it otherwise.
  virtual void UpdateOkButton(bool changed) = 0;
  virtual CShareList& List() const = 0;

 protected:
  ~IShareSheetHost() = default;
};
