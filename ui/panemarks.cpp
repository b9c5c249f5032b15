// The container's task marks: entries still to be made shown as nodes, the marks drawn over the
// icons of the tree and the list, and the animations on the window's timers 3 and 4.
#include <algorithm>
#include <unordered_map>

#include "ui/fileicons.h"
#include "ui/framecommands.h"
#include "ui/markdraw.h"
#include "ui/panecontainer.h"
#include "util/text.h"

namespace kx {

namespace {

CDiskPaneViewContainer::NodeRecord* RecordOf(HWND tree, HTREEITEM node) {
  TVITEMA item = {};
  item.mask = TVIF_PARAM;
  item.hItem = node;
  if (!node || !TreeView_GetItem(tree, &item)) return nullptr;
  return reinterpret_cast<CDiskPaneViewContainer::NodeRecord*>(item.lParam);
}

std::string PendingKey(const DiskItem* base, const std::vector<std::string>& names, bool directory) {
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(base)) + (directory ? "|d" : "|f");
  for (const std::string& n : names) key += "\\" + FoldCase(n);
  return key;
}

}  // namespace

void CDiskPaneViewContainer::Timers::SetTimer(uintptr_t id, uint32_t ms) {
  if (owner_->hwnd()) ::SetTimer(owner_->hwnd(), id, ms, nullptr);
}

void CDiskPaneViewContainer::Timers::KillTimer(uintptr_t id) {
  if (owner_->hwnd()) ::KillTimer(owner_->hwnd(), id);
}

// Changes of a batch are drawn once, when the engines are done queueing.
void CDiskPaneViewContainer::MarksChanged() {
  if (!tree_ || marksPosted_) return;
  marksPosted_ = PostMessageA(hwnd(), kMsgMarksChanged, 0, 0) != FALSE;
}

// The list shows the marks of the folder's rows as they are now.
void CDiskPaneViewContainer::DrawMarksNow() {
  marksPosted_ = false;
  if (!tree_) return;
  // A file an upload replaces may be leaving: it is not drawn again before the engine's own sync.
  if (!SyncNodes()) {
    InvalidateRect(tree_, nullptr, FALSE);
    InvalidateRect(list_.hwnd(), nullptr, FALSE);
  }
}

NodeMark CDiskPaneViewContainer::MarkOfNode(HTREEITEM node) const {
  const NodeRecord* r = RecordOf(tree_, node);
  if (!r) return NodeMark();
  // The waiting entry of a folder being listed turns.
  if (!r->item && !r->pending && refreshAnimating_ && Listing(TreeView_GetParent(tree_, node))) {
    return NodeMark{kMarkRefreshing, refreshFrame_, nullptr};
  }
  if (r->item) return marks_.MarkOf(r->item, data_->OwnRoot());
  if (!r->pending) return NodeMark();
  PendingNode entry;
  entry.names.assign(1, r->pendingName);
  entry.task = r->pendingTask;
  entry.entry = r->pendingEntry;
  return marks_.MarkOf(entry);
}

NodeMark CDiskPaneViewContainer::MarkOfRow(int row) const {
  const auto* item = reinterpret_cast<const DiskItem*>(list_.ItemData(row));
  return item ? marks_.MarkOf(item, data_->OwnRoot()) : NodeMark();
}

HTREEITEM CDiskPaneViewContainer::PendingNodeOf(const DiskItem* base, const std::vector<std::string>& names) const {
  HTREEITEM at = base ? NodeOf(base) : nullptr;
  for (size_t i = 0; at && i < names.size(); ++i) {
    HTREEITEM found = nullptr;
    for (HTREEITEM c = TreeView_GetChild(tree_, at); c && !found; c = TreeView_GetNextSibling(tree_, c)) {
      const NodeRecord* r = RecordOf(tree_, c);
      if (r && r->pending && CompareNoCase(r->pendingName, names[i]) == 0) found = c;
    }
    at = found;
  }
  return names.empty() ? nullptr : at;
}

