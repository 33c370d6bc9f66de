// The two controls that CActionList fills, reduced to the calls it makes, so that the action list
// stays free of any widget library: the Actions page's list view and the share sheet's action
// combo boxes implement these over their real widgets, tests over plain vectors.
#pragma once

#include <string>

// A two-column list view: column 0 the description, column 1 the command line.
class IActionListView {
 public:
  virtual ~IActionListView() = default;
  virtual void DeleteAllItems() = 0;
  // A hint of how many rows follow; the rows actually inserted may be fewer.
  virtual void SetItemCount(int count) = 0;
  // Inserts a row at `row` (0-based) with `text` in column 0 and `data` as its item data.
  // Returns the row it was given, or -1 when it could not be inserted.
  virtual int InsertItem(int row, const std::string& text, int data) = 0;
  virtual void SetItemText(int row, int column, const std::string& text) = 0;
};

// An unsorted combo box: entries keep the order in which they are added.
class IActionCombo {
 public:
  virtual ~IActionCombo() = default;
  // Returns the new entry's number (0-based), or -1 when it could not be added.
  virtual int AddString(const std::string& text) = 0;
  virtual void SetItemData(int entry, int data) = 0;
};
