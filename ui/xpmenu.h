// The owner-drawn pop-up menu (CXPMenu): text, an optional icon from an image list, a fixed or
// measured item width, and check marks drawn in the icon column.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

namespace kx {

class XPMenu {
 public:
  XPMenu();
  ~XPMenu();
  XPMenu(const XPMenu&) = delete;
  XPMenu& operator=(const XPMenu&) = delete;

  HMENU handle() const { return menu_; }
  // 0 measures each item from its text.
  void SetItemWidth(int pixels) { itemWidth_ = pixels; }
  // `text` is GBK; "&" marks the access key. The image list is not owned.
  void AppendItem(UINT id, const std::string& text, HIMAGELIST images = nullptr, int image = -1);
  // The sub-menu is owned by this menu from now on.
  void AppendSubMenu(const std::string& text, std::unique_ptr<XPMenu> sub);
  // Skipped when the menu is empty or already ends in a separator.
  void AppendSeparator();
  int ItemCount() const;

  // Opens the menu with the owner's enabling applied; returns the command chosen (0 for none).
  UINT Track(HWND owner, int x, int y, UINT flags = TPM_LEFTALIGN | TPM_TOPALIGN);

  // The menu-measure, menu-draw and menu-character messages of an owner window.
  static bool HandleOwnerMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  struct Item;
  void Append(UINT flags, UINT_PTR idOrMenu, std::unique_ptr<Item> item);
  static Item* Lookup(ULONG_PTR data);
  static void Measure(MEASUREITEMSTRUCT* mi, const Item& item);
  static void Draw(const DRAWITEMSTRUCT* di, const Item& item);
  static LRESULT MenuChar(HMENU menu, char key);

  HMENU menu_ = nullptr;
  int itemWidth_ = 0;
  bool endsInSeparator_ = true;  // an empty menu takes no separator
  std::vector<std::unique_ptr<Item>> items_;
  std::vector<std::unique_ptr<XPMenu>> subMenus_;
};

}  // namespace kx