// Each entry's node under the deepest folder that exists, folders before files; a node no task
// waits for any more goes with what is under it (a folder made meanwhile has its own node now).
bool CDiskPaneViewContainer::SyncPending() {
  const std::vector<PendingNode> wanted = marks_.Pending(*data_);
  std::unordered_map<std::string, const PendingNode*> byKey;
  for (const PendingNode& p : wanted) byKey.emplace(PendingKey(p.base, p.names, p.directory), &p);
  bool changed = false;
  std::unordered_map<std::string, HTREEITEM> shown;
  std::vector<HTREEITEM> stale;
  for (const auto& r : records_) {
    if (!r->pending) continue;
    std::vector<std::string> names{r->pendingName};
    HTREEITEM up = TreeView_GetParent(tree_, r->node);
    const NodeRecord* above = RecordOf(tree_, up);
    while (above && above->pending) {
      names.insert(names.begin(), above->pendingName);
      up = TreeView_GetParent(tree_, up);
      above = RecordOf(tree_, up);
    }
    const std::string key = PendingKey(above ? above->item : nullptr, names, r->directory);
    auto match = byKey.find(key);
    if (match != byKey.end() && !shown.count(key)) {
      r->pendingTask = match->second->task;
      r->pendingEntry = match->second->entry;
      shown.emplace(key, r->node);
    } else {
      stale.push_back(r->node);
    }
  }
  for (HTREEITEM node : stale) {
    const bool live = std::any_of(records_.begin(), records_.end(), [node](const auto& r) { return r->node == node; });
    if (!live) continue;  // went with a stale folder above it
    ForgetRecords(node);
    TreeView_DeleteItem(tree_, node);
    changed = true;
  }
  std::unordered_map<const DiskItem*, HTREEITEM> bases;
  for (const PendingNode& p : wanted) {
    const std::string key = PendingKey(p.base, p.names, p.directory);
    if (shown.count(key)) continue;
    auto base = bases.find(p.base);
    if (base == bases.end()) base = bases.emplace(p.base, NodeOf(p.base)).first;
    HTREEITEM parent = base->second;
    if (p.names.size() > 1) {
      auto above = shown.find(PendingKey(p.base, {p.names.begin(), p.names.end() - 1}, true));
      parent = above == shown.end() ? nullptr : above->second;
    }
    HTREEITEM node = parent ? InsertPending(parent, p) : nullptr;
    if (!node) continue;
    shown.emplace(key, node);
    changed = true;
    // The deepest folder that exists opens, and so do the entries on the way, so that the
    // file waiting at the end shows.
    if (base->second) TreeView_Expand(tree_, base->second, TVE_EXPAND);
    if (parent != base->second) TreeView_Expand(tree_, parent, TVE_EXPAND);
  }
  return changed;
}

HTREEITEM CDiskPaneViewContainer::InsertPending(HTREEITEM parent, const PendingNode& entry) {
  auto record = std::make_unique<NodeRecord>();
  record->pending = true;
  record->pendingName = entry.name();
  record->pendingTask = entry.task;
  record->pendingEntry = entry.entry;
  record->directory = entry.directory;
  record->image = record->selectedImage = FileIconIndex(entry.name(), entry.directory);
  HTREEITEM after = entry.directory ? TVI_FIRST : TVI_LAST;
  if (entry.directory) {
    for (HTREEITEM c = TreeView_GetChild(tree_, parent); c; c = TreeView_GetNextSibling(tree_, c)) {
      const NodeRecord* r = RecordOf(tree_, c);
      if (r && r->directory && (r->item || r->pending)) after = c;
    }
  }
  TVINSERTSTRUCTA insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<char*>(record->pendingName.c_str());
  insert.item.iImage = record->image;
  insert.item.iSelectedImage = record->selectedImage;
  insert.item.lParam = reinterpret_cast<LPARAM>(record.get());
  record->node = TreeView_InsertItem(tree_, &insert);
  if (!record->node) return nullptr;
  HTREEITEM node = record->node;
  records_.push_back(std::move(record));
  return node;
}

// Only the animated node is drawn again at each frame: its tree node and its list row.
void CDiskPaneViewContainer::RedrawAnimated(bool upload) {
  const DiskTask* task = marks_.animated(upload);
  if (!task) return;
  const DiskItem* item = marks_.ItemOf(task);
  HTREEITEM node = item ? NodeOf(item) : nullptr;
  if (!item) {
    for (const auto& r : records_) {
      if (r->pending && r->pendingEntry && r->pendingTask == task) node = r->node;
    }
  }
  RECT area = {};
  if (node && TreeView_GetItemRect(tree_, node, &area, FALSE)) InvalidateRect(tree_, &area, FALSE);
  if (!item) return;
  HWND list = list_.hwnd();
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    if (reinterpret_cast<const DiskItem*>(list_.ItemData(i)) == item) ListView_RedrawItems(list, i, i);
  }
}

void CDiskPaneViewContainer::StartRefreshAnimation() {
  if (refreshAnimating_) return;
  refreshAnimating_ = true;
  refreshFrame_ = 0;
  SetTimer(hwnd(), kRefreshTimer, kAnimationMs, nullptr);
}

