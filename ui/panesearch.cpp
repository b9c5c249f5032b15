// The container's side of the disk search: the result list in place of the tree or the item
// list, the walks' snapshots taken from the tree control, the friends' folders listed first,
// and the end of the search view.
#include <unordered_map>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "ui/framecommands.h"
#include "ui/panecontainer.h"
#include "ui/panedialog.h"
#include "ui/xpmenu.h"

namespace kx {

namespace {

CDiskPaneViewContainer::NodeRecord* RecordAt(HWND tree, HTREEITEM node) {
  TVITEMA item = {};
  item.mask = TVIF_PARAM;
  item.hItem = node;
  if (!TreeView_GetItem(tree, &item)) return nullptr;
  return reinterpret_cast<CDiskPaneViewContainer::NodeRecord*>(item.lParam);
}

}  // namespace

bool CDiskPaneViewContainer::CreateSearchList() {
  if (!results_.Create(hwnd(), kIdSearchList)) return false;
  runner_ = std::make_unique<DiskSearchRunner>(static_cast<SearchReceiver*>(this));
  results_.clicked = [this](int row) { ResultClicked(row); };
  results_.doubleClicked = [this](int row) { ResultDoubleClicked(row); };
  results_.rightClicked = [this] { ResultsMenu(); };
  return true;
}

void CDiskPaneViewContainer::StartSearch(const SearchRequest& request) {
  if (!runner_) return;
  if (shownBefore_ == ShownBefore::kNone) {
    shownBefore_ = viewMode_ == kViewTree ? ShownBefore::kTree : ShownBefore::kList;
  }
  runner_->Stop();
  results_.Clear();
  ShowWindow(search_, SW_SHOW);
  ShowWindow(tree_, SW_HIDE);
  ShowWindow(list_.hwnd(), SW_HIDE);
  RECT client = {};
  GetClientRect(hwnd(), &client);
  MoveWindow(search_, 0, 0, client.right, client.bottom, TRUE);
  runner_->Begin(request.text, (request.scope & SEARCH_SCOPE_OWN) != 0);
  if (request.scope & SEARCH_SCOPE_SHARED) {
    HTREEITEM shared = NodeOf(data_->SharedRoot());
    std::vector<std::pair<int32_t, HTREEITEM>> friends;
    for (HTREEITEM n = shared ? TreeView_GetChild(tree_, shared) : nullptr; n; n = TreeView_GetNextSibling(tree_, n)) {
      const NodeRecord* r = RecordAt(tree_, n);
      if (r && r->item && r->item->ownerUin != 0) friends.emplace_back(r->item->ownerUin, n);
    }
    for (const auto& [uin, node] : friends) runner_->AddPending(uin);
    // A folder never listed still holds its waiting entry: opening it asks for its listing,
    // and its end makes the friend ready (FolderListed).
    for (const auto& [uin, node] : friends) {
      HTREEITEM child = TreeView_GetChild(tree_, node);
      const NodeRecord* first = child ? RecordAt(tree_, child) : nullptr;
      const NodeRecord* own = RecordAt(tree_, node);
      if ((first && !first->item) || (own && own->state != 0)) {
        TreeView_Expand(tree_, node, TVE_EXPAND);
      } else {
        runner_->FriendReady(uin);
      }
    }
  }
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
}

void CDiskPaneViewContainer::StopSearch() {
  if (runner_) runner_->Stop();
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
}

// A refresh replaces the tree the walk started from: the search ends first, its rows stay
// (they are checked against the tree whenever they are used) and the bar shows it finished.
void CDiskPaneViewContainer::SearchInterrupted() {
  if (!Searching()) return;
  runner_->Stop();
  PostMessageA(GetParent(hwnd()), WM_SEARCH_DONE, 0, 0);
}

// The items the tree shows, in its order (a folder, its sub-folders each with all below it,
// then its files), read from the data manager and the node records rather than node by node
// from the tree control, which would hold the UI thread for seconds at 100,000 items. An item
// without a node (a waiting entry's folder stays empty, a leaving item) is skipped with all
// below it.
bool CDiskPaneViewContainer::SearchSnapshot(int32_t owner, std::vector<SearchEntry>* walk) {
  DiskItem* top = owner == 0 ? data_->OwnRoot() : data_->FindFriendFolder(owner);
  HTREEITEM start = top ? NodeOf(top) : nullptr;
  if (!start) return false;
  if (owner != 0) TreeView_Expand(tree_, start, TVE_COLLAPSE);
  std::unordered_map<const DiskItem*, const NodeRecord*> shown;
  shown.reserve(records_.size());
  for (const auto& r : records_) {
    if (r->item) shown.emplace(r->item, r.get());
  }
  std::vector<const DiskItem*> pending{top};
  while (!pending.empty()) {
    const DiskItem* item = pending.back();
    pending.pop_back();
    auto at = shown.find(item);
    if (at == shown.end()) continue;
    walk->push_back({item->name, item->IsDirectory(), static_cast<uintptr_t>(at->second->serial)});
    for (auto f = item->files.rbegin(); f != item->files.rend(); ++f) pending.push_back(f->get());
    for (auto d = item->subDirs.rbegin(); d != item->subDirs.rend(); ++d) pending.push_back(d->get());
  }
  return true;
}

void CDiskPaneViewContainer::SearchFound(std::vector<SearchEntry>& hits, int count) {
  results_.Append(hits);
  PostMessageA(GetParent(hwnd()), WM_SEARCH_FOUND, 0, count);
}

void CDiskPaneViewContainer::SearchFinished() {
  PostMessageA(GetParent(hwnd()), WM_SEARCH_DONE, 0, 0);
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
}

bool CDiskPaneViewContainer::SearchCommand() {
  HWND pane = GetParent(hwnd());
  int shown = 0;
  SendMessageA(pane, WM_SEARCH_BAR_QUERY, 0, reinterpret_cast<LPARAM>(&shown));
  if (!shown) {
    SendMessageA(pane, WM_SEARCH_BAR_SHOW, 0, 0);
    searchBarShown_ = true;
    RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
    return true;
  }
  if (runner_ && (runner_->search() || runner_->WorkerRunning())) {
    if (messageBox(LoadKxString(kIdsStopSearch), LoadKxString(kIdsWarningTitle), MB_YESNO | MB_ICONQUESTION) != IDYES) {
      return false;
    }
  }
  if (runner_) runner_->Stop();
  ShowWindow(search_, SW_HIDE);
  results_.Clear();
  if (shownBefore_ == ShownBefore::kTree) {
    ShowWindow(tree_, SW_SHOW);
  } else if (shownBefore_ == ShownBefore::kList) {
    ShowWindow(list_.hwnd(), SW_SHOW);
  }
  shownBefore_ = ShownBefore::kNone;
  PostMessageA(pane, WM_SEARCH_DONE, 0, 1);
  RECT client = {};
  GetClientRect(hwnd(), &client);
  for (HWND child : {tree_, list_.hwnd(), search_}) MoveWindow(child, 0, 0, client.right, client.bottom, TRUE);
  searchBarShown_ = false;
  RequestIdleUpdate(GetAncestor(hwnd(), GA_ROOT));
  return true;
}

// A row's record is used only while the tree still holds it: a refresh or a sync may have
// dropped the node since the row was found.
CDiskPaneViewContainer::NodeRecord* CDiskPaneViewContainer::LiveRecord(uintptr_t token) const {
  for (const auto& r : records_) {
    if (reinterpret_cast<uintptr_t>(r.get()) == token) return r->item ? r.get() : nullptr;
  }
  return nullptr;
}

std::vector<DiskItem*> CDiskPaneViewContainer::ResultItems(const std::vector<int>& rows) const {
  std::vector<DiskItem*> items;
  if (rows.empty()) return items;
  // A refresh frees the records and may make new ones at the same addresses: rows are matched
  // by the records' serial numbers, which are never given twice.
  std::unordered_map<uintptr_t, DiskItem*> live;
  for (const auto& r : records_) {
    if (r->item) live.emplace(static_cast<uintptr_t>(r->serial), r->item);
  }
  for (int row : rows) {
    auto it = live.find(results_.Row(row).node);
    if (it != live.end()) items.push_back(it->second);
  }
  return items;
}

void CDiskPaneViewContainer::ResultClicked(int) { UpdateListHint(); }

// Folders open nothing; a file is opened as a double-click in the list opens it (online play
// is not in the module, so a playable file is opened too).
void CDiskPaneViewContainer::ResultDoubleClicked(int row) {
  const std::vector<DiskItem*> items = ResultItems({row});
  if (items.empty() || items[0]->IsDirectory()) return;
  OpenItem(items[0]);
}

// Every row whose item the tree still holds can be downloaded; a selection with a row of a
// refreshed tree is none the menu's commands could take whole, so it is emptied first.
void CDiskPaneViewContainer::ResultsMenu() {
  const std::vector<int> rows = results_.SelectedRows();
  if (ResultItems(rows).size() != rows.size()) ListView_SetItemState(search_, -1, 0, LVIS_SELECTED);
  HWND frame = GetParent(GetParent(hwnd()));
  XPMenu menu;
  menu.AppendItem(kCmdPlayOnline, LoadKxString(kIdsMenuPlayOnline));
  menu.AppendItem(kCmdDownload, LoadKxString(kIdsMenuDownload));
  menu.AppendItem(kCmdMail, LoadKxString(kIdsMenuMail));
  menu.AppendItem(kCmdProperties, LoadKxString(kIdsMenuProperties));
  POINT at = {};
  GetCursorPos(&at);
  menu.Track(frame ? frame : hwnd(), at.x, at.y);
}

}  // namespace kx

