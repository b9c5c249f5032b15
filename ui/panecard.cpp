// The information card of the tree's folder nodes (CSmartToolTip): shown once the pointer has
// rested on one folder node for 1500 ms, watched by a 50 ms timer that runs while the pointer
// is on a folder node or the card is shown.
#include <ctime>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "ui/framecommands.h"
#include "ui/panecontainer.h"
#include "ui/textfill.h"

namespace kx {

namespace {

constexpr UINT kCardCommands[] = {kCmdDownload, kCmdPlayOnline, kCmdSetShare, kCmdMail};

}  // namespace

LRESULT CALLBACK CDiskPaneViewContainer::TreeHover(HWND tree, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                   DWORD_PTR self) {
  if (msg == WM_MOUSEMOVE) {
    auto* box = reinterpret_cast<CDiskPaneViewContainer*>(self);
    TVHITTESTINFO hit = {};
    hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    HTREEITEM node = TreeView_HitTest(tree, &hit);
    box->HoverAt((hit.flags & TVHT_ONITEM) ? node : nullptr, GetTickCount());
  }
  return DefSubclassProc(tree, msg, wParam, lParam);
}

// Only a folder of the disk has a card.
void CDiskPaneViewContainer::HoverAt(HTREEITEM node, uint32_t now) {
  const DiskItem* item = ItemOf(node);
  if (!item || !item->IsDirectory() || !item->parent) node = nullptr;
  if (node != hoverNode_) {
    hoverNode_ = node;
    hoverSince_ = now;
  }
  if (hoverNode_ || card_.shown()) SetTimer(hwnd(), kHoverTimer, 50, nullptr);
}

void CDiskPaneViewContainer::HoverTick(HTREEITEM under, bool overCard, uint32_t now) {
  if (card_.shown()) {
    if (overCard || (under && under == cardNode_)) return;
    HideCard();
  }
  if (under != hoverNode_) HoverAt(under, now);
  if (!hoverNode_) {
    KillTimer(hwnd(), kHoverTimer);
    return;
  }
  if (now - hoverSince_ >= kHoverMs) ShowCard(hoverNode_);
}

// The folder's name and date; the commands that are the module's have their buttons enabled.
void CDiskPaneViewContainer::ShowCard(HTREEITEM node) {
  const DiskItem* item = ItemOf(node);
  if (!item) return;
  const std::time_t when = static_cast<std::time_t>(item->modifyTime ? item->modifyTime : item->createTime);
  std::tm local = {};
  localtime_s(&local, &when);
  const std::string date = FillFields(LoadKxString(kIdsCardDate), {std::to_string(local.tm_year + 1900),
                                                                   std::to_string(local.tm_mon + 1),
                                                                   std::to_string(local.tm_mday)});
  std::vector<CSmartToolTip::Button> buttons;
  for (UINT id : kCardCommands) buttons.push_back({id, true});
  RECT r = {};
  TreeView_GetItemRect(tree_, node, &r, TRUE);
  POINT at = {r.left, r.bottom + 2};
  ClientToScreen(tree_, &at);
  cardNode_ = node;
  card_.Show(GetAncestor(hwnd(), GA_ROOT), at, item->name, date, buttons);
}

void CDiskPaneViewContainer::HideCard() {
  card_.Hide();
  cardNode_ = nullptr;
}

// A node going: neither the hover nor the card may keep it.
void CDiskPaneViewContainer::ForgetHover(HTREEITEM node) {
  if (node == hoverNode_) hoverNode_ = nullptr;
  if (node == cardNode_) HideCard();
}

}  // namespace kx
