#include "ui/sortlist.h"

#include <vector>

#include "ui/gdi.h"

namespace kx {

namespace {

constexpr int kArrowHalf = 4;

}  // namespace

// May be called before the header is attached; the values are then just stored for the first
// painting. The whole header is invalidated, so the arrow on the previously sorted column
// disappears as well.
void CSortHeaderCtrl::SetSortArrow(int column, bool ascending) {
  column_ = column;
  ascending_ = ascending;
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

// Drawn over the header's own painting, which does not know sort arrows in every version.
LRESULT CSortHeaderCtrl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT || column_ < 0) return Window::OnMessage(msg, wParam, lParam);
  const LRESULT r = Default(msg, wParam, lParam);
  RECT item = {};
  // Fails when the header has no such column, and then no arrow is drawn.
  if (!SendMessageA(hwnd(), HDM_GETITEMRECT, column_, reinterpret_cast<LPARAM>(&item))) return r;
  // A column narrower than 16 pixels has no room for the arrow.
  if (item.right - item.left < 4 * kArrowHalf) return r;
  HDC dc = GetDC(hwnd());
  // The arrow's centre lies 12 pixels left of the column's right edge: with the edge at 100 it is
  // 88, and the widest row covers 85 to 91.
  const int cx = item.right - 3 * kArrowHalf;
  const int cy = (item.top + item.bottom) / 2;
  const COLORREF ink = GetSysColor(COLOR_BTNSHADOW);
  for (int i = 0; i < kArrowHalf; ++i) {
    // Ascending: point up (narrow at the top); descending: point down.
    const int y = ascending_ ? cy - kArrowHalf / 2 + i : cy + kArrowHalf / 2 - i;
    // The rows are 1, 3, 5 and 7 pixels wide. Ascending, they run down from cy - 2 to cy + 1;
    // descending, they run up from cy + 2 to cy - 1.
    FillSolid(dc, RECT{cx - i, y, cx + i + 1, y + 1}, ink);
  }
  ReleaseDC(hwnd(), dc);
  return r;
}

bool SortListCtrl::Attach(HWND list) {
  if (!Window::Attach(list)) return false;
  // The present styles are read and kept, because the macro replaces the full set.
  ListView_SetExtendedListViewStyle(list, ListView_GetExtendedListViewStyle(list) | LVS_EX_FULLROWSELECT);
  HWND header = ListView_GetHeader(list);
  return header && header_.Attach(header);
}

int SortListCtrl::AddColumn(const std::string& text, int width, int format) {
  HWND header = ListView_GetHeader(hwnd());
  // The current column count is the index after the last one, so new columns are appended.
  const int index = header ? Header_GetItemCount(header) : 0;
  LVCOLUMNA column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.fmt = format;
  column.cx = width;
  column.pszText = const_cast<char*>(text.c_str());
  return static_cast<int>(SendMessageA(hwnd(), LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column)));
}

int SortListCtrl::AddRow(const std::initializer_list<std::string>& texts, LPARAM data) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = RowCount();
  item.lParam = data;
  auto text = texts.begin();
  item.pszText = const_cast<char*>(text != texts.end() ? text->c_str() : "");
  const int row = static_cast<int>(SendMessageA(hwnd(), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return -1;
  // Column 0 is the item itself, whose text was set by the insertion; the others are subitems and
  // need a message each. They use the row returned by the insertion, since a list view with a
  // sorting style may place the item elsewhere than asked.
  int column = 1;
  for (++text; text != texts.end(); ++text, ++column) {
    LVITEMA sub = {};
    sub.iSubItem = column;
    sub.pszText = const_cast<char*>(text->c_str());
    SendMessageA(hwnd(), LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&sub));
  }
  return row;
}

// Returns at most 1023 bytes; longer texts are cut. The default sort order compares these same
// strings.
std::string SortListCtrl::ItemText(int row, int column) const {
  std::vector<char> buf(1024, '\0');
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = buf.data();
  item.cchTextMax = static_cast<int>(buf.size());
  SendMessageA(hwnd(), LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  return std::string(buf.data());
}

// The structure starts zeroed, so a row that does not exist gives 0.
LPARAM SortListCtrl::ItemData(int row) const {
  LVITEMA item = {};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  SendMessageA(hwnd(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  return item.lParam;
}

int SortListCtrl::RowCount() const { return hwnd() ? ListView_GetItemCount(hwnd()) : 0; }

int CALLBACK SortListCtrl::CompareRows(LPARAM a, LPARAM b, LPARAM self) {
  // LVM_SORTITEMSEX hands over row indices; the custom order works on the rows' data.
  auto* list = reinterpret_cast<SortListCtrl*>(self);
  const int ia = static_cast<int>(a);
  const int ib = static_cast<int>(b);
  int order;
  if (list->compare) {
    order = list->compare(list->ItemData(ia), list->ItemData(ib), list->sortingColumn_);
  } else {
    const std::string ta = list->ItemText(ia, list->sortingColumn_);
    const std::string tb = list->ItemText(ib, list->sortingColumn_);
    // CompareStringA returns 1, 2 or 3 for less, equal or greater; subtracting CSTR_EQUAL, which
    // is 2, gives the -1, 0 or 1 a comparison has to return.
    order = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, ta.data(), static_cast<int>(ta.size()), tb.data(),
                           static_cast<int>(tb.size())) -
            CSTR_EQUAL;
  }
  // Reversing the sign here means that a custom compare function always describes ascending order
  // and need not know the direction.
  return list->sortingAscending_ ? order : -order;
}

void SortListCtrl::SortBy(int column, bool ascending) {
  sortingColumn_ = column;
  sortingAscending_ = ascending;
  if (sortRows) {
    sortRows(column, ascending);
  } else {
    SendMessageA(hwnd(), LVM_SORTITEMSEX, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(CompareRows));
  }
  header_.SetSortArrow(column, ascending);
}

bool SortListCtrl::OnReflected(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  if (msg != WM_NOTIFY) return false;
  const auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
  if (nm->hdr.code != LVN_COLUMNCLICK) return false;
  // A click on another column starts ascending. Clicking column 2 three times in a row, when
  // another was sorted before, gives ascending, descending, ascending.
  const bool ascending = nm->iSubItem == sortColumn() ? !sortAscending() : true;
  SortBy(nm->iSubItem, ascending);
  *result = 0;
  return true;
}

}  // namespace kx