namespace kx {

bool CDiskPaneDialog::OnSearchMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  static const std::string kResultsAddress = LoadKxString(kIdsSearchResults);
  *result = 0;
  switch (msg) {
    case WM_SEARCH_START: {
      const auto* request = reinterpret_cast<const SearchRequest*>(lParam);
      if (!request) return true;
      container_.StartSearch(*request);
      const std::string current = address_.Text();
      if (savedAddress_.empty() || savedAddress_ == kResultsAddress) savedAddress_ = current;
      address_.SetText(kResultsAddress);
      EnableWindow(address_.hwnd(), FALSE);
      return true;
    }
    case WM_SEARCH_STOP:
      container_.StopSearch();
      return true;
    case WM_SEARCH_BAR_SHOW:
      searchBarShown_ = true;
      searchBar_.SetState(CSearchBar::kInput);
      ShowWindow(searchBar_.hwnd(), SW_SHOW);
      Place();
      SetFocus(searchBar_.Item(1511));
      return true;
    case WM_SEARCH_FOUND:
      searchBar_.ShowCount(static_cast<int>(lParam));
      return true;
    case WM_SEARCH_DONE:
      EnableWindow(address_.hwnd(), TRUE);
      if (lParam == 0) {
        // The count may still be on its way; the finished line shows the list's rows.
        searchBar_.ShowCount(container_.results().RowCount());
        searchBar_.SetState(CSearchBar::kFinished);
        return true;
      }
      searchBar_.SetState(CSearchBar::kInput);
      ShowWindow(searchBar_.hwnd(), SW_HIDE);
      searchBarShown_ = false;
      Place();
      address_.SetText(savedAddress_);
      savedAddress_.clear();
      return true;
    case WM_SEARCH_BAR_QUERY:
      if (!lParam) {
        *result = 1;
        return true;
      }
      *reinterpret_cast<int*>(lParam) = searchBarShown_ ? 1 : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace kx
