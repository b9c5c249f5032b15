#include "ui/xpmenu.h"

#include <commctrl.h>

#include <set>

#include "ui/gdi.h"

namespace kx {

namespace {

constexpr int kItemHeight = 22;
constexpr int kSeparatorHeight = 7;
constexpr int kIconColumn = 24;
constexpr int kTextGap = 6;
constexpr COLORREF kMenuBack = RGB(255, 255, 255);
constexpr COLORREF kIconStrip = RGB(239, 239, 239);
constexpr COLORREF kHot = RGB(193, 210, 238);
constexpr COLORREF kHotBorder = RGB(49, 106, 197);

// The text without its "&" marks, for measuring.
std::string PlainText(const std::string& text) {
  // Drops a mark and keeps the character after it: "&Open" gives "Open", "A&&B" gives "A&B", and a
  // lone "&" at the very end stays. Going byte by byte works for GBK because a trail byte is 0x40
  // or higher and cannot equal "&".
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

struct XPMenu::Item {
  std::string text;
  HIMAGELIST images = nullptr;
  int image = -1;
  int width = 0;
  bool separator = false;
};

// Live items, so that item data of a menu not built here is never taken for ours.
static std::set<const void*>& LiveItems() {
  // Item is private to XPMenu and cannot be named in this free function, hence the void pointers;
  // only addresses are compared.
  static std::set<const void*> items;
  return items;
}

XPMenu::XPMenu() : menu_(CreatePopupMenu()) {}

XPMenu::~XPMenu() {
  // Must happen before items_ frees the Items, or Lookup would accept dead addresses.
  for (auto& item : items_) LiveItems().erase(item.get());
  // Sub-menus are destroyed with their own objects, so they are taken out first.
  if (menu_) {
    // Counts down because RemoveMenu shifts the later positions. DestroyMenu is recursive, so a
    // sub-menu left in place would be destroyed here and again by its own object.
    for (int i = GetMenuItemCount(menu_) - 1; i >= 0; --i) {
      if (GetSubMenu(menu_, i)) RemoveMenu(menu_, static_cast<UINT>(i), MF_BYPOSITION);
    }
    DestroyMenu(menu_);
  }
}

void XPMenu::Append(UINT flags, UINT_PTR idOrMenu, std::unique_ptr<Item> item) {
  if (!menu_) return;
  item->width = itemWidth_;
  const Item* raw = item.get();
  // With MF_OWNERDRAW the last argument is no text but the value that comes back as itemData. If
  // the call fails, the Item is freed on return and never enters the set.
  if (!AppendMenuA(menu_, flags | MF_OWNERDRAW, idOrMenu, reinterpret_cast<LPCSTR>(raw))) return;
  LiveItems().insert(raw);
  items_.push_back(std::move(item));
}

void XPMenu::AppendItem(UINT id, const std::string& text, HIMAGELIST images, int image) {
  auto item = std::make_unique<Item>();
  item->text = text;
  item->images = images;
  item->image = image;
  Append(MF_STRING, id, std::move(item));
  endsInSeparator_ = false;
}

void XPMenu::AppendSubMenu(const std::string& text, std::unique_ptr<XPMenu> sub) {
  if (!sub || !sub->menu_) return;
  auto item = std::make_unique<Item>();
  item->text = text;
  Append(MF_POPUP, reinterpret_cast<UINT_PTR>(sub->menu_), std::move(item));
  subMenus_.push_back(std::move(sub));
  endsInSeparator_ = false;
}

void XPMenu::AppendSeparator() {
  if (endsInSeparator_) return;
  auto item = std::make_unique<Item>();
  item->separator = true;
  Append(MF_SEPARATOR, 0, std::move(item));
  endsInSeparator_ = true;
}

int XPMenu::ItemCount() const { return menu_ ? GetMenuItemCount(menu_) : 0; }

namespace {

// A tool tip still up over the button that opens a menu would sit over the menu's first item.
BOOL CALLBACK PopToolTip(HWND window, LPARAM) {
  char name[32] = {};
  if (GetClassNameA(window, name, sizeof name) > 0 &&
      (lstrcmpiA(name, TOOLTIPS_CLASSA) == 0 || lstrcmpiA(name, "TOLVTOOLTIPCTRL") == 0)) {
    SendMessageA(window, TTM_POP, 0, 0);
    if (IsWindowVisible(window)) ShowWindow(window, SW_HIDE);
  }
  return TRUE;
}

}  // namespace

UINT XPMenu::Track(HWND owner, int x, int y, UINT flags) {
  if (!menu_) return 0;
  EnumThreadWindows(GetCurrentThreadId(), PopToolTip, 0);
  // A separator left at the end would close the menu on nothing.
  const int last = GetMenuItemCount(menu_) - 1;
  if (last >= 0 && (GetMenuState(menu_, static_cast<UINT>(last), MF_BYPOSITION) & MF_SEPARATOR)) {
    DeleteMenu(menu_, static_cast<UINT>(last), MF_BYPOSITION);
    endsInSeparator_ = last == 0;
  }
  // The menu closes on a click elsewhere only while its window is in the foreground.
  SetForegroundWindow(GetAncestor(owner, GA_ROOT));
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu_, flags | TPM_RETURNCMD, x, y, 0, owner, nullptr));
  PostMessageA(owner, WM_NULL, 0, 0);
  if (chosen) SendMessageA(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen;
}

XPMenu::Item* XPMenu::Lookup(ULONG_PTR data) {
  auto* item = reinterpret_cast<Item*>(data);
  return LiveItems().count(item) ? item : nullptr;
}

void XPMenu::Measure(MEASUREITEMSTRUCT* mi, const Item& item) {
  if (item.separator) {
    mi->itemWidth = static_cast<UINT>(item.width > 0 ? item.width : 60);
    mi->itemHeight = kSeparatorHeight;
    return;
  }
  int width = item.width;
  if (width <= 0) {
    ScreenDc dc;
    MenuFont font;
    SelectedObject keep(dc.get(), font.get());
    const std::string plain = PlainText(item.text);
    SIZE size = {};
    GetTextExtentPoint32A(dc.get(), plain.data(), static_cast<int>(plain.size()), &size);
    // A text 50 pixels wide gives 24 + 6 + 50 + 12 = 92; with a 15-pixel check mark, 77 is
    // reported.
    width = kIconColumn + kTextGap + size.cx + 2 * kTextGap;
  }
  // The system adds the width of a check mark on its own.
  mi->itemWidth =
      static_cast<UINT>(width > GetSystemMetrics(SM_CXMENUCHECK) ? width - GetSystemMetrics(SM_CXMENUCHECK) : width);
  mi->itemHeight = kItemHeight;
}

void XPMenu::Draw(const DRAWITEMSTRUCT* di, const Item& item) {
  HDC dc = di->hDC;
  RECT r = di->rcItem;
  RECT strip = {r.left, r.top, r.left + kIconColumn, r.bottom};
  FillSolid(dc, r, kMenuBack);
  FillSolid(dc, strip, kIconStrip);
  if (item.separator) {
    RECT line = {r.left + kIconColumn + kTextGap, (r.top + r.bottom) / 2, r.right - 2, (r.top + r.bottom) / 2 + 1};
    FillSolid(dc, line, RGB(197, 197, 197));
    return;
  }
  const bool disabled = (di->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  const bool hot = (di->itemState & ODS_SELECTED) && !disabled;
  if (hot) {
    RECT box = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FillSolid(dc, box, kHot);
    FrameSolid(dc, box, kHotBorder);
  }
  const int iconTop = r.top + (kItemHeight - 16) / 2;
  if (item.images && item.image >= 0) {
    HICON icon = disabled ? ImageList_GetIcon(item.images, item.image, ILD_TRANSPARENT) : nullptr;
    if (icon) {
      // Embossed in the system's grey: a blend keeps the colours on some systems.
      DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, r.left + 4, iconTop, 16, 16,
                 DST_ICON | DSS_DISABLED);
      DestroyIcon(icon);
    } else {
      ImageList_DrawEx(item.images, item.image, dc, r.left + 4, iconTop, 16, 16, CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
    }
  } else if (di->itemState & ODS_CHECKED) {
    DrawCheckMark(dc, r.left + 7, iconTop + 4, disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0));
  }
  MenuFont font;
  SelectedObject keep(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0));
  RECT text = {r.left + kIconColumn + kTextGap, r.top, r.right - kTextGap, r.bottom};
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_EXPANDTABS;
  if (di->itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
  DrawTextA(dc, item.text.data(), static_cast<int>(item.text.size()), &text, format);
}

LRESULT XPMenu::MenuChar(HMENU menu, char key) {
  const char wanted = (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : key;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    const Item* item = Lookup(info.dwItemData);
    // One foreign entry is enough to leave the whole menu to the default handling.
    if (!item) return 0;
    const size_t amp = item->text.find('&');
    if (amp == std::string::npos || amp + 1 >= item->text.size()) continue;
    const char c = item->text[amp + 1];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // The first match wins when two entries share a key; MNC_EXECUTE makes the system choose entry
    // i.
    if (upper == wanted) return MAKELRESULT(i, MNC_EXECUTE);
  }
  return 0;  // the default: ignore the key
}

bool XPMenu::HandleOwnerMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // Owner-drawn buttons and lists send the same message, so the control type is tested before
      // the item data is looked up.
      const Item* item = mi->CtlType == ODT_MENU ? Lookup(mi->itemData) : nullptr;
      if (!item) return false;
      Measure(mi, *item);
      *result = TRUE;
      return true;
    }
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      const Item* item = di->CtlType == ODT_MENU ? Lookup(di->itemData) : nullptr;
      if (!item) return false;
      Draw(di, *item);
      *result = TRUE;
      return true;
    }
    case WM_MENUCHAR: {
      const LRESULT r = MenuChar(reinterpret_cast<HMENU>(lParam), static_cast<char>(LOWORD(wParam)));
      if (r == 0) return false;
      *result = r;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kx
