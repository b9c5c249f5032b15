/*
 * Keeps a tree of the disk's folders and files and a list of the current folder's items in step
 * with the data manager, and turns notifications, keys and commands into calls on the engines. A
 * data change arrives through OnDiskChange or SyncTree, SyncChildren matches the tree's nodes
 * against the folder, and the list's rows are then refilled from the folder the tree has selected.
 * Each drawn node points to a NodeRecord owned by records_, so a record has to be forgotten before
 * its node is deleted. Items about to be freed wait in leaving_ and are kept out of both views.
 * filling_, listFilling_ and ownChanges_ silence the notifications that the class causes itself.
 * Create has to succeed before the other methods are used, because they read the engines and the
 * controls without a check.
 */
#include "ui/panecontainer.h"

#include <windowsx.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/mailrules.h"
#include "engine/playonline.h"
#include "kx_string_ids.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/strings.h"
#include "ui/fileicons.h"
#include "ui/framecommands.h"
#include "ui/textfill.h"
#include "ui/websettings.h"
#include "ui/xpmenu.h"
#include "util/pathparts.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr uint32_t kPortraitDirId = 22;
// Equals VK_APPS, the keyboard's menu key; PreTranslate opens the context menu for it at the mouse
// pointer.
constexpr UINT kVkContextMenu = 93;
// Counted in characters, not bytes: CutChars steps over whole GBK characters, so a remark of
// two-byte characters may keep 120 bytes.
constexpr size_t kRemarkKept = 60;

// The walk starts at the item itself, so a folder counts as lying under itself. Folders whose key
// IsFriendItem recognises are passed over even when their number matches. Null gives false.
bool IsUnder(const DiskItem* item, uint32_t dirId) {
  for (const DiskItem* p = item; p; p = p->parent) {
    if (p->IsDirectory() && p->DirId() == dirId && !IsFriendItem(p->localKey, false)) return true;
  }
  return false;
}

// Callers compare the result with OwnRoot or SharedRoot by address to tell the user's items from
// friends'. A root is its own root, and null gives null.
const DiskItem* RootOf(const DiskItem* item) {
  while (item && item->parent) item = item->parent;
  return item;
}

// True for both roots and for the user's own folders with a system number. A friend's folder with
// such a number is not fixed, because its ownerUin is not 0. The item must not be null.
bool IsFixedFolder(const DiskItem* item) {
  if (!item->IsDirectory()) return false;
  if (!item->parent) return true;
  return item->ownerUin == 0 && IsSystemDirId(item->DirId());
}

// An unfinished upload is passed to FileLabel as such. SyncChildren compares this text with the
// one drawn, so a label that changes when an upload completes is redrawn at the next sync.
std::string TreeLabel(const DiskItem& item) {
  return item.IsDirectory() ? item.name : FileLabel(item.name, (item.attributes & ATTR_PARTIAL) != 0, false);
}

// Folders and files go into one list, so a rename is checked against both kinds. `except` is
// matched by address: the item being renamed does not clash with itself, but another item with an
// equal name still does.
std::vector<std::string> ChildNames(const DiskItem* dir, const DiskItem* except) {
  std::vector<std::string> names;
  for (const auto& d : dir->subDirs) {
    if (d.get() != except) names.push_back(d->name);
  }
  for (const auto& f : dir->files) {
    if (f.get() != except) names.push_back(f->name);
  }
  return names;
}

// The control stores the record's address as the node's lParam, set in InsertNode and
// InsertPlaceholder. The pointer is good only until ForgetRecords erases the record. A null node
// makes the control's lookup fail and gives null.
CDiskPaneViewContainer::NodeRecord* NodeRecordOf(HWND tree, HTREEITEM node) {
  TVITEMA item = {};
  item.mask = TVIF_PARAM;
  item.hItem = node;
  if (!TreeView_GetItem(tree, &item)) return nullptr;
  return reinterpret_cast<CDiskPaneViewContainer::NodeRecord*>(item.lParam);
}

int DefaultMessageBox(HWND owner, const std::string& text, const std::string& title, UINT flags) {
  return MessageBoxA(owner, text.c_str(), title.c_str(), flags);
}

}  // namespace

// The default box reads hwnd() when it is called, not here, where no window exists yet.
CDiskPaneViewContainer::CDiskPaneViewContainer() {
  messageBox = [this](const std::string& text, const std::string& title, UINT flags) {
    return DefaultMessageBox(hwnd(), text, title, flags);
  };
}

// An open properties dialog goes with the pane: its OK would reach a container that is gone.
CDiskPaneViewContainer::~CDiskPaneViewContainer() {
  // The list is swapped out and each callback cleared before its window is destroyed. Otherwise
  // `closed` would run during DestroyWindow, search a properties_ that no longer holds the dialog,
  // and erase at its end.
  std::vector<CPropertiesDlg*> open;
  open.swap(properties_);
  for (CPropertiesDlg* d : open) {
    d->closed = nullptr;
    DestroyWindow(d->hwnd());
  }
}

// Without engines nothing is stored and the call fails. The container takes ownership of the
// engines, but data, core, commands and the menu pictures are kept as plain pointers or handles
// and must outlive it.
bool CDiskPaneViewContainer::Create(HWND paneDialog, CKxDiskDataManager* data, IKxCore* core, CommandTarget* commands,
                                    HIMAGELIST menuIcons, std::unique_ptr<PaneEngines> engines) {
  if (!engines) return false;
  engines_ = std::move(engines);
  data_ = data;
  // Registered before the controls exist; OnDiskChange ignores whatever comes while tree_ is null.
  if (data_) data_->Changed.Register(this, &CDiskPaneViewContainer::OnDiskChange, alive_);
  core_ = core;
  commands_ = commands;
  menuIcons_ = menuIcons;
  if (!RegisterWindowClass(kClassName, 0, GetSysColorBrush(COLOR_WINDOW))) return false;
  const RECT none = {0, 0, 0, 0};
  return Window::Create(kClassName, 0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, nullptr, none, paneDialog);
}

// Null is ignored, so engines_ stays set once Create has succeeded. The previous engines are
// destroyed here, so no call into them may still be running.
void CDiskPaneViewContainer::SetEngines(std::unique_ptr<PaneEngines> engines) {
  if (engines) engines_ = std::move(engines);
}

// Builds the three views, which share one area, and connects the card, the drag handling and the
// sorting. Returning false when a view is missing fails the window's creation.
bool CDiskPaneViewContainer::OnCreate(const CREATESTRUCTA&) {
  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd(), GWLP_HINSTANCE));
  tree_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_EDITLABELS | TVS_HASLINES | TVS_LINESATROOT |
                              TVS_HASBUTTONS | TVS_SHOWSELALWAYS,
                          0, 0, 0, 0, hwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kIdTree)), module, nullptr);
  // Made in report style so that its header exists for the sorting header; the view modes
  // change the style. Owner data: a folder's rows are a vector here, not items of the control,
  // so that a folder of 100,000 items is shown at once.
  HWND list = CreateWindowExA(
      WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
      WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_EDITLABELS | LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE | LVS_SHOWSELALWAYS |
          LVS_OWNERDATA,
      0, 0, 0, 0, hwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kIdItemList)), module, nullptr);
  // A null search_ stands for a failed results list and is caught by the check below together with
  // the other controls.
  search_ = CreateSearchList() ? results_.hwnd() : nullptr;
  if (!tree_ || !list || !search_ || !list_.Attach(list)) return false;
  TreeView_SetImageList(tree_, SharedFileIcons(false), TVSIL_NORMAL);
  // The container's address goes along as reference data, because the hover procedure is static
  // and has no object of its own.
  SetWindowSubclass(tree_, TreeHover, 1, reinterpret_cast<DWORD_PTR>(this));
  // Commands act on the selection, so the card's folder is selected before its button's command is
  // sent. Without that the command would hit whatever the tree had selected before.
  card_.clicked = [this](UINT command) {
    if (cardNode_) UserSelect(cardNode_);
    Send(command);
  };
  // The file icons are shared with the tree, and LVS_SHAREIMAGELISTS above keeps the list control
  // from destroying them when it goes.
  ListView_SetImageList(list, SharedFileIcons(true), LVSIL_NORMAL);
  ListView_SetImageList(list, SharedFileIcons(false), LVSIL_SMALL);
  ListView_SetBkColor(list, RGB(255, 255, 255));
  // The order fixes the column numbers that ListDisplayInfo answers for: 0 the name, 1 the size, 2
  // the modification time.
  list_.AddColumn(LoadKxString(kIdsColumnName), 180);
  list_.AddColumn(LoadKxString(kIdsColumnSize), 80, LVCFMT_RIGHT);
  list_.AddColumn(LoadKxString(kIdsColumnModified), 130);
  drop_ = std::make_unique<PaneDrop>(this, data_, tree_, list);
  // An owner-data control holds no items it could sort, so a header click has to reorder listRows_
  // instead.
  list_.sortRows = [this](int column, bool ascending) { SortListRows(column, ascending); };
  return true;
}

