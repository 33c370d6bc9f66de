// The two controls that CShareList fills, reduced to the calls it makes, so that the share list
// stays free of any widget library: the status dialog's list view and the share sheet's drive
// combo box implement these over their real widgets, tests over plain vectors.
#pragma once

#include <string>

// The status list: column 0 holds the lamp (the row's image), columns 1 to 4 the drive, the
// target, the change count and the free space; each row carries its share's identifier as data.
class IShareListView {
 public:
  virtual ~IShareListView() = default;
  virtual void DeleteAllItems() = 0;
  // A hint of how many rows follow.
  virtual void SetItemCount(int count) = 0;
  // Inserts a row at `row` (0-based) with `text` in column 0 and lamp `image` (a DriveStatus).
  // Returns the row it was given, or -1 when it could not be inserted.
  virtual int InsertItem(int row, const std::string& text, int image) = 0;
  virtual void SetItemData(int row, int data) = 0;
  virtual void SetItemText(int row, int column, const std::string& text) = 0;
  virtual void SetItemImage(int row, int image) = 0;
  // Shows whether a manual operation on the row's share is queued or running.
  virtual void SetItemBusy(int row, bool busy) {
    (void)row;
    (void)busy;
  }
  // The first row whose data equals `data`, or -1.
  virtual int FindRowByData(int data) = 0;
};

// An unsorted combo box: entries keep the order in which they are added.
class IDriveCombo {
 public:
  virtual ~IDriveCombo() = default;
  virtual void ResetContent() = 0;
  // Returns the new entry's number (0-based), or -1 when it could not be added.
  virtual int AddString(const std::string& text) = 0;
  virtual void SetItemData(int entry, int data) = 0;
};