// The node of a folder being listed.
bool CDiskPaneViewContainer::Listing(HTREEITEM node) const {
  const NodeRecord* r = RecordOf(tree_, node);
  return r && r->item && r->state != 0;
}

// A tick that comes while the last one still draws is dropped; the timer goes once no folder
// is being listed.
void CDiskPaneViewContainer::RefreshTick() {
  if (inRefreshTick_) return;
  inRefreshTick_ = true;
  bool any = false;
  for (const auto& r : records_) {
    if (r->item || r->pending || !Listing(TreeView_GetParent(tree_, r->node))) continue;
    any = true;
    RECT area = {};
    if (TreeView_GetItemRect(tree_, r->node, &area, FALSE)) InvalidateRect(tree_, &area, FALSE);
  }
  if (any) {
    refreshFrame_ = (refreshFrame_ + 1) % kAnimationFrames;
  } else {
    KillTimer(hwnd(), kRefreshTimer);
    refreshAnimating_ = false;
    refreshFrame_ = 0;
  }
  inRefreshTick_ = false;
}

// Post-paint of each marked node or row: the mark over the icon the control drew.
bool CDiskPaneViewContainer::DrawMarks(NMCUSTOMDRAW* draw, bool tree, LRESULT* result) {
  switch (draw->dwDrawStage) {
    case CDDS_PREPAINT:
      *result = CDRF_NOTIFYITEMDRAW;
      return true;
    case CDDS_ITEMPREPAINT: {
      const NodeMark mark = tree ? MarkOfNode(reinterpret_cast<HTREEITEM>(draw->dwItemSpec))
                                 : MarkOfRow(static_cast<int>(draw->dwItemSpec));
      *result = mark.code == kMarkNormal ? CDRF_DODEFAULT : CDRF_NOTIFYPOSTPAINT;
      return true;
    }
    case CDDS_ITEMPOSTPAINT: {
      RECT icon = {};
      int size = 16;
      if (tree) {
        HTREEITEM node = reinterpret_cast<HTREEITEM>(draw->dwItemSpec);
        RECT text = {};
        if (!TreeView_GetItemRect(tree_, node, &text, TRUE)) break;
        int cx = 16, cy = 16;
        ImageList_GetIconSize(TreeView_GetImageList(tree_, TVSIL_NORMAL), &cx, &cy);
        size = cy;
        icon.left = text.left - cx - 1;
        icon.top = text.top + (text.bottom - text.top - cy) / 2;
        DrawNodeMark(draw->hdc, RECT{icon.left, icon.top, icon.left + size, icon.top + size},
                     MarkOfNode(node));
      } else {
        const int row = static_cast<int>(draw->dwItemSpec);
        RECT area = {};
        if (!ListView_GetItemRect(list_.hwnd(), row, &area, LVIR_ICON)) break;
        int cx = 16, cy = 16;
        const bool large = (GetWindowLongA(list_.hwnd(), GWL_STYLE) & LVS_TYPEMASK) == LVS_ICON;
        ImageList_GetIconSize(ListView_GetImageList(list_.hwnd(), large ? LVSIL_NORMAL : LVSIL_SMALL), &cx, &cy);
        size = cy;
        icon.left = area.left + (area.right - area.left - cx) / 2;
        icon.top = large ? area.top + 2 : area.top + (area.bottom - area.top - cy) / 2;
        DrawNodeMark(draw->hdc, RECT{icon.left, icon.top, icon.left + size, icon.top + size}, MarkOfRow(row));
      }
      break;
    }
    default:
      return false;
  }
  *result = CDRF_DODEFAULT;
  return true;
}

// Nothing to rename or remark: the entry is not on the service yet.
void CDiskPaneViewContainer::ShowPendingProperties() {
  if (viewMode_ != kViewTree || ResultsShown()) return;  // the list shows no pending entries
  ItemInfo info = DescribePending(TreeView_GetSelection(tree_));
  if (info.name.empty()) return;
  auto* dialog = new CPropertiesDlg(std::move(info), [](const std::string&, const std::string&) {});
  dialog->closed = [this, dialog] { properties_.erase(std::find(properties_.begin(), properties_.end(), dialog)); };
  if (!dialog->Open(GetAncestor(hwnd(), GA_ROOT))) {
    dialog->closed = nullptr;
    delete dialog;
    return;
  }
  properties_.push_back(dialog);
}

}  // namespace kx