// `area` is in the parent's client coordinates. Tree, list and search results all get the full
// client area and lie on top of each other; visibility alone decides which one the user sees, so a
// hidden view already has the right size when it is shown.
void CDiskPaneViewContainer::LayOut(const RECT& area) {
  MoveWindow(hwnd(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  RECT client = {};
  GetClientRect(hwnd(), &client);
  for (HWND child : {tree_, list_.hwnd(), search_}) {
    if (child) MoveWindow(child, 0, 0, client.right, client.bottom, TRUE);
  }
}

// --- Opening and listings

void CDiskPaneViewContainer::OpenDisk() {
  // One opening at a time: busy_ stays set until OnRootListing clears it, and a second request in
  // between is dropped, not queued.
  if (busy_) return;
  SearchInterrupted();
  busy_ = true;
  // Sent, not posted, so the parent has dealt with the start before the engines are asked and can
  // report anything.
  SendMessageA(GetParent(hwnd()), kMsgOpeningBegan, 0, 0);
  engines_->OpenRoot();
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
}

// The listing travels as a pointer in a synchronous message, so the parent has to use or copy it
// before returning. busy_ is cleared only afterwards, which keeps a new opening out while the
// listing is being applied.
void CDiskPaneViewContainer::OnRootListing(uint32_t code, const DiskListing* listing) {
  SendMessageA(GetParent(hwnd()), kMsgRootListing, code, reinterpret_cast<LPARAM>(listing));
  busy_ = false;
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
}

// A failure is asked again up to three times before the shared root stays empty.
void CDiskPaneViewContainer::OnSharingFriends(uint32_t code, const std::vector<int32_t>& uins) {
  // Counting from 0, failures one to three ask again and the fourth gives up. A success sets the
  // count back to 0.
  if (code != 0) {
    if (++friendRetries_ <= 3) engines_->ListSharingFriends();
    return;
  }
  friendRetries_ = 0;
  friendsArrived_ = true;
  // The tree is updated by hand below, so OnDiskChange has to ignore the change this raises. A
  // counter, unlike a flag, also holds when such sections nest.
  ++ownChanges_;
  data_->BuildSharedRoot(uins);
  --ownChanges_;
  HTREEITEM shared = NodeOf(data_->SharedRoot());
  if (!shared) return;
  // Replacing the children can move the control's selection, and expanding raises
  // TVN_ITEMEXPANDING. While filling_ is set neither refills the list nor asks for a friend's
  // folder.
  filling_ = true;
  RemoveChildren(shared);
  InsertChildren(shared, data_->SharedRoot());
  TreeView_Expand(tree_, shared, TVE_EXPAND);
  filling_ = false;
  // The public resource folder stands out in bold among the friends. The state mask names only
  // that bit, so the node's other states, such as expanded, stay as they are.
  if (DiskItem* common = data_->FindFriendFolder(static_cast<int32_t>(kPublicResourceUin))) {
    TVITEMA mark = {};
    mark.mask = TVIF_STATE;
    mark.hItem = NodeOf(common);
    mark.state = mark.stateMask = TVIS_BOLD;
    TreeView_SetItem(tree_, &mark);
  }
  // The requests run only now because RefreshFolder refuses everything until friendsArrived_ is
  // set. When they did nothing or there is no handler, the list still has to be brought up to date
  // here.
  const bool didSomething = processRequests && processRequests();
  if (!didSomething) {
    RefillList();
    if (folderShown) folderShown();
  }
}

// Draws both roots from scratch. Every node handle changes, so whatever holds one (card, hover,
// history, records) is reset along with the tree.
void CDiskPaneViewContainer::FillTree() {
  SearchInterrupted();
  filling_ = true;
  HideCard();
  hoverNode_ = nullptr;
  // The nodes go before their records: the control may still send notifications while deleting,
  // and their handlers follow lParam into the records.
  TreeView_DeleteAllItems(tree_);
  records_.clear();
  history_.Clear();
  // InsertNode counts the unfinished files again as it adds them.
  unfinishedFiles_ = 0;
  HTREEITEM own = InsertNode(TVI_ROOT, data_->OwnRoot());
  HTREEITEM shared = InsertNode(TVI_ROOT, data_->SharedRoot());
  TreeView_Expand(tree_, own, TVE_EXPAND);
  if (!data_->SharedRoot()->subDirs.empty()) TreeView_Expand(tree_, shared, TVE_EXPAND);
  SyncPending();
  filling_ = false;
  // filling_ has to be off by now, or OnSelectionChanged would return at once and leave the list
  // and the hint as they were.
  UserSelect(own);
}

// Adds the item and, for a folder, everything below it. Null means that the item is leaving or
// that the control refused the node. In both cases nothing is recorded and the items below are not
// drawn either.
HTREEITEM CDiskPaneViewContainer::InsertNode(HTREEITEM parent, DiskItem* item, HTREEITEM after) {
  if (std::find(leaving_.begin(), leaving_.end(), item) != leaving_.end()) return nullptr;
  auto record = std::make_unique<NodeRecord>();
  record->item = item;
  record->directory = item->IsDirectory();
  record->image = record->selectedImage = FileIconIndex(item->name, item->IsDirectory());
  const std::string label = TreeLabel(*item);
  TVINSERTSTRUCTA insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<char*>(label.c_str());
  insert.item.iImage = record->image;
  insert.item.iSelectedImage = record->selectedImage;
  // The address stays good when the unique_ptr moves into records_, since only the pointer moves
  // and not the record.
  insert.item.lParam = reinterpret_cast<LPARAM>(record.get());
  HTREEITEM node = TreeView_InsertItem(tree_, &insert);
  if (!node) return nullptr;
  record->node = node;
  records_.push_back(std::move(record));
  if (IsOwnUnfinished(item)) ++unfinishedFiles_;
  if (item->IsDirectory()) InsertChildren(node, item);
  return node;
}

// Folders first, then files; a friend's folder not listed yet gets the waiting entry, which
// the shared root does not when nobody shares anything.
void CDiskPaneViewContainer::InsertChildren(HTREEITEM node, DiskItem* dir) {
  for (auto& d : dir->subDirs) InsertNode(node, d.get());
  for (auto& f : dir->files) InsertNode(node, f.get());
  const bool friendFolder = dir->ownerUin != 0 && dir->parent == data_->SharedRoot();
  if (friendFolder && dir->subDirs.empty() && dir->files.empty() && !(dir->kindFlags & KIND_LISTED)) {
    InsertPlaceholder(node);
  }
}

// The waiting entry is a record without an item and not pending. That is how SyncChildren and
// ListFriendFolder recognise it, and why ItemOf gives null for it.
void CDiskPaneViewContainer::InsertPlaceholder(HTREEITEM node) {
  auto record = std::make_unique<NodeRecord>();
  const std::string text = LoadKxString(kIdsRefreshing);
  TVINSERTSTRUCTA insert = {};
  insert.hParent = node;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<char*>(text.c_str());
  insert.item.iImage = insert.item.iSelectedImage = FileIconIndex(std::string(), true);
  insert.item.lParam = reinterpret_cast<LPARAM>(record.get());
  record->node = TreeView_InsertItem(tree_, &insert);
  if (record->node) records_.push_back(std::move(record));
}

// Removes what is below the node but keeps the node and its record. The closing recount reads
// every remaining item, so all of those must be alive when this is called.
void CDiskPaneViewContainer::RemoveChildren(HTREEITEM node) {
  for (HTREEITEM child = TreeView_GetChild(tree_, node); child;) {
    // Read before the deletion, because a deleted node can no longer be asked for its sibling.
    HTREEITEM next = TreeView_GetNextSibling(tree_, child);
    ForgetRecords(child);
    TreeView_DeleteItem(tree_, child);
    child = next;
  }
  RecountUnfinished();
}

// The records of a node and everything below it, before the node goes. The items are not
// read: the data manager may have freed them already.
void CDiskPaneViewContainer::ForgetRecords(HTREEITEM node) {
  // Depth first, while the handles are still valid: once the top node is deleted the control drops
  // its whole subtree, and the records below could not be found any more.
  for (HTREEITEM child = TreeView_GetChild(tree_, node); child; child = TreeView_GetNextSibling(tree_, child)) {
    ForgetRecords(child);
  }
  // The history stores bare handles. A forgotten node has to leave it, or Back would later select
  // a handle that means nothing or belongs to another node.
  history_.Forget(reinterpret_cast<uintptr_t>(node));
  ForgetHover(node);
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if ((*it)->node == node) {
      records_.erase(it);
      break;
    }
  }
}

// Once every record names a live item again.
void CDiskPaneViewContainer::RecountUnfinished() {
  // Counted anew instead of subtracted on removal: a removed record's item may be freed already,
  // so it cannot be asked whether it was unfinished.
  unfinishedFiles_ = 0;
  for (const auto& r : records_) {
    if (r->item && IsOwnUnfinished(r->item)) ++unfinishedFiles_;
  }
}

// Takes an item out of both views ahead of its deletion. It must be called while the item still
// lives, since its parent is read here; later code only compares its address.
void CDiskPaneViewContainer::ItemLeaving(const DiskItem* item) {
  if (!item) return;
  // Recorded first, so that a sync or refill running before the item is freed does not draw it
  // again.
  leaving_.push_back(item);
  // The folder is remembered by number because it may itself be freed before ReturnLeaving looks
  // for it.
  if (item->parent) leavingFolders_.push_back(item->parent->DirId());
  if (HTREEITEM node = NodeOf(item)) {
    // Deleting the selected node makes the control select a neighbour, which must not count as a
    // change of folder.
    filling_ = true;
    ForgetRecords(node);
    TreeView_DeleteItem(tree_, node);
    filling_ = false;
    RecountUnfinished();
  }
  const auto row = std::find(listRows_.begin(), listRows_.end(), item);
  if (row != listRows_.end()) {
    // The rows after it move up, and their selection with them.
    std::vector<DiskItem*> selected;
    for (DiskItem* i : SelectedListItems()) {
      if (i != item) selected.push_back(i);
    }
    // With rows A, B and C and C selected, removing A moves C from index 2 to index 1. The control
    // would keep index 2, so the selection is set again by address.
    listRows_.erase(row);
    SetListRows(selected);
  }
}

// Puts back items whose deletion did not happen. leaving_ has to be emptied before the folders are
// followed, or InsertNode would refuse the same items again. Folders that have gone meanwhile are
// skipped.
void CDiskPaneViewContainer::ReturnLeaving() {
  if (leaving_.empty()) return;
  leaving_.clear();
  std::vector<uint32_t> folders;
  folders.swap(leavingFolders_);
  for (uint32_t id : folders) {
    if (DiskItem* dir = data_->FindDir(id)) FollowFolder(dir);
  }
}

// The event raised by applying the listing is ignored, because FillTree redraws everything right
// after it. Syncing first would be wasted work.
void CDiskPaneViewContainer::LandRootListing(const DiskListing& listing) {
  ++ownChanges_;
  data_->ApplyRootListing(listing);
  --ownChanges_;
  FillTree();
}

void CDiskPaneViewContainer::FollowFolder(DiskItem* dir) { FollowFolders({dir}); }

// Brings the tree under the given folders up to date and refreshes list, hint and command states
// only if something changed. Null entries are allowed and skipped.
void CDiskPaneViewContainer::FollowFolders(std::initializer_list<DiskItem*> dirs) {
  bool changed = false;
  filling_ = true;
  for (DiskItem* dir : dirs) {
    // A folder not drawn yet comes with the nearest one that is.
    HTREEITEM node = nullptr;
    while (dir && !(node = NodeOf(dir))) dir = dir->parent;
    // SyncChildren stands on the left of || on purpose: with `changed` first, one changed folder
    // would stop the later ones from being synced.
    if (node) changed = SyncChildren(node, dir) || changed;
  }
  filling_ = false;
  RecountUnfinished();
  if (changed) {
    RefillList();
    if (folderShown) folderShown();
    // What the hint says of the selection (a folder's counts, say) may have changed with it.
    if (!ResultsShown()) ShowSelectionHint();
    RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
  }
}

// The folders a change touched follow it; the item itself is read only while it lives.
void CDiskPaneViewContainer::OnDiskChange(const DiskChange& change) {
  // Changes made inside an ownChanges_ section are drawn by the code that made them.
  if (ownChanges_ != 0 || !tree_) return;
  switch (change.kind) {
    case DiskChangeKind::kRemoved:
      // The address is taken out of leaving_ because a new item may later be allocated at the same
      // place and would then be kept out of the views.
      leaving_.erase(std::remove(leaving_.begin(), leaving_.end(), change.item), leaving_.end());
      FollowFolders({change.folder});
      return;
    case DiskChangeKind::kMoved:
      // Both the old folder and the new one have changed. A moved item is still alive, so its
      // present parent can be read.
      FollowFolders({change.folder, change.item->parent});
      return;
    case DiskChangeKind::kListingApplied:
      // A listing may have freed items that were leaving.
      leaving_.clear();
      leavingFolders_.clear();
      FollowFolders({change.folder});
      return;
    case DiskChangeKind::kAdded:
    case DiskChangeKind::kRenamed:
    case DiskChangeKind::kDetailsChanged:
      FollowFolders({change.folder});
      return;
  }
}

// The items that were leaving are either gone from the data manager by now or stay.
bool CDiskPaneViewContainer::SyncTree() {
  // Cleared first, so that an item that was leaving but stayed in the data is drawn again by this
  // sync.
  leaving_.clear();
  leavingFolders_.clear();
  return SyncNodes();
}

// An item still leaving stays out: the data manager frees it after this.
bool CDiskPaneViewContainer::SyncNodes() {
  bool changed = false;
  filling_ = true;
  // The roots' own nodes are left as they are; only what lies below them is compared.
  for (DiskItem* root : {data_->OwnRoot(), data_->SharedRoot()}) {
    if (HTREEITEM node = NodeOf(root)) changed = SyncChildren(node, root) || changed;
  }
  // Called before `changed` is tested, so that the entries still to be made are synced even when
  // the items had changed.
  changed = SyncPending() || changed;
  filling_ = false;
  RecountUnfinished();
  if (changed) {
    RefillList();
    if (folderShown) folderShown();
    // What the hint says of the selection (a folder's counts, say) may have changed with it.
    if (!ResultsShown()) ShowSelectionHint();
    RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
  }
  return changed;
}

// The node's children against the folder's: by the items' addresses only, so that a node of a
// freed item is dropped without reading it. The waiting entry stays while the folder is being
// listed or is a friend's folder never listed.
bool CDiskPaneViewContainer::SyncChildren(HTREEITEM node, DiskItem* dir) {
  // Runs in two passes. The first drops nodes that no longer belong and notes the ones kept, the
  // second walks the folder to add missing nodes, update labels and descend. The result is true if
  // anything drawn has changed here or further down.
  std::unordered_set<const DiskItem*> children;
  for (const auto& d : dir->subDirs) children.insert(d.get());
  for (const auto& f : dir->files) children.insert(f.get());
  const NodeRecord* own = NodeRecordOf(tree_, node);
  const bool friendFolder = dir->ownerUin != 0 && dir->parent == data_->SharedRoot();
  // A nonzero state means that a listing of this folder has been asked for. Any real child ends
  // the waiting.
  const bool waiting =
      children.empty() && ((own && own->state != 0) || (friendFolder && !(dir->kindFlags & KIND_LISTED)));
  bool changed = false;
  std::unordered_map<const DiskItem*, HTREEITEM> shown;
  for (HTREEITEM child = TreeView_GetChild(tree_, node); child;) {
    HTREEITEM next = TreeView_GetNextSibling(tree_, child);
    const NodeRecord* r = NodeRecordOf(tree_, child);
    // A node with an item stays if the folder still holds that item and no earlier node shows it,
    // so doubled nodes shrink to one. A node without an item stays if it is pending or the folder
    // is waiting.
    const bool keep = r && (r->item ? children.count(r->item) != 0 && !shown.count(r->item) : r->pending || waiting);
    if (keep) {
      if (r->item) shown[r->item] = child;
    } else {
      ForgetRecords(child);
      TreeView_DeleteItem(tree_, child);
      changed = true;
    }
    child = next;
  }
  auto follow = [&](DiskItem* item) {
    auto at = shown.find(item);
    if (at == shown.end()) {
      // Folders before files, as the tree was first drawn.
      HTREEITEM after = item->IsDirectory() ? TVI_FIRST : TVI_LAST;
      if (item->IsDirectory()) {
        // A new folder goes behind the last folder node: among F1, F2 and a.txt it lands after F2.
        // With no folder there it becomes the first child. Entries without an item are not counted
        // as folders here.
        for (HTREEITEM c = TreeView_GetChild(tree_, node); c; c = TreeView_GetNextSibling(tree_, c)) {
          const NodeRecord* r = NodeRecordOf(tree_, c);
          if (r && r->item && r->directory) after = c;
        }
      }
      if (InsertNode(node, item, after)) changed = true;
      return;
    }
    NodeRecord* r = NodeRecordOf(tree_, at->second);
    // The text is read back from the control rather than remembered, because EndRename writes the
    // new name before the engine has renamed the item. If the rename fails, the next sync sees the
    // difference and puts the old name back.
    char text[260] = {};
    TVITEMA current = {};
    current.mask = TVIF_TEXT;
    current.hItem = at->second;
    current.pszText = text;
    current.cchTextMax = sizeof text;
    TreeView_GetItem(tree_, &current);
    const std::string label = TreeLabel(*item);
    const int image = FileIconIndex(item->name, item->IsDirectory());
    if (label != text || r->image != image) {
      r->image = r->selectedImage = image;
      r->directory = item->IsDirectory();
      TVITEMA update = {};
      update.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
      update.hItem = at->second;
      update.pszText = const_cast<char*>(label.c_str());
      update.iImage = update.iSelectedImage = image;
      TreeView_SetItem(tree_, &update);
      changed = true;
    }
    // The recursive call comes first for the same reason as in FollowFolders: a change already
    // found must not skip the levels below.
    if (item->IsDirectory()) changed = SyncChildren(at->second, item) || changed;
  };
  for (auto& d : dir->subDirs) follow(d.get());
  for (auto& f : dir->files) follow(f.get());
  // Added only to a node with no children at all, so an existing waiting entry is not doubled and
  // pending entries take its place.
  if (waiting && !TreeView_GetChild(tree_, node)) {
    InsertPlaceholder(node);
    changed = true;
  }
  return changed;
}

// Ends a listing, successful or not. A folder that is no longer drawn is ignored.
void CDiskPaneViewContainer::FolderListed(DiskItem* dir, bool ok) {
  HTREEITEM node = dir ? NodeOf(dir) : nullptr;
  if (!node) return;
  // Reset before the sync: with the state still set, an empty folder would count as waiting and
  // keep its entry.
  if (NodeRecord* record = NodeRecordOf(tree_, node)) record->state = 0;
  SyncTree();
  if (ok) TreeView_Expand(tree_, node, TVE_EXPAND);
  // A friend's folder that a search waits for is walked now, listed or not.
  if (runner_ && dir->parent == data_->SharedRoot()) runner_->FriendReady(dir->ownerUin);
}

// The item is selected first, so that what the user made is what the commands act on.
void CDiskPaneViewContainer::EditLabelOf(DiskItem* item) {
  // In the tree view the item's node is edited. In the list views the item has to be among the
  // current folder's rows, otherwise nothing happens.
  HTREEITEM node = NodeOf(item);
  if (!node) return;
  if (viewMode_ == kViewTree) {
    UserSelect(node);
    TreeView_EnsureVisible(tree_, node);
    SetFocus(tree_);
    TreeView_EditLabel(tree_, node);
    return;
  }
  const auto row = std::find(listRows_.begin(), listRows_.end(), item);
  if (row == listRows_.end()) return;
  const int index = static_cast<int>(row - listRows_.begin());
  HWND list = list_.hwnd();
  // Index -1 addresses every row: all selection is cleared before the one row is selected and
  // focused.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(list, index, FALSE);
  SetFocus(list);
  ListView_EditLabel(list, index);
}

void CDiskPaneViewContainer::ShowFailure(const std::string& text) { Ask(text, MB_OK | MB_ICONERROR, true); }

// Refused until the sharing friends are known, and while the folder is already listed.
bool CDiskPaneViewContainer::RefreshFolder(uint32_t id) {
  if (!friendsArrived_) return false;
  DiskItem* dir = data_->FindDir(id);
  HTREEITEM node = dir ? NodeOf(dir) : nullptr;
  if (!node) {
    // A friend's number: the friend's folder, named from the host's friend list.
    const int32_t uin = static_cast<int32_t>(id);
    // Refused if the number cannot be a friend's, or if the friend's folder exists in the data but
    // is not drawn.
    if (uin <= 0 || data_->FindFriendFolder(uin)) return false;
    std::string nickname;
    ComPtr<IKxData> record;
    // Without a record from the host the nickname stays empty, and 12345 is shown as (12345); with
    // the nickname Amy it is Amy(12345).
    if (GetFriendKxData(core_, static_cast<uint32_t>(uin), record.Put())) ReadText(record.Get(), kKeyName, &nickname);
    const std::string name = FillFields("%s(%d)", {nickname, std::to_string(uin)});
    ++ownChanges_;
    dir = data_->AddDir(FRIEND_DIR_BASE + static_cast<uint32_t>(uin), name, kSharedRootId, 0, uin);
    --ownChanges_;
    if (!dir) return false;
    // The new folder is empty and not listed yet, so InsertNode also gives it the waiting entry.
    node = InsertNode(NodeOf(data_->SharedRoot()), dir);
    if (!node) return false;
    engines_->ListFolder(dir->serverKey.FolderNumber());
    return true;
  }
  // Still valid after RemoveChildren below, which forgets the records under the node but not its
  // own.
  auto* record = NodeRecordOf(tree_, node);
  if (record && record->state != 0) return false;
  // Keeps the expand below from reaching ListFriendFolder, which would ask for the same listing a
  // second time.
  filling_ = true;
  RemoveChildren(node);
  InsertPlaceholder(node);
  TreeView_Expand(tree_, node, TVE_COLLAPSE);
  TreeView_Expand(tree_, node, TVE_EXPAND);
  filling_ = false;
  // Set before the engines are asked. If the answer came inside that call, setting it afterwards
  // would mark a finished listing as running and block later refreshes.
  if (record) record->state = 1;
  StartRefreshAnimation();
  engines_->ListFolder(id);
  return true;
}

// A friend's folder opened for the first time is listed; its waiting entry stays until then.
void CDiskPaneViewContainer::ListFriendFolder(HTREEITEM node) {
  // Acts only when a folder directly under the shared root still has the waiting entry as its
  // first child. A folder with real items, or one whose listing is running (state not 0), is left
  // alone.
  NodeRecord* record = NodeRecordOf(tree_, node);
  if (filling_ || !record || !record->item || record->state != 0) return;
  const DiskItem* dir = record->item;
  HTREEITEM child = TreeView_GetChild(tree_, node);
  const NodeRecord* first = child ? NodeRecordOf(tree_, child) : nullptr;
  if (dir->parent != data_->SharedRoot() || !first || first->item) return;
  record->state = 1;
  StartRefreshAnimation();
  engines_->ListFolder(dir->serverKey.FolderNumber());
}

// --- Lookups

bool CDiskPaneViewContainer::IsOwnUnfinished(const DiskItem* item) const {
  // Only uploads to the user's own disk count; a partial file in a friend's folder does not, since
  // it cannot be resumed from here. The item is read, so it must be alive.
  return !item->IsDirectory() && (item->attributes & ATTR_PARTIAL) && RootOf(item) == data_->OwnRoot();
}

// Searches all records by address, so it may be given a freed item, but it takes time in
// proportion to the tree. The item must not be null: waiting entries have none and would match.
HTREEITEM CDiskPaneViewContainer::NodeOf(const DiskItem* item) const {
  for (const auto& r : records_) {
    if (r->item == item) return r->node;
  }
  return nullptr;
}

// Null for no node and for entries without an item, so callers treat a waiting or pending entry
// like an empty selection.
DiskItem* CDiskPaneViewContainer::ItemOf(HTREEITEM node) const {
  if (!node) return nullptr;
  auto* record = NodeRecordOf(tree_, node);
  return record ? record->item : nullptr;
}

// A selected file stands for the folder it lies in. Null when nothing or an entry without an item
// is selected. The list views, uploads, pasting and new folders all go by this folder.
DiskItem* CDiskPaneViewContainer::CurrentFolder() const {
  DiskItem* item = ItemOf(TreeView_GetSelection(tree_));
  if (item && !item->IsDirectory()) item = item->parent;
  return item;
}

// Names are put in front while climbing, and the root contributes its path instead of its name.
// For Trip inside Photos the text grows from `Trip\` to `Photos\Trip\`, and the root's path is set
// before it.
std::string CDiskPaneViewContainer::AddressText() const {
  const DiskItem* folder = CurrentFolder();
  if (!folder) return std::string();
  std::string text;
  for (const DiskItem* p = folder; p->parent; p = p->parent) text = p->name + "\\" + text;
  return data_->GetItemPath(RootOf(folder)) + text;
}

// The address's names from its root, as the user reads them.
bool CDiskPaneViewContainer::GoToAddress(const std::string& address) {
  // An address that leads to a file, to nothing or to a folder without a node is refused, and the
  // selection stays.
  DiskItem* dir = data_->FindByNamePath(address, false);
  if (!dir || !dir->IsDirectory()) return false;
  HTREEITEM node = NodeOf(dir);
  if (!node) return false;
  UserSelect(node);
  return true;
}

std::vector<DiskItem*> CDiskPaneViewContainer::ListItems() const { return listRows_; }

// Gives null for any index outside the rows. Notifications bring -1 for a click beside the items.
DiskItem* CDiskPaneViewContainer::ListRow(int index) const {
  return index >= 0 && static_cast<size_t>(index) < listRows_.size() ? listRows_[static_cast<size_t>(index)] : nullptr;
}

// In row order, starting before the first row. The indexes are read through listRows_, so this has
// to run before the rows are changed.
std::vector<DiskItem*> CDiskPaneViewContainer::SelectedListItems() const {
  std::vector<DiskItem*> items;
  for (int i = ListView_GetNextItem(list_.hwnd(), -1, LVNI_SELECTED); i >= 0;
       i = ListView_GetNextItem(list_.hwnd(), i, LVNI_SELECTED)) {
    if (DiskItem* item = ListRow(i)) items.push_back(item);
  }
  return items;
}

// The view shown decides: search results first, then the tree with at most one item, then the
// list. Search results win whatever the view mode is.
std::vector<DiskItem*> CDiskPaneViewContainer::SelectedItems() const {
  std::vector<DiskItem*> items;
  if (ResultsShown()) return ResultItems(results_.SelectedRows());
  if (viewMode_ == kViewTree) {
    if (DiskItem* item = ItemOf(TreeView_GetSelection(tree_))) items.push_back(item);
    return items;
  }
  return SelectedListItems();
}

// Engines get paths, not pointers, since an item may be freed before a task comes to it.
std::vector<std::string> CDiskPaneViewContainer::PathsOf(const std::vector<DiskItem*>& items) const {
  std::vector<std::string> paths;
  for (DiskItem* item : items) paths.push_back(data_->GetItemPath(item));
  return paths;
}

// A fresh snapshot at each call, from which the frame decides which commands are possible. It asks
// the clipboard and the tasks as well, so it is not free of cost.
PaneSelection CDiskPaneViewContainer::Selection() const {
  PaneSelection s;
  s.busy = busy_;
  s.enginesIdle = engines_->Idle();
  s.historyIndex = history_.index();
  s.historyCount = history_.count();
  s.searchResults = ResultsShown();
  s.searchBar = searchBarShown_;
  HTREEITEM selected = TreeView_GetSelection(tree_);
  s.selectedHasParent = selected && TreeView_GetParent(tree_, selected);
  if (const DiskItem* folder = CurrentFolder()) {
    // The shared root is tested first, so everything below it counts as shared. The special
    // folders are looked for only in the user's own tree.
    if (RootOf(folder) == data_->SharedRoot()) {
      s.folder = PaneFolder::Shared;
    } else if (IsUnder(folder, kFavoritesDirId)) {
      s.folder = PaneFolder::Favorites;
    } else if (IsUnder(folder, kNotepadDirId)) {
      s.folder = PaneFolder::Notepad;
    } else if (IsUnder(folder, kPortraitDirId)) {
      s.folder = PaneFolder::Portrait;
    } else {
      s.folder = PaneFolder::Own;
    }
  }
  s.anyUnfinished = unfinishedFiles_ > 0;
  // Held items come first, as in Paste. The format test is cheap and spares opening the clipboard
  // when it holds no files.
  s.canPaste = !HeldItems().empty() || (IsClipboardFormatAvailable(CF_HDROP) && !ShellFiles().empty());
  // The list views show only real items, so an entry still to be made can be selected in the tree
  // alone.
  if (viewMode_ == kViewTree && !s.searchResults) {
    const NodeRecord* r = NodeRecordOf(tree_, selected);
    if (r && r->pending) ++s.pending;
  }
  const std::vector<DiskItem*> items = SelectedItems();
  s.playable = !PlayableKeys(std::vector<const DiskItem*>(items.begin(), items.end()),
                             [this](const DiskItem* item) { return marks_.TaskOn(item); }, 1)
                    .empty();
  s.mailable = !MailAttachments(std::vector<const DiskItem*>(items.begin(), items.end()),
                                [this](const DiskItem* item) { return marks_.TaskOn(item); }, 1)
                    .empty();
  // Only the selected items are counted, not what is inside folders. A fixed folder is counted in
  // `folders` too, and an unfinished file in `files` too.
  for (const DiskItem* item : items) {
    if (item->IsDirectory()) {
      ++s.folders;
      if (IsFixedFolder(item)) ++s.fixedFolders;
    } else {
      ++s.files;
      if (item->attributes & ATTR_PARTIAL) ++s.unfinished;
    }
  }
  return s;
}

// --- Selection, list and hints

void CDiskPaneViewContainer::UserSelect(HTREEITEM node) {
  // Selects a node as if the user had clicked it, so that the step enters the history.
  if (!node) return;
  userSelecting_ = true;
  // Selecting the node that is already selected raises no notification, so the handler is called
  // directly. Otherwise the control notifies during the call, and OnNotify finds userSelecting_
  // set.
  if (TreeView_GetSelection(tree_) == node) {
    OnSelectionChanged(node, true);
  } else {
    TreeView_SelectItem(tree_, node);
  }
  userSelecting_ = false;
}

void CDiskPaneViewContainer::OnSelectionChanged(HTREEITEM node, bool byUser) {
  if (filling_) return;
  // Back and Forward select without the user mark, so moving through the history does not add to
  // it.
  if (byUser && node) history_.Record(reinterpret_cast<uintptr_t>(node));
  RefillList();
  if (folderShown) folderShown();
  ShowNodeHint(ItemOf(node));
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
}

// A folder is described by its direct children only, with unfinished files counted apart. An entry
// without an item clears the hint.
void CDiskPaneViewContainer::ShowNodeHint(const DiskItem* item) {
  if (!item) {
    ShowHintText(std::string());
  } else if (item->IsDirectory()) {
    SelectionCounts inside;
    inside.folders = static_cast<int>(item->subDirs.size());
    for (const auto& f : item->files) ++((f->attributes & ATTR_PARTIAL) ? inside.pendingFiles : inside.files);
    ShowHintText(FolderStatusText(item->name, inside));
  } else {
    ShowHintText(FileHint(item->modifyTime, item->size));
  }
}

// The rows selected in the list shown, else the tree's node.
void CDiskPaneViewContainer::ShowSelectionHint() {
  if (viewMode_ != kViewTree && ListView_GetSelectedCount(list_.hwnd()) > 0) {
    UpdateListHint();
    return;
  }
  ShowNodeHint(ItemOf(TreeView_GetSelection(tree_)));
}

// The current folder's items as the list's rows; the rows selected before stay selected when
// they are still there (a sync after an upload keeps what the user had selected).
void CDiskPaneViewContainer::RefillList() {
  // Taken before the rows are cleared, since the control knows only indexes and they lose their
  // meaning with the old rows.
  const std::vector<DiskItem*> selected = SelectedListItems();
  listRows_.clear();
  // The names EndRename had shown in advance give way to the names in the data.
  listLabels_.clear();
  if (DiskItem* folder = CurrentFolder()) {
    listRows_.reserve(folder->subDirs.size() + folder->files.size());
    // Leaving items are still in the folder until the data manager frees them, so they have to be
    // filtered out here as well.
    auto add = [this](DiskItem* item) {
      if (std::find(leaving_.begin(), leaving_.end(), item) == leaving_.end()) listRows_.push_back(item);
    };
    for (auto& d : folder->subDirs) add(d.get());
    for (auto& f : folder->files) add(f.get());
  }
  SetListRows(selected);
}

// The control told of the rows' number, `selected` selected again (by identity, never read).
void CDiskPaneViewContainer::SetListRows(const std::vector<DiskItem*>& selected) {
  HWND list = list_.hwnd();
  // Each selection change below would otherwise run UpdateListHint in the middle of the refill.
  listFilling_ = true;
  // The control keeps the selection by index across a new count, so the old one is cleared before
  // the rows are selected by address.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(list, static_cast<int>(listRows_.size()), 0);
  if (!selected.empty()) {
    const std::unordered_set<const DiskItem*> wanted(selected.begin(), selected.end());
    for (size_t i = 0; i < listRows_.size(); ++i) {
      if (wanted.count(listRows_[i])) ListView_SetItemState(list, static_cast<int>(i), LVIS_SELECTED, LVIS_SELECTED);
    }
  }
  listFilling_ = false;
  // The count may be the same while the rows are different, and the control cannot know that, so
  // everything is redrawn.
  InvalidateRect(list, nullptr, TRUE);
}

// Only the rows drawn are asked for: the texts and icons cost nothing per item of the folder.
void CDiskPaneViewContainer::ListDisplayInfo(NMLVDISPINFOA* info) const {
  LVITEMA& row = info->item;
  const DiskItem* item = ListRow(row.iItem);
  if (!item) return;
  if ((row.mask & LVIF_TEXT) && row.pszText && row.cchTextMax > 0) {
    std::string text;
    if (row.iSubItem == 0) {
      // A name just typed is shown from listLabels_ until the next refill, although the item
      // itself still has the old one.
      auto label = listLabels_.find(item);
      text = label != listLabels_.end() ? label->second : TreeLabel(*item);
    } else if (!item->IsDirectory()) {
      text = row.iSubItem == 1 ? HintSize(item->size) : FormatDateTime(static_cast<time_t>(item->modifyTime));
    }
    // One byte is kept for the terminator: a buffer of 260 takes at most 259 bytes of text.
    const size_t n = std::min(text.size(), static_cast<size_t>(row.cchTextMax - 1));
    text.copy(row.pszText, n);
    row.pszText[n] = '\0';
  }
  if (row.mask & LVIF_IMAGE) row.iImage = FileIconIndex(item->name, item->IsDirectory());
}

// A column click orders the rows by that column's texts, ignoring case, as a list that holds
// its items would.
void CDiskPaneViewContainer::SortListRows(int column, bool ascending) {
  // The order lasts until the next RefillList, which puts the rows back in the folder's order.
  const std::vector<DiskItem*> selected = SelectedListItems();
  std::vector<std::pair<std::string, DiskItem*>> keyed;
  keyed.reserve(listRows_.size());
  for (size_t i = 0; i < listRows_.size(); ++i) {
    // The texts are fetched through ListDisplayInfo, so the rows sort by exactly what is
    // displayed. Sizes therefore compare as text, and one that begins with 10 comes before one
    // that begins with 9.
    char buffer[260] = {};
    NMLVDISPINFOA info = {};
    info.item.mask = LVIF_TEXT;
    info.item.iItem = static_cast<int>(i);
    info.item.iSubItem = column;
    info.item.pszText = buffer;
    info.item.cchTextMax = sizeof buffer;
    ListDisplayInfo(&info);
    keyed.emplace_back(buffer, listRows_[i]);
  }
  // CompareStringA answers 1, 2 or 3 for less, equal or greater, so subtracting CSTR_EQUAL (2)
  // gives -1, 0 or 1. Both directions compare strictly, as the sort requires, and rows with equal
  // texts keep their order.
  std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
    const int order = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.first.data(),
                                     static_cast<int>(a.first.size()), b.first.data(),
                                     static_cast<int>(b.first.size())) -
                      CSTR_EQUAL;
    return ascending ? order < 0 : order > 0;
  });
  for (size_t i = 0; i < keyed.size(); ++i) listRows_[i] = keyed[i].second;
  SetListRows(selected);
}

