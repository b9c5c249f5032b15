// The list with a sorting header: a click on a column sorts by it, a second click reverses the
// order, and the header (CSortHeaderCtrl) draws an arrow on the sorted column.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <functional>
#include <string>

#include "ui/window.h"

namespace kx {

class CSortHeaderCtrl : public Window {
 public:
  // -1: no column is sorted.
  void SetSortArrow(int column, bool ascending);
  int sortColumn() const { return column_; }
  bool ascending() const { return ascending_; }

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  int column_ = -1;
  bool ascending_ = true;
};

class SortListCtrl : public Window {
 public:
  // Takes over a report-style list view of a dialog or window of this layer.
  bool Attach(HWND list);
  int AddColumn(const std::string& text, int width, int format = LVCFMT_LEFT);
  // Inserts a row at the end with its texts (GBK) and data; returns its index or -1.
  int AddRow(const std::initializer_list<std::string>& texts, LPARAM data);
  std::string ItemText(int row, int column) const;
  LPARAM ItemData(int row) const;
  int RowCount() const;

  void SortBy(int column, bool ascending);
  int sortColumn() const { return header_.sortColumn(); }
  bool sortAscending() const { return header_.ascending(); }

  // Orders two rows by their data; by default the column's texts are compared, ignoring case.
  std::function<int(LPARAM a, LPARAM b, int column)> compare;
  // An owner-data list's owner orders its rows itself (the control holds none to sort).
  std::function<void(int column, bool ascending)> sortRows;

 protected:
  bool OnReflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  static int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM self);

  CSortHeaderCtrl header_;
  int sortingColumn_ = -1;
  bool sortingAscending_ = true;
};

}  // namespace kx
