// The search's result list (control 1039): one column of names, owner data, so that 100,000
// results make no 100,000 list items. Each row carries what the walk gave for it (the node
// record through which the container reaches the item).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "model/disksearch.h"
#include "ui/window.h"

namespace kx {

class CSearchResultList : public Window {
 public:
  // A hidden report-style list with no visible header, as a child of `parent`.
  bool Create(HWND parent, UINT id);

  void Clear();
  void Append(std::vector<SearchEntry>& rows);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const SearchEntry& Row(int index) const { return rows_[static_cast<size_t>(index)]; }
  std::vector<int> SelectedRows() const;

  // The row under a click on its label, a double-click's first selected row, a right-click.
  std::function<void(int row)> clicked;
  std::function<void(int row)> doubleClicked;
  std::function<void()> rightClicked;

 protected:
  bool OnReflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  std::vector<SearchEntry> rows_;
};

}  // namespace kx