// Typing in the list finds the next row whose label starts with what was typed.
int CDiskPaneViewContainer::FindListRow(const NMLVFINDITEMA& find) const {
  // Gives -1, which tells the control that nothing was found, for searches that are not by text
  // and for an empty list.
  if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || listRows_.empty()) return -1;
  const std::string wanted = find.lvfi.psz;
  const size_t count = listRows_.size();
  // A start outside the rows begins at the top.
  const size_t start = find.iStart >= 0 && static_cast<size_t>(find.iStart) < count ? static_cast<size_t>(find.iStart) : 0;
  // Visits each row at most once. With 5 rows and start 3 the order is 3, 4, 0, 1, 2; without
  // LVFI_WRAP it ends after row 4, since index 0 is below the start.
  for (size_t n = 0; n < count; ++n) {
    const size_t i = (start + n) % count;
    if (n > 0 && i == start) break;
    if (i < start && !(find.lvfi.flags & LVFI_WRAP)) break;
    const std::string label = TreeLabel(*listRows_[i]);
    // Compares only as many bytes as were typed. Unless LVFI_PARTIAL is set, the lengths must also
    // agree, which makes it a match of the whole label.
    if (label.size() >= wanted.size() &&
        CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, label.data(), static_cast<int>(wanted.size()),
                       wanted.data(), static_cast<int>(wanted.size())) == CSTR_EQUAL &&
        ((find.lvfi.flags & LVFI_PARTIAL) || label.size() == wanted.size())) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void CDiskPaneViewContainer::ShowHintText(const std::string& text) {
  // The text is stored in a member before its address is sent, so the pointer stays good after the
  // call, until the next hint. No text is sent as a null pointer.
  hint_ = text;
  SendMessageA(GetParent(hwnd()), kMsgHint, 0, text.empty() ? 0 : reinterpret_cast<LPARAM>(hint_.c_str()));
}

