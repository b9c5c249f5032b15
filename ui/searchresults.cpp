/*
 * Shows search results in a virtual list view that holds no row data of its own. Append and Clear
 * change rows_ and then tell the control the new count; the control asks back through
 * LVN_GETDISPINFO for the text and icon of rows it draws. OnReflected answers those requests and
 * turns mouse notifications into calls of the owner's callbacks. A row's index in the control is
 * its index in rows_, so the two counts must move together.
 */
#include "ui/searchresults.h"

#include <commctrl.h>

#include <algorithm>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "ui/fileicons.h"

namespace kx {

namespace {

constexpr int kColumnWidth = 350;

}  // namespace

bool CSearchResultList::Create(HWND parent, UINT id) {
  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
  // LVS_SHAREIMAGELISTS keeps the control from destroying the shared icon list set below when its
  // window goes away.
  HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                              WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER |
                                  LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS,
                              0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), module, nullptr);
  if (!list || !Attach(list)) return false;
  const std::string title = LoadKxString(kIdsSearchResults);
  LVCOLUMNA column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = const_cast<char*>(title.c_str());
  column.cx = kColumnWidth;
  SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  ListView_SetTextColor(list, RGB(48, 80, 208));
  ListView_SetImageList(list, SharedFileIcons(false), LVSIL_SMALL);
  return true;
}

void CSearchResultList::Clear() {
  rows_.clear();
  ListView_SetItemCountEx(hwnd(), 0, 0);
}

// The rows keep their selection and scroll position as the list grows.
void CSearchResultList::Append(std::vector<SearchEntry>& rows) {
  // The entries are moved, so the caller's vector keeps its length but its elements are spent.
  for (SearchEntry& r : rows) rows_.push_back(std::move(r));
  ListView_SetItemCountEx(hwnd(), static_cast<int>(rows_.size()), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

std::vector<int> CSearchResultList::SelectedRows() const {
  std::vector<int> rows;
  // The search starts after the given index, so -1 includes row 0 and the result is ascending.
  for (int i = ListView_GetNextItem(hwnd(), -1, LVNI_SELECTED); i >= 0 && i < RowCount();
       i = ListView_GetNextItem(hwnd(), i, LVNI_SELECTED)) {
    rows.push_back(i);
  }
  return rows;
}

bool CSearchResultList::OnReflected(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  if (msg != WM_NOTIFY) return false;
  const auto* header = reinterpret_cast<NMHDR*>(lParam);
  switch (header->code) {
    case LVN_GETDISPINFOA: {
      auto* info = reinterpret_cast<NMLVDISPINFOA*>(lParam);
      const int index = info->item.iItem;
      if (index < 0 || index >= RowCount()) return true;
      const SearchEntry& row = rows_[static_cast<size_t>(index)];
      if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
        // One byte is kept for the terminator: with cchTextMax 260, a 300-byte name gives 259
        // bytes and the NUL.
        const size_t n = std::min(row.name.size(), static_cast<size_t>(info->item.cchTextMax - 1));
        std::copy_n(row.name.data(), n, info->item.pszText);
        info->item.pszText[n] = '\0';
      }
      if (info->item.mask & LVIF_IMAGE) info->item.iImage = FileIconIndex(row.name, row.directory);
      *result = 0;
      return true;
    }
    case NM_CLICK: {
      const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
      // A click beside the rows reports item -1 and is not passed on.
      if (nm->iItem >= 0 && clicked) clicked(nm->iItem);
      return true;
    }
    case NM_DBLCLK: {
      const std::vector<int> selected = SelectedRows();
      if (!selected.empty() && doubleClicked) doubleClicked(selected.front());
      return true;
    }
    case NM_RCLICK:
      if (rightClicked) rightClicked();
      *result = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace kx