// Several items: the counts; one folder: its name and what it holds; one file: its date and
// size; nothing: no hint.
void CDiskPaneViewContainer::UpdateListHint() {
  // Goes by SelectedItems, so it serves the search results as well as the list.
  const std::vector<DiskItem*> items = SelectedItems();
  if (items.empty()) {
    ShowHintText(std::string());
  } else if (items.size() == 1 && !items[0]->IsDirectory()) {
    ShowHintText(FileHint(items[0]->modifyTime, items[0]->size));
  } else if (items.size() == 1) {
    SelectionCounts inside;
    inside.folders = static_cast<int>(items[0]->subDirs.size());
    for (const auto& f : items[0]->files) ++((f->attributes & ATTR_PARTIAL) ? inside.pendingFiles : inside.files);
    ShowHintText(FolderStatusText(items[0]->name, inside));
  } else {
    // A selected folder counts as one folder here; its contents are not added.
    SelectionCounts counts;
    for (const DiskItem* item : items) {
      if (item->IsDirectory()) {
        ++counts.folders;
      } else {
        ++((item->attributes & ATTR_PARTIAL) ? counts.pendingFiles : counts.files);
      }
    }
    ShowHintText(CountsText(counts));
  }
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
}

// Mode 1 is the tree; the others show the list in large icons, small icons or as a list.
void CDiskPaneViewContainer::SetViewMode(int mode) {
  // An open label edit belongs to the view about to be hidden, so it is finished first, even when
  // the mode turns out to be unknown.
  EndLabelEditing();
  DWORD style = 0;
  switch (mode) {
    case kViewTree:
      break;
    case kViewLargeIcons:
      style = LVS_ICON;
      break;
    case kViewSmallIcons:
      style = LVS_SMALLICON;
      break;
    case kViewList:
      style = LVS_LIST;
      break;
    default:
      return;
  }
  viewMode_ = mode;
  HWND list = list_.hwnd();
  if (mode == kViewTree) {
    ShowWindow(list, SW_HIDE);
    ShowWindow(tree_, SW_SHOW);
    SetFocus(tree_);
    return;
  }
  const LONG_PTR old = GetWindowLongPtrA(list, GWL_STYLE);
  // Only the bits of the view type are replaced. LVS_ICON is 0, so setting it without clearing the
  // others first would change nothing.
  SetWindowLongPtrA(list, GWL_STYLE, (old & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | static_cast<LONG_PTR>(style));
  ShowWindow(tree_, SW_HIDE);
  ShowWindow(list, SW_SHOW);
  RefillList();
  SetFocus(list);
}

// --- Commands

bool CDiskPaneViewContainer::Enabled(UINT id) { return commands_ && commands_->QueryCommand(id).enabled; }

// The command goes to the frame, two windows up past the pane dialog, and so takes the same way as
// one chosen from a menu. It has been handled when this returns.
void CDiskPaneViewContainer::Send(UINT id) {
  HWND frame = GetParent(GetParent(hwnd()));
  if (frame) SendMessageA(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

bool CDiskPaneViewContainer::Editing() const {
  return TreeView_GetEditControl(tree_) != nullptr || ListView_GetEditControl(list_.hwnd()) != nullptr;
}

void CDiskPaneViewContainer::EndLabelEditing() {
  // FALSE keeps the typed text instead of cancelling, so the usual end-of-edit notification
  // follows and the rename goes through.
  if (TreeView_GetEditControl(tree_)) TreeView_EndEditLabelNow(tree_, FALSE);
  // The list's edit box closes when it loses the focus, so giving the focus to the list ends the
  // edit.
  if (ListView_GetEditControl(list_.hwnd())) SetFocus(list_.hwnd());
}

int CDiskPaneViewContainer::Ask(const std::string& text, UINT flags, bool error) {
  FocusKeeper focus;
  return messageBox(text, LoadKxString(error ? kIdsErrorTitle : kIdsTipTitle), flags);
}

// View modes are told apart first by a nonzero mode. Commands not listed in the switch go to the
// engines together with the selected items' paths.
void CDiskPaneViewContainer::RunCommand(UINT id) {
  if (const int mode = ViewModeOf(id)) {
    SetViewMode(mode);
    return;
  }
  switch (id) {
    case kCmdSearch:
      SearchCommand();
      return;
    case kCmdBack:
      // The history covers tree nodes only, so while search results are shown Back runs the search
      // command instead.
      if (ResultsShown()) {
        SearchCommand();
        return;
      }
      Back();
      return;
    case kCmdForward:
      Forward();
      return;
    case kCmdUp:
      Up();
      return;
    case kCmdRefresh:
      OpenDisk();
      return;
    case kCmdNewFolder:
      NewFolder();
      return;
    case kCmdRename:
      StartRename();
      return;
    case kCmdDelete:
      Delete();
      return;
    case kCmdUploadFiles:
    case kCmdUploadFolder:
      // The files go into the folder shown, which for a selected file is its parent. Without a
      // current folder the command does nothing.
      if (const DiskItem* folder = CurrentFolder()) engines_->Upload(folder->DirId(), id == kCmdUploadFolder);
      return;
    case kCmdDownload:
      engines_->Download(PathsOf(SelectedItems()));
      return;
    case kCmdProperties:
      ShowProperties();
      return;
    case kCmdSetShare:
      ShowProperties(true);
      return;
    case kCmdPaste:
      Paste();
      return;
    case kCmdMail:
      MailSelection();
      return;
    default:
      engines_->Command(id, PathsOf(SelectedItems()));
      return;
  }
}

namespace {

// The byte total has 64 bits because it adds up 32-bit file sizes; it is capped only when it is
// formatted.
struct Counts {
  int files = 0;
  int waiting = 0;  // files whose upload is unfinished
  int dirs = 0;
  uint64_t bytes = 0;
};

// Adds everything below `dir` at every depth, but not `dir` itself. Two complete files beside a
// subfolder with one unfinished file give files 2, waiting 1, dirs 1. Unfinished files add their
// size as well.
void CountUnder(const DiskItem& dir, Counts* c) {
  for (const auto& f : dir.files) {
    ++((f->attributes & ATTR_PARTIAL) ? c->waiting : c->files);
    c->bytes += f->size;
  }
  for (const auto& d : dir.subDirs) {
    ++c->dirs;
    CountUnder(*d, c);
  }
}

// With SHGFI_USEFILEATTRIBUTES the shell goes by the name alone, so the file need not exist on
// this computer. Empty if the shell has no answer.
std::string SystemTypeName(const std::string& name) {
  SHFILEINFOA info = {};
  if (!SHGetFileInfoA(name.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
    return std::string();
  return info.szTypeName;
}

std::string ContentsText(const Counts& c, int dirsToMake = 0) {
  const std::string text =
      FillString(kIdsContents, {std::to_string(c.files), std::to_string(c.waiting), std::to_string(c.dirs)});
  return dirsToMake > 0 ? FillString(kIdsContentsDirsToMake, {text, std::to_string(dirsToMake)}) : text;
}

// At most `count` characters, never half of one.
std::string CutChars(const std::string& text, size_t count) {
  // Steps by whole characters: with a count of 2, a one-byte letter followed by a two-byte
  // character moves `at` to 1 and then 3, so three bytes are kept. Shorter text comes back
  // unchanged.
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) at += GbkCharLength(text, at);
  return text.substr(0, at);
}

}  // namespace

// Collects what the properties dialog shows as plain values, so the dialog does not depend on the
// items staying alive. No items give an empty description.
ItemInfo CDiskPaneViewContainer::Describe(const std::vector<DiskItem*>& items) const {
  ItemInfo info;
  if (items.empty()) return info;
  const DiskItem* first = items.front();
  // The names on the way to the item's folder, as the address box reads them.
  const DiskItem* folder = first->parent ? first->parent : first;
  std::string location;
  for (const DiskItem* p = folder; p->parent; p = p->parent) location = p->name + "\\" + location;
  info.location = data_->GetItemPath(RootOf(folder)) + location;
  // Several items share one description: location and icon come from the first, the totals from
  // all. Name, dates and the edit permissions stay at their defaults.
  if (items.size() > 1) {
    info.several = true;
    info.icon = FileIconIndex(first->name, first->IsDirectory());
    Counts c;
    for (const DiskItem* item : items) {
      if (item->IsDirectory()) {
        ++c.dirs;
        CountUnder(*item, &c);
      } else {
        ++((item->attributes & ATTR_PARTIAL) ? c.waiting : c.files);
        c.bytes += item->size;
      }
    }
    // The formatter takes 32 bits, so a total of 5 GB is shown as 4,294,967,295 bytes instead of
    // wrapping round to about 1 GB.
    info.size = FormatSizeWithBytes(static_cast<uint32_t>(std::min<uint64_t>(c.bytes, UINT32_MAX)));
    info.contents = ContentsText(c);
    return info;
  }
  const bool own = RootOf(first) == data_->OwnRoot();
  info.file = !first->IsDirectory();
  info.name = first->name;
  info.remark = first->remark;
  // System folders keep their names but may have a remark; roots and friends' items may have
  // neither changed.
  info.mayRename = own && first->parent && !IsFixedFolder(first);
  info.mayRemark = own && first->parent;
  info.icon = FileIconIndex(first->name, first->IsDirectory());
  info.created = FormatDateTime(static_cast<time_t>(first->createTime));
  info.modified = FormatDateTime(static_cast<time_t>(first->modifyTime));
  if (info.file) {
    const bool partial = (first->attributes & ATTR_PARTIAL) != 0;
    info.type = SystemTypeName(first->name) + (partial ? LoadKxString(kIdsAwaitingResume) : std::string());
    info.overlay = partial ? 13 : 0;
    info.size = FormatSizeWithBytes(first->size);
  } else {
    info.dirId = first->DirId();
    info.type = LoadKxString(kIdsFolderWord);
    Counts c;
    CountUnder(*first, &c);
    // Entries still to be made below it: the files wait for their upload.
    int filesToMake = 0, dirsToMake = 0;
    // Waiting files join the unfinished ones in one number, while folders still to be made are
    // reported separately.
    CountPendingUnder(NodeOf(first), &filesToMake, &dirsToMake);
    c.waiting += filesToMake;
    info.size = FormatSizeWithBytes(static_cast<uint32_t>(std::min<uint64_t>(c.bytes, UINT32_MAX)));
    info.contents = ContentsText(c, dirsToMake);
  }
  return info;
}

// Descends through real nodes too, since a pending entry can hang below a folder that already
// exists. It adds to the counts given, so the caller starts them at 0. A null node adds nothing.
void CDiskPaneViewContainer::CountPendingUnder(HTREEITEM node, int* files, int* dirs) const {
  for (HTREEITEM c = node ? TreeView_GetChild(tree_, node) : nullptr; c; c = TreeView_GetNextSibling(tree_, c)) {
    const NodeRecord* r = NodeRecordOf(tree_, c);
    if (r && r->pending) ++(r->directory ? *dirs : *files);
    CountPendingUnder(c, files, dirs);
  }
}

// An entry still to be made: its name and where it goes; a folder with what waits in it, a file
// with the size of the local file its upload sends.
ItemInfo CDiskPaneViewContainer::DescribePending(HTREEITEM node) const {
  ItemInfo info;
  const NodeRecord* r = NodeRecordOf(tree_, node);
  if (!r || !r->pending) return info;
  // The location has two parts: pending folders above the entry, named by their records, then the
  // existing folders above those. For an entry in pending New inside existing Docs it becomes
  // `New\` and then `Docs\New\`, with the root's path in front.
  std::string location;
  HTREEITEM up = TreeView_GetParent(tree_, node);
  const NodeRecord* above = NodeRecordOf(tree_, up);
  for (; above && above->pending; above = NodeRecordOf(tree_, up = TreeView_GetParent(tree_, up))) {
    location = above->pendingName + "\\" + location;
  }
  // Without an existing folder above it no location can be given, and the description stays empty.
  if (!above || !above->item) return info;
  for (const DiskItem* p = above->item; p->parent; p = p->parent) location = p->name + "\\" + location;
  info.location = data_->GetItemPath(RootOf(above->item)) + location;
  info.name = r->pendingName;
  info.file = !r->directory;
  info.icon = FileIconIndex(r->pendingName, r->directory);
  if (r->directory) {
    int files = 0, dirs = 0;
    CountPendingUnder(node, &files, &dirs);
    info.type = LoadKxString(kIdsDirToMake);
    info.contents = FillString(kIdsPendingContents, {std::to_string(files), std::to_string(dirs)});
    return info;
  }
  info.type = SystemTypeName(r->pendingName) + LoadKxString(kIdsNotUploaded);
  // The task is read only while the marks still hold it.
  const DiskTask* task = r->pendingEntry && marks_.Has(r->pendingTask) ? r->pendingTask : nullptr;
  if (task && task->type == TASK_UPLOAD) {
    // A size that is negative or does not fit in 32 bits is left out rather than shown wrong.
    const int64_t local = FileSizeOf(task->path);
    if (local >= 0 && local <= static_cast<int64_t>(UINT32_MAX)) info.size = FormatSizeWithBytes(static_cast<uint32_t>(local));
  }
  return info;
}

// A folder is shown; a complete file is downloaded and opened, a program-like one only after
// the warning.
void CDiskPaneViewContainer::OpenItem(DiskItem* item) {
  if (!item) return;
  if (item->IsDirectory()) {
    // Goes through UserSelect, so opening a folder from the list can be undone with Back.
    UserSelect(NodeOf(item));
    return;
  }
  if (item->attributes & ATTR_PARTIAL) {
    Ask(LoadKxString(kIdsNotOpenable), MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::string ext = GetExtension(item->name);
  // The cast matters: the bytes of a GBK name can be negative as char, and tolower is undefined
  // for such values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* risky : {"exe", "com", "reg", "rgs", "bat", "asp"}) {
    // Any answer but Yes stops here. The extension was put in lower case above, so EXE and exe are
    // treated alike.
    if (ext == risky && Ask(FillString(kIdsRiskyFile, {item->name}), MB_YESNO | MB_ICONWARNING) != IDYES) return;
  }
  engines_->OpenFile(data_->GetItemPath(item));
}

// Every selected file and every file below a selected folder that may go: complete, and busy
// with nothing but a download or a remark.
void CDiskPaneViewContainer::MailSelection() {
  // The same rule fills `mailable` in Selection, so the command is offered just when there is
  // something to send.
  const std::vector<DiskItem*> items = SelectedItems();
  const std::vector<const DiskItem*> files = MailAttachments(
      std::vector<const DiskItem*>(items.begin(), items.end()), [this](const DiskItem* item) { return marks_.TaskOn(item); });
  if (files.empty()) return;
  MailRequest request;
  // Keys and sizes run in step: entry i of both lists belongs to the same file.
  for (const DiskItem* file : files) {
    request.fileKeys.push_back(file->serverKey);
    request.fileSizes.push_back(file->size);
  }
  FocusKeeper focus;
  CMailSendDlg dialog(request, data_, core_, MailDomain());
  const INT_PTR result = runMailDialog ? runMailDialog(dialog, hwnd()) : dialog.DoModal(hwnd());
  if (result == IDOK) engines_->Mail(request);
}

void CDiskPaneViewContainer::ShowProperties(bool shareTab) {
  const std::vector<DiskItem*> items = SelectedItems();
  // An entry still to be made has no item and so gives an empty selection; it has its own
  // properties.
  if (items.empty()) {
    ShowPendingProperties();
    return;
  }
  // The dialog stays open while the disk goes on changing, so its OK gets the path and not the
  // item. ApplyProperties looks the item up again.
  const std::string path = data_->GetItemPath(items.front());
  auto* dialog = new CPropertiesDlg(Describe(items), [this, path](const std::string& name, const std::string& remark) {
    ApplyProperties(path, name, remark);
  });
  const DiskItem* folder = items.front();
  // Only a single folder of the user's own disk can be shared, and neither the root nor a system
  // folder.
  const bool shareable = items.size() == 1 && folder->IsDirectory() && folder->parent &&
                         RootOf(folder) == data_->OwnRoot() && !IsFixedFolder(folder);
  if (shareable) {
    // The face pictures are read at the first need and then kept for later dialogs.
    if (!faces_.holder) faces_ = ReadFaceImages(core_);
    ShareSite site;
    site.dirId = folder->DirId();
    site.shared = (folder->attributes & ATTR_SHARED) != 0;
    site.groups = ReadFriendGroups(core_);
    site.faces = faces_.list;
    // Copied for the callback below, because `site` is moved into the dialog.
    const uint32_t dir = folder->DirId();
    site.askShareUsers = [this, dir](HWND page, UINT message) { engines_->AskShareUsers(dir, page, message); };
    site.cancelShareUsers = [this](HWND page) { engines_->CancelShareUsers(page); };
    dialog->AddSharePage(std::move(site), [this](const ShareSite& before, const std::vector<uint32_t>& list) {
      SetShare(before, list);
    });
  }
  // The dialog has to be in properties_ when this runs, as the search result is erased without a
  // check.
  dialog->closed = [this, dialog] { properties_.erase(std::find(properties_.begin(), properties_.end(), dialog)); };
  // A dialog that did not open is not in properties_ yet, so its callback is cleared before it is
  // deleted.
  if (!dialog->Open(GetAncestor(hwnd(), GA_ROOT))) {
    dialog->closed = nullptr;
    delete dialog;
    return;
  }
  properties_.push_back(dialog);
  if (shareTab) dialog->SelectTab(1);
}

// Against the sharers the folder had: only the differences are added or removed.
void CDiskPaneViewContainer::SetShare(const ShareSite& before, const std::vector<uint32_t>& list) {
  // With former sharers 1 and 2 and the new list 2 and 3, 3 is added and 1 removed. A folder that
  // was not shared counts as having had none, whatever its list says.
  std::vector<uint32_t> added, removed;
  const std::vector<uint32_t> old = before.shared ? before.list : std::vector<uint32_t>();
  for (uint32_t n : list)
    if (std::find(old.begin(), old.end(), n) == old.end()) added.push_back(n);
  for (uint32_t n : old)
    if (std::find(list.begin(), list.end(), n) == list.end()) removed.push_back(n);
  engines_->SetShare(before.dirId, list, added, removed);
}

// The remark first: a rename changes the path the remark's task would look for.
void CDiskPaneViewContainer::ApplyProperties(const std::string& path, const std::string& name,
                                             const std::string& remark) {
  // The item may have been moved, renamed or deleted while the dialog was open. If the path leads
  // nowhere, or to something that is not the user's to change, the input is dropped.
  DiskItem* item = data_->FindByPath(path);
  if (!item || RootOf(item) != data_->OwnRoot() || !item->parent) return;
  const std::string cut = CutChars(remark, kRemarkKept);
  // Compared after cutting, so text beyond the limit alone does not start a task.
  if (CompareNoCase(cut, item->remark) != 0) engines_->Remark(path, cut);
  // EndRename applies the same name checks and messages as editing a label.
  if (name != item->name && !IsFixedFolder(item)) EndRename(item, name.c_str());
}

// The system's clipboard is emptied, so that whatever is put there later is pasted instead.
bool CDiskPaneViewContainer::HoldSelection(bool cut) {
  // Remembers the selection for a later Paste. One unsuitable item refuses the whole selection and
  // leaves what was held before.
  const std::vector<DiskItem*> items = SelectedItems();
  if (items.empty()) return false;
  for (const DiskItem* item : items) {
    const bool own = RootOf(item) == data_->OwnRoot();
    // Cutting is for the user's own items except roots and system folders. Copying is for friends'
    // items below the friend's top folder, so the user's own items cannot be copied.
    if (cut ? (!own || !item->parent || IsFixedFolder(item)) : (own || item->parent == data_->SharedRoot() ||
                                                                 !item->parent)) {
      return false;
    }
  }
  held_.clear();
  for (const DiskItem* item : items) {
    // Keys are kept instead of pointers, since the items may be freed before the paste.
    held_.push_back({item->IsDirectory() ? ItemId::FolderKey(item->DirId()) : item->localKey, !item->IsDirectory()});
  }
  heldCut_ = cut;
  if (OpenClipboard(hwnd())) {
    EmptyClipboard();
    CloseClipboard();
  }
  // Read after the emptying, which itself changes the number. Taken earlier, it would no longer
  // match and the held items would count as outdated at once.
  heldClipboard_ = GetClipboardSequenceNumber();
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
  return true;
}

std::vector<std::string> CDiskPaneViewContainer::ShellFiles() const {
  // Empty if another program has the clipboard open or it holds no files. Once it is opened, every
  // way out has to pass CloseClipboard, or other programs stay locked out.
  std::vector<std::string> files;
  if (!OpenClipboard(hwnd())) return files;
  if (HDROP drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // The length comes without the terminator. The buffer gets one byte more for the call and is
      // then cut back to n.
      const UINT n = DragQueryFileA(drop, i, nullptr, 0);
      std::string path(n + 1, '\0');
      DragQueryFileA(drop, i, &path[0], n + 1);
      path.resize(n);
      if (path.empty()) continue;
      // The drag out's file list names only the empty placeholder: nothing to upload.
      if (IsDragPlaceholder(path)) {
        files.clear();
        break;
      }
      files.push_back(path);
    }
  }
  CloseClipboard();
  return files;
}

std::vector<DiskItem*> CDiskPaneViewContainer::HeldItems() const {
  std::vector<DiskItem*> items;
  // Any change of the clipboard since HoldSelection gives a new sequence number and makes the held
  // items void.
  if (heldClipboard_ != GetClipboardSequenceNumber()) return items;
  for (const Held& h : held_) {
    // Items that have disappeared from the disk meanwhile are left out.
    if (DiskItem* item = data_->FindItem(h.key, h.file)) items.push_back(item);
  }
  return items;
}

// Into the folder shown: held items are moved or copied there, else the shell's files are
// uploaded.
void CDiskPaneViewContainer::Paste() {
  DiskItem* folder = CurrentFolder();
  if (!folder || RootOf(folder) != data_->OwnRoot()) return;
  const std::vector<DiskItem*> held = HeldItems();
  if (!held.empty()) {
    std::vector<std::string> paths;
    for (DiskItem* item : held) {
      // An item already in this folder needs no work.
      if (item->parent == folder) continue;
      bool intoItself = false;
      // Climbs from the target to its root. Pasting A into its subfolder B meets A on the way, and
      // such an item is refused with a message while the others go on.
      for (const DiskItem* at = folder; at; at = at->parent) intoItself = intoItself || at == item;
      if (intoItself) {
        Ask(OperationFailureText(PaneOperation::Move, false, item->name, 0), MB_OK | MB_ICONERROR, true);
        continue;
      }
      paths.push_back(data_->GetItemPath(item));
    }
    // Cut items can be pasted once, so they are dropped even if none was left to move. Copied ones
    // stay for further pastes.
    if (heldCut_) held_.clear();
    if (paths.empty()) return;
    if (heldCut_) {
      engines_->Move(paths, folder->DirId());
    } else {
      engines_->CopyFromFriends(paths, folder->DirId());
    }
    return;
  }
  const std::vector<std::string> files = ShellFiles();
  if (!files.empty()) engines_->UploadInto(files, folder->DirId(), 0);
}

void CDiskPaneViewContainer::Back() {
  EndLabelEditing();
  // Selected directly and not through UserSelect, so the step is not recorded as a new one. A
  // result of 0 means there is nowhere to go.
  if (uintptr_t node = history_.Back()) TreeView_SelectItem(tree_, reinterpret_cast<HTREEITEM>(node));
}

void CDiskPaneViewContainer::Forward() {
  EndLabelEditing();
  if (uintptr_t node = history_.Forward()) TreeView_SelectItem(tree_, reinterpret_cast<HTREEITEM>(node));
}

void CDiskPaneViewContainer::Up() {
  EndLabelEditing();
  HTREEITEM selected = TreeView_GetSelection(tree_);
  // Counts as the user's own step and can be undone with Back. At a root nothing happens.
  if (HTREEITEM parent = selected ? TreeView_GetParent(tree_, selected) : nullptr) UserSelect(parent);
}

// Not in a friend's folder and not while a label is edited.
void CDiskPaneViewContainer::NewFolder() {
  DiskItem* folder = CurrentFolder();
  if (!folder || Editing() || RootOf(folder) == data_->SharedRoot()) return;
  std::vector<std::string> siblings;
  // Only folders are looked at when the free name is chosen; files do not take part.
  for (const auto& d : folder->subDirs) siblings.push_back(d->name);
  engines_->MakeDir(data_->GetItemPath(folder), NewFolderName(siblings));
}

// Only asks the control to start editing; whether the item may be renamed is decided in
// BeginLabelEdit. The control needs the focus for this, so it is set first.
void CDiskPaneViewContainer::StartRename() {
  if (viewMode_ == kViewTree) {
    if (HTREEITEM node = TreeView_GetSelection(tree_)) {
      SetFocus(tree_);
      TreeView_EditLabel(tree_, node);
    }
    return;
  }
  const int row = ListView_GetNextItem(list_.hwnd(), -1, LVNI_SELECTED);
  if (row >= 0) {
    SetFocus(list_.hwnd());
    ListView_EditLabel(list_.hwnd(), row);
  }
}

// The label takes the new name at once; the tree's item is renamed when the engine has.
bool CDiskPaneViewContainer::EndRename(DiskItem* item, const char* typed) {
  // A null text means the edit was cancelled. The result is false on every path, so the control
  // does not store the typed text itself; the checked name is written below instead.
  if (!item || !typed || !item->parent) return false;
  const RenameCheck check = CheckRename(item->name, typed, ChildNames(item->parent, item));
  switch (check.outcome) {
    case RenameCheck::Outcome::Nothing:
      return false;
    case RenameCheck::Outcome::BadCharacters:
      Ask(LoadKxString(check.message), MB_OK | MB_ICONINFORMATION);
      return false;
    case RenameCheck::Outcome::SameName:
      Ask(LoadKxString(check.message), MB_OK | MB_ICONERROR, true);
      return false;
    case RenameCheck::Outcome::Rename:
      break;
  }
  engines_->Rename(data_->GetItemPath(item), check.name);
  if (HTREEITEM node = NodeOf(item)) {
    TVITEMA label = {};
    label.mask = TVIF_TEXT;
    label.hItem = node;
    label.pszText = const_cast<char*>(check.name.c_str());
    TreeView_SetItem(tree_, &label);
  }
  const auto row = std::find(listRows_.begin(), listRows_.end(), item);
  if (row != listRows_.end()) {
    // The list has no texts of its own, so the new name is kept beside the rows until the next
    // refill.
    listLabels_[item] = check.name;
    const int index = static_cast<int>(row - listRows_.begin());
    ListView_RedrawItems(list_.hwnd(), index, index);
  }
  return false;
}

// Roots, system folders and friends' items keep their names.
LRESULT CDiskPaneViewContainer::BeginLabelEdit(DiskItem* item) {
  // The result goes back to the control, where true forbids the edit. An accepted item is
  // remembered for EndLabelEdit.
  const bool refused = !item || IsFixedFolder(item) || RootOf(item) == data_->SharedRoot();
  renaming_ = refused ? nullptr : item;
  return refused;
}

// The control may end one edit twice (closing it, then losing the focus): only the first counts.
LRESULT CDiskPaneViewContainer::EndLabelEdit(DiskItem* item, const char* typed) {
  if (!item || item != renaming_) return FALSE;
  // Cleared before the rename, because a message box in there takes the focus and can end the same
  // edit again.
  renaming_ = nullptr;
  return EndRename(item, typed);
}

DeleteCandidate CDiskPaneViewContainer::CandidateOf(DiskItem* item) const {
  DeleteCandidate c;
  c.name = item->name;
  c.isFile = !item->IsDirectory();
  c.friendItem = RootOf(item) == data_->SharedRoot();
  c.underSharedRoot = item->parent == data_->SharedRoot();
  c.systemFolder = IsFixedFolder(item) && !c.underSharedRoot;
  c.busy = engines_->ItemBusy(data_->GetItemPath(item));
  // Asked of the parent, so the favourites folder itself is not taken for one of its contents.
  c.underFavorites = item->parent && IsUnder(item->parent, kFavoritesDirId);
  return c;
}

void CDiskPaneViewContainer::Delete() {
  const std::vector<DiskItem*> items = SelectedItems();
  if (items.empty()) return;
  // Entry i describes items[i]; the loop at the end relies on this to choose the flag for each
  // item.
  std::vector<DeleteCandidate> candidates;
  for (DiskItem* item : items) candidates.push_back(CandidateOf(item));
  const DeleteCheck check = items.size() == 1 ? CheckDeleteOne(candidates[0]) : CheckDeleteSeveral(candidates);
  if (check.outcome == DeleteCheck::Outcome::Refuse) {
    // A refusal concerns the whole selection: nothing is deleted, not even the items that could
    // be.
    Ask(check.text, MB_OK | (check.error ? MB_ICONERROR : MB_ICONINFORMATION), check.error);
    return;
  }
  if (Ask(check.text, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  for (size_t i = 0; i < items.size(); ++i) {
    engines_->Delete(data_->GetItemPath(items[i]), candidates[i].underFavorites ? kDeleteFavoritesFlag : 0);
  }
}

// --- Context menu and keys

void CDiskPaneViewContainer::BuildContextMenu(XPMenu& menu) {
  // Pictures are optional: -1 means none, 0 is the new-folder picture and 1 the delete picture.
  auto add = [&](UINT id, UINT text, int image = -1) {
    menu.AppendItem(id, LoadKxString(text), image >= 0 ? menuIcons_ : nullptr, image);
  };
  auto upload = std::make_unique<XPMenu>();
  upload->AppendItem(kCmdUploadFiles, LoadKxString(kIdsMenuUploadFiles));
  upload->AppendItem(kCmdUploadFolder, LoadKxString(kIdsMenuUploadFolder));
  menu.AppendSubMenu(LoadKxString(kIdsUpload), std::move(upload));
  // A submenu has no command number to be found by, so it is greyed by its position. This holds
  // only while it is the first entry.
  if (!Enabled(kCmdUploadFiles)) EnableMenuItem(menu.handle(), 0, MF_BYPOSITION | MF_GRAYED);
  // The extra entries depend on the folder shown, not on the selected items.
  const PaneFolder folder = Selection().folder;
  if (folder == PaneFolder::Favorites) {
    add(kCmdUploadFavorites, kIdsMenuUploadFavorites);
    add(kCmdDownloadFavorites, kIdsMenuDownloadFavorites);
    add(kCmdFavorites, kIdsOrganizeFavorites);
    menu.AppendSeparator();
  } else if (folder == PaneFolder::Notepad) {
    add(kCmdNotepad, kIdsNotepadItem);
    menu.AppendSeparator();
  } else if (folder == PaneFolder::Portrait) {
    add(kCmdActivatePortrait, kIdsMenuActivatePortrait);
    menu.AppendSeparator();
  }
  add(kCmdPlayOnline, kIdsMenuPlayOnline);
  add(kCmdSetShare, kIdsMenuSetShare);
  add(kCmdMail, kIdsMenuMail);
  add(kCmdDownloadLink, kIdsMenuDownloadLink);
  menu.AppendSeparator();
  add(kCmdDownload, kIdsMenuDownload);
  add(kCmdPaste, kIdsMenuPaste);
  add(kCmdRefresh, kIdsRefreshItem);
  menu.AppendSeparator();
  add(kCmdDelete, kIdsMenuDelete, 1);
  add(kCmdRename, kIdsMenuRename);
  add(kCmdNewFolder, kIdsMenuNewFolder, 0);
  menu.AppendSeparator();
  add(kCmdResume, kIdsMenuResume);
  add(kCmdResumeAll, kIdsMenuResumeAll);
  menu.AppendSeparator();
  add(kCmdProperties, kIdsMenuProperties);
  menu.AppendSeparator();
  add(kCmdSearch, kIdsSearchItem);
  add(kCmdHelpPage, kIdsMenuHelp);
  add(kCmdUpgradeAlias, kIdsMenuUpgrade);
}

void CDiskPaneViewContainer::ShowContextMenu(POINT screen) {
  HWND frame = GetParent(GetParent(hwnd()));
  XPMenu menu;
  BuildContextMenu(menu);
  // The frame is the menu's owner, so the chosen command arrives there like one from the tool
  // bars.
  menu.Track(frame ? frame : hwnd(), screen.x, screen.y);
}

// Key-up and system-key-down messages of the pane's controls.
bool CDiskPaneViewContainer::PreTranslate(const MSG& msg) {
  // F10 comes as a system key press and the other keys on release, so both messages are needed.
  // True means the key is used up and goes no further.
  if (msg.message != WM_KEYUP && msg.message != WM_SYSKEYDOWN) return false;
  if (msg.hwnd != hwnd() && !IsChild(hwnd(), msg.hwnd)) return false;
  const UINT key = static_cast<UINT>(msg.wParam);
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  auto letter = [key](char upper) { return key == static_cast<UINT>(upper) || key == static_cast<UINT>(upper + 32); };
  // Comes before the other keys, so that Enter during an edit only confirms the name.
  if (key == VK_RETURN && Editing()) {
    EndLabelEditing();
    return true;
  }
  switch (key) {
    case VK_F5:
      // The key is used up even when refreshing is disabled.
      if (Enabled(kCmdRefresh)) OpenDisk();
      return true;
    case VK_F10:
      Send(kCmdHelpPage);
      return true;
    case VK_F2:
      Send(kCmdUpgrade);
      return true;
    case kVkContextMenu: {
      POINT at = {};
      GetCursorPos(&at);
      ShowContextMenu(at);
      return true;
    }
    default:
      break;
  }
  if (!ctrl) return false;
  if (letter('V')) {
    if (Enabled(kCmdPaste)) Send(kCmdPaste);
  } else if (letter('X') || letter('C')) {
    // X cuts and C copies. The key is used up even if the selection cannot be held.
    HoldSelection(letter('X'));
  } else if (letter('A')) {
    // Whichever list is visible is meant, the search results before the folder's list; index -1
    // selects all rows.
    HWND shown = IsWindowVisible(search_) ? search_ : list_.hwnd();
    ListView_SetItemState(shown, -1, LVIS_SELECTED, LVIS_SELECTED);
  } else if (letter('F')) {
    Send(kCmdSearch);
  } else if (letter('N')) {
    Send(kCmdNotepad);
  } else {
    return false;
  }
  return true;
}

// Returns whether the notification was handled here; `result` is the answer for the control and is
// set only where the control looks at it.
bool CDiskPaneViewContainer::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->code == NM_CUSTOMDRAW && (header->hwndFrom == tree_ || header->hwndFrom == list_.hwnd())) {
    return DrawMarks(reinterpret_cast<NMCUSTOMDRAW*>(header), header->hwndFrom == tree_, result);
  }
  if (header->hwndFrom == tree_) {
    switch (header->code) {
      case TVN_SELCHANGEDA:
      case TVN_SELCHANGEDW: {
        const auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        // The control names mouse or keyboard as the cause. Selections made by code carry neither
        // and count as the user's only inside UserSelect.
        OnSelectionChanged(nm->itemNew.hItem,
                           userSelecting_ || nm->action == TVC_BYMOUSE || nm->action == TVC_BYKEYBOARD);
        return true;
      }
      case TVN_ITEMEXPANDINGA: {
        const auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        // Asks for the listing while the node opens and lets it open all the same, so the waiting
        // entry is seen meanwhile.
        if (nm->action & TVE_EXPAND) ListFriendFolder(nm->itemNew.hItem);
        *result = FALSE;
        return true;
      }
      case TVN_BEGINDRAGA:
        if (drop_) drop_->BeginDrag(tree_, reinterpret_cast<NMTREEVIEWA*>(header)->itemNew.hItem);
        return true;
      case TVN_BEGINLABELEDITA:
        *result = BeginLabelEdit(ItemOf(reinterpret_cast<NMTVDISPINFOA*>(header)->item.hItem));
        return true;
      case TVN_ENDLABELEDITA: {
        const auto* nm = reinterpret_cast<NMTVDISPINFOA*>(header);
        *result = EndLabelEdit(ItemOf(nm->item.hItem), nm->item.pszText);
        return true;
      }
      case NM_DBLCLK: {
        // A file's node opens the file; a folder's only opens and closes.
        DiskItem* item = ItemOf(TreeView_GetSelection(tree_));
        if (item && !item->IsDirectory()) {
          OpenItem(item);
          *result = 1;
        }
        return true;
      }
      case NM_RCLICK: {
        POINT at = {};
        GetCursorPos(&at);
        TVHITTESTINFO hit = {};
        hit.pt = at;
        ScreenToClient(tree_, &hit.pt);
        // A right click alone does not move the tree's selection, so the node is selected before
        // the menu opens. Otherwise the menu would act on the node selected earlier.
        if (HTREEITEM node = TreeView_HitTest(tree_, &hit)) UserSelect(node);
        ShowContextMenu(at);
        *result = 1;
        return true;
      }
      default:
        return false;
    }
  }
  if (header->hwndFrom == list_.hwnd()) {
    switch (header->code) {
      case LVN_GETDISPINFOA:
        ListDisplayInfo(reinterpret_cast<NMLVDISPINFOA*>(header));
        return true;
      case LVN_ODFINDITEMA:
        *result = FindListRow(*reinterpret_cast<NMLVFINDITEMA*>(header));
        return true;
      case LVN_ITEMCHANGED: {
        const auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
        if ((nm->uChanged & LVIF_STATE) && !listFilling_) UpdateListHint();
        return true;
      }
      case LVN_BEGINDRAG:
        if (drop_) drop_->BeginDrag(list_.hwnd());
        return true;
      // An owner-data list reports a range selection, such as one made with Shift, through this
      // notification instead of one per row.
      case LVN_ODSTATECHANGED:
        if (!listFilling_) UpdateListHint();
        return true;
      case NM_DBLCLK: {
        const auto* nm = reinterpret_cast<NMITEMACTIVATE*>(header);
        // A double click beside the rows brings -1, for which ListRow gives null.
        if (DiskItem* item = ListRow(nm->iItem)) OpenItem(item);
        return true;
      }
      case LVN_BEGINLABELEDITA:
        *result = BeginLabelEdit(ListRow(reinterpret_cast<NMLVDISPINFOA*>(header)->item.iItem));
        return true;
      case LVN_ENDLABELEDITA: {
        const auto* nm = reinterpret_cast<NMLVDISPINFOA*>(header);
        *result = EndLabelEdit(ListRow(nm->item.iItem), nm->item.pszText);
        return true;
      }
      case NM_RCLICK: {
        POINT at = {};
        GetCursorPos(&at);
        ShowContextMenu(at);
        return true;
      }
      default:
        return false;
    }
  }
  return false;
}

void CDiskPaneViewContainer::FocusView() {
  HWND view = viewMode_ == kViewTree ? tree_ : list_.hwnd();
  // A view hidden behind the search results does not get the focus.
  if (IsWindowVisible(view)) SetFocus(view);
}

// Handles the pane's own messages and timers and leaves the rest to the base class.
LRESULT CDiskPaneViewContainer::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kMsgShellChange) {
    if (drop_) drop_->OnShellMessage(wParam, lParam);
    return 0;
  }
  if (msg == WM_TIMER && (wParam == kUploadAnimationTimer || wParam == kDownloadAnimationTimer)) {
    // Redraws only when the marks report a new picture, and only the entries of that animation.
    if (marks_.OnTimer(wParam)) RedrawAnimated(wParam == kUploadAnimationTimer);
    return 0;
  }
  if (msg == WM_TIMER && wParam == kRefreshTimer) {
    RefreshTick();
    return 0;
  }
  if (msg == WM_TIMER && wParam == kHoverTimer) {
    POINT at = {};
    GetCursorPos(&at);
    HWND over = WindowFromPoint(at);
    // The pointer may be on the card or on one of its buttons, which are its direct children.
    const bool overCard = card_.hwnd() && (over == card_.hwnd() || GetParent(over) == card_.hwnd());
    TVHITTESTINFO hit = {};
    hit.pt = at;
    ScreenToClient(tree_, &hit.pt);
    // Over any other window no hit test is made. The flags then stay 0, so `under` is null and the
    // hover ends.
    HTREEITEM under = over == tree_ ? TreeView_HitTest(tree_, &hit) : nullptr;
    if (!(hit.flags & TVHT_ONITEM)) under = nullptr;
    HoverTick(under, overCard, GetTickCount());
    return 0;
  }
  if (msg == kMsgMarksChanged) {
    DrawMarksNow();
    return 0;
  }
  if (msg == kMsgFailedDownloads) {
    if (engines_) engines_->ShowFailedDownloads();
    FocusView();
    return 0;
  }
  // Tree and list are left out because their right clicks already open the menu in OnNotify;
  // handling them here too would open it twice.
  if (msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(wParam) != tree_ &&
      reinterpret_cast<HWND>(wParam) != list_.hwnd()) {
    // Read as signed values: on a monitor left of or above the main one the coordinates are
    // negative.
    POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ShowContextMenu(at);
    return 0;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
