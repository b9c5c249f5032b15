/*
 * Lets the user choose which friends a folder is shared with. The first Shown builds the friend
 * tree and either shows the list already in ShareSite or asks the service for it; the answer
 * arrives as WM_SHARE_USERS_RESULT and goes to OnShareUsers. The chosen list control is itself the
 * working copy, with friend numbers in its rows' lParam, and OnDialogOK compares it with the
 * site's list and writes back a change. loaded_ tells whether that working copy can be relied on,
 * and outstanding_ allows one request at a time.
 */
#include "ui/sharepage.h"

#include <algorithm>
#include <set>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "ui/fileicons.h"
#include "util/text.h"

namespace kx {
namespace {

// The controls that follow the sharing tick. The tick box itself is not among them, or clearing it
// would leave no way to set it again.
constexpr int kPageControls[] = {IDC_SHARE_TREE,   IDC_SHARE_FIND,       IDC_SHARE_LIST,   IDC_SHARE_ADD,
                                 IDC_SHARE_ADD_ALL, IDC_SHARE_REMOVE, IDC_SHARE_REMOVE_ALL, IDC_SHARE_REFRESH};

std::string FriendLabel(const std::string& nickname, uint32_t number) {
  return nickname + "(" + std::to_string(number) + ")";
}

}  // namespace

// The friend-name box: Enter reaches a child page's edit only as a key, and Up and Down walk
// the tree instead of the text.
class CSharePage::FindBox : public Window {
 public:
  explicit FindBox(CSharePage* page) : page_(page) {}

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // The dialog manager asks with the pending message in lParam. Claiming Enter here keeps it
    // from pressing the dialog's default button, so it arrives below as WM_KEYDOWN.
    if (msg == WM_GETDLGCODE && lParam && reinterpret_cast<MSG*>(lParam)->wParam == VK_RETURN) {
      return DLGC_WANTALLKEYS | Window::OnMessage(msg, wParam, lParam);
    }
    if (msg == WM_KEYDOWN && page_->FindKey(static_cast<UINT>(wParam))) return 0;
    if (msg == WM_CHAR && (wParam == '\r' || wParam == '\n')) return 0;  // no beep
    return Window::OnMessage(msg, wParam, lParam);
  }

 private:
  CSharePage* page_;
};

// The site is held by reference and written to by the page, so it must outlive it.
CSharePage::CSharePage(ShareSite& site, HWND okButton) : Dialog(IDD_SHARE_PAGE), site_(site), ok_(okButton) {}

CSharePage::~CSharePage() {
  // The request is cancelled by window handle, so this has to happen while the window still
  // exists.
  if (outstanding_ && site_.cancelShareUsers && hwnd()) site_.cancelShareUsers(hwnd());
  // The find box goes before DestroyWindow takes away the edit it is attached to.
  findBox_.reset();
  if (hwnd()) DestroyWindow(hwnd());
  if (images_) ImageList_Destroy(images_);
}

bool CSharePage::OnInit() {
  images_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 16);
  // The folder icon is added first to get index 0, the image BuildTree gives to groups and FaceOf
  // falls back to.
  if (HICON icon = SmallFolderIcon()) ImageList_AddIcon(images_, icon);
  TreeView_SetImageList(Item(IDC_SHARE_TREE), images_, TVSIL_NORMAL);
  ListView_SetImageList(Item(IDC_SHARE_LIST), images_, LVSIL_SMALL);
  CheckDlgButton(hwnd(), IDC_SHARE_ON, site_.shared ? BST_CHECKED : BST_UNCHECKED);
  findBox_ = std::make_unique<FindBox>(this);
  findBox_->Attach(Item(IDC_SHARE_FIND));
  return true;
}

// Groups and their friends as the tree shows them, top to bottom.
std::vector<HTREEITEM> CSharePage::TreeOrder() const {
  std::vector<HTREEITEM> order;
  HWND tree = Item(IDC_SHARE_TREE);
  for (HTREEITEM g = TreeView_GetRoot(tree); g; g = TreeView_GetNextSibling(tree, g)) {
    order.push_back(g);
    for (HTREEITEM f = TreeView_GetChild(tree, g); f; f = TreeView_GetNextSibling(tree, f)) order.push_back(f);
  }
  return order;
}

HTREEITEM CSharePage::FindFriend(const std::string& typed) const {
  if (typed.empty()) return nullptr;
  // Text made of digits alone is matched against friend numbers, so a nickname is not searched for
  // it.
  const bool digits = std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::string want = FoldCase(typed);
  for (HTREEITEM node : TreeOrder()) {
    auto it = nodes_.find(node);
    // Group nodes are not in nodes_ and are passed over.
    if (it == nodes_.end()) continue;
    const FriendEntry* f = FriendOf(it->second);
    const std::string text = FoldCase(digits ? std::to_string(it->second) : f ? f->nickname : std::string());
    // An empty nickname would match every text.
    if (text.empty()) continue;
    // The comparison covers the shorter length: "12" finds number 12345, and a typed "anna" also
    // finds the nickname "ann".
    const size_t n = std::min(text.size(), want.size());
    if (text.compare(0, n, want, 0, n) == 0) return node;
  }
  return nullptr;
}

void CSharePage::SetFindText(const std::string& text) {
  // Setting the text makes the edit report EN_CHANGE during the call. Without the flag FindChanged
  // would search again and could move the selection, for instance from the second of two friends
  // with the same nickname back to the first.
  settingFind_ = true;
  SetItemText(IDC_SHARE_FIND, text);
  settingFind_ = false;
}

void CSharePage::FindChanged() {
  if (settingFind_) return;
  if (HTREEITEM node = FindFriend(ItemText(IDC_SHARE_FIND))) TreeView_SelectItem(Item(IDC_SHARE_TREE), node);
}

bool CSharePage::FindKey(UINT key) {
  HWND tree = Item(IDC_SHARE_TREE);
  if (key == VK_RETURN) {
    // A selected group is added with all its friends; with no selection AddNode does nothing.
    AddNode(TreeView_GetSelection(tree));
    SetFindText(std::string());
    return true;
  }
  if (key != VK_UP && key != VK_DOWN) return false;
  const std::vector<HTREEITEM> order = TreeOrder();
  // The key counts as used even with an empty tree, so the caret does not move.
  if (order.empty()) return true;
  const auto at = std::find(order.begin(), order.end(), TreeView_GetSelection(tree));
  HTREEITEM next = nullptr;
  // Without a selection either arrow goes to the first node. Otherwise the walk moves one node and
  // stops at the ends instead of wrapping.
  if (at == order.end()) {
    next = order.front();
  } else if (key == VK_UP) {
    next = at == order.begin() ? *at : *(at - 1);
  } else {
    next = at + 1 == order.end() ? *at : *(at + 1);
  }
  TreeView_SelectItem(tree, next);
  TreeView_EnsureVisible(tree, next);
  auto f = nodes_.find(next);
  const FriendEntry* entry = f == nodes_.end() ? nullptr : FriendOf(f->second);
  if (entry) {
    SetFindText(entry->nickname);
  } else {
    // A group: its name.
    char name[256] = {};
    TVITEMA item = {};
    item.mask = TVIF_TEXT;
    item.hItem = next;
    item.pszText = name;
    item.cchTextMax = sizeof name;
    TreeView_GetItem(tree, &item);
    SetFindText(name);
  }
  return true;
}

int CSharePage::FaceOf(uint32_t face) {
  // A missing face list or an index beyond it gives image 0.
  if (!site_.faces || static_cast<int>(face) >= ImageList_GetImageCount(site_.faces)) return 0;
  auto it = faceImages_.find(static_cast<int>(face));
  if (it != faceImages_.end()) return it->second;
  int image = 0;
  if (HICON icon = ImageList_GetIcon(site_.faces, static_cast<int>(face), ILD_NORMAL)) {
    image = ImageList_AddIcon(images_, icon);
    // ImageList_GetIcon creates an icon the caller owns, and the image list has made its own copy
    // by now.
    DestroyIcon(icon);
  }
  // The result is cached under the host's face index, so friends with the same face share one
  // image. A face whose icon could not be had is cached as 0.
  faceImages_[static_cast<int>(face)] = image;
  return image;
}

// Shown calls this once; a second call would insert the groups again and double friends_.
void CSharePage::BuildTree() {
  HWND tree = Item(IDC_SHARE_TREE);
  TVINSERTSTRUCTA insert = {};
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  for (const FriendGroup& group : site_.groups) {
    std::string name = group.name;
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.pszText = &name[0];
    insert.item.iImage = insert.item.iSelectedImage = 0;
    HTREEITEM groupNode = TreeView_InsertItem(tree, &insert);
    // By status ascending: before the first friend whose status is at least its own.
    std::vector<std::pair<uint32_t, HTREEITEM>> drawn;
    for (const FriendEntry& f : group.friends) {
      friends_.push_back(f);
      // Friends arriving with statuses 5, 2, 2 end up as 2, 2, 5, with the later of the equal ones
      // on top.
      auto before = std::find_if(drawn.begin(), drawn.end(), [&](const auto& d) { return d.first >= f.status; });
      std::string label = FriendLabel(f.nickname, f.number);
      insert.hParent = groupNode;
      // A tree view inserts after a given sibling, so the node before the found place is named, or
      // TVI_FIRST when there is none.
      insert.hInsertAfter = before == drawn.begin() ? TVI_FIRST : std::prev(before)->second;
      insert.item.pszText = &label[0];
      insert.item.iImage = insert.item.iSelectedImage = FaceOf(FaceImageOf(f));
      HTREEITEM node = TreeView_InsertItem(tree, &insert);
      // This mirrors the tree's order in drawn. It invalidates `before`, so it comes after its
      // last use.
      drawn.insert(before, {f.status, node});
      // Only friends are recorded, which is how the other methods tell a friend node from a group.
      nodes_[node] = f.number;
    }
    // Expanding has to wait until the children exist, as a node without children does not expand.
    TreeView_Expand(tree, groupNode, TVE_EXPAND);
  }
}

void CSharePage::Shown(bool shown) {
  shown_ = shown;
  if (!shown) {
    // OK serves the whole properties dialog, so leaving the tab gives it back even though the list
    // is not loaded; OnDialogOK then answers kNoChange.
    if (!loaded_ && ok_) EnableWindow(ok_, TRUE);
    return;
  }
  if (firstShow_) {
    firstShow_ = false;
    BuildTree();
    // Only a shared folder whose list is still unknown needs the service. Until the answer comes
    // loaded_ stays false, and UpdateOk below disables OK.
    if (site_.shared && !site_.listKnown) {
      ShowItem(IDC_SHARE_REFRESH, true);
      RequestShareUsers();
    } else {
      ShowItem(IDC_SHARE_REFRESH, false);
      loaded_ = true;
      if (site_.shared) {
        SetList(site_.list);
      } else {
        CheckDlgButton(hwnd(), IDC_SHARE_ON, BST_UNCHECKED);
        EnableControls(false);
      }
    }
  }
  UpdateOk();
}

void CSharePage::UpdateOk() {
  if (ok_ && shown_) EnableWindow(ok_, loaded_);
}

void CSharePage::EnableControls(bool enable) {
  // Refresh stays disabled while a request is running, even if the tick is set meanwhile.
  for (int id : kPageControls) EnableItem(id, enable && !(id == IDC_SHARE_REFRESH && outstanding_));
}

void CSharePage::RequestShareUsers() {
  if (outstanding_) return;
  outstanding_ = true;
  EnableItem(IDC_SHARE_REFRESH, false);
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  if (site_.askShareUsers) site_.askShareUsers(hwnd(), WM_SHARE_USERS_RESULT);
}

void CSharePage::OnShareUsers(uint32_t code, const std::vector<uint32_t>* numbers) {
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  // Read before the flag is cleared: success is announced only for a refresh the user asked for,
  // not for the first load.
  const bool userAsked = userRefresh_;
  outstanding_ = false;
  userRefresh_ = false;
  // With the tick cleared, Refresh stays disabled like the page's other controls.
  EnableItem(IDC_SHARE_REFRESH, IsDlgButtonChecked(hwnd(), IDC_SHARE_ON) == BST_CHECKED);
  if (code == 0) {
    loaded_ = true;
    // The answer is copied, and a null pointer counts as an empty list.
    const std::vector<uint32_t> list = numbers ? *numbers : std::vector<uint32_t>();
    // This replaces the rows, so choices made since the last load are dropped by a refresh.
    SetList(list);
    site_.list = list;
    site_.listKnown = true;
    if (userAsked)
      MessageBoxA(hwnd(), Gbk("刷新目录共享列表成功").c_str(), LoadKxString(kIdsAppName).c_str(),
                  MB_OK | MB_ICONWARNING);
    UpdateOk();
  } else if (code != 14) {
    MessageBoxA(hwnd(), Gbk("刷新目录共享列表失败").c_str(), LoadKxString(kIdsAppName).c_str(), MB_OK);
    loaded_ = false;
    if (ok_ && shown_) EnableWindow(ok_, FALSE);
  }
}

const FriendEntry* CSharePage::FriendOf(uint32_t number) const {
  for (const FriendEntry& f : friends_)
    if (f.number == number) return &f;
  // friends_ is empty until BuildTree has run, so the site's groups are searched as well. The
  // returned pointer refers to an element of one of these vectors.
  for (const FriendGroup& g : site_.groups)
    for (const FriendEntry& f : g.friends)
      if (f.number == number) return &f;
  return nullptr;
}

HTREEITEM CSharePage::TreeNodeOf(uint32_t number) const {
  // The map is keyed by node, so this is a linear search; a friend in two groups gives the node
  // whose handle sorts first.
  for (const auto& [node, n] : nodes_)
    if (n == number) return node;
  return nullptr;
}

std::vector<uint32_t> CSharePage::Chosen() const {
  std::vector<uint32_t> out;
  HWND list = Item(IDC_SHARE_LIST);
  const int n = ListView_GetItemCount(list);
  for (int i = 0; i < n; ++i) {
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    ListView_GetItem(list, &item);
    out.push_back(static_cast<uint32_t>(item.lParam));
  }
  return out;
}

void CSharePage::AddToList(uint32_t number) {
  const std::vector<uint32_t> chosen = Chosen();
  // A number already listed is skipped, so a friend who is in two groups, or is added twice, gets
  // one row.
  if (std::find(chosen.begin(), chosen.end(), number) != chosen.end()) return;
  const FriendEntry* f = FriendOf(number);
  // A number that is no friend shows with an empty nickname and the default face.
  std::string label = FriendLabel(f ? f->nickname : std::string(), number);
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  // The row count is the index after the last row, so the new row is appended.
  item.iItem = static_cast<int>(chosen.size());
  item.pszText = &label[0];
  item.iImage = f ? FaceOf(FaceImageOf(*f)) : FaceOf(0);
  item.lParam = static_cast<LPARAM>(number);
  ListView_InsertItem(Item(IDC_SHARE_LIST), &item);
}

void CSharePage::SetList(const std::vector<uint32_t>& numbers) {
  ListView_DeleteAllItems(Item(IDC_SHARE_LIST));
  for (uint32_t n : numbers) AddToList(n);
}

void CSharePage::AddNode(HTREEITEM node) {
  if (!node) return;
  HWND tree = Item(IDC_SHARE_TREE);
  auto it = nodes_.find(node);
  // A friend node adds itself; a group adds its children, collapsed or not.
  if (it != nodes_.end()) {
    AddToList(it->second);
    return;
  }
  for (HTREEITEM c = TreeView_GetChild(tree, node); c; c = TreeView_GetNextSibling(tree, c)) AddNode(c);
}

bool CSharePage::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_SHARE_FIND && code == EN_CHANGE) {
    FindChanged();
    return true;
  }
  if (code == BN_CLICKED) {
    HWND list = Item(IDC_SHARE_LIST);
    switch (id) {
      case IDC_SHARE_ON:
        // Clearing the tick disables the controls but keeps the chosen rows, so setting it again
        // brings back the same choice.
        EnableControls(IsDlgButtonChecked(hwnd(), IDC_SHARE_ON) == BST_CHECKED);
        return true;
      case IDC_SHARE_REFRESH:
        // Set before the request, since OnShareUsers reads it to decide on the success message.
        userRefresh_ = true;
        RequestShareUsers();
        return true;
      case IDC_SHARE_ADD:
        AddNode(TreeView_GetSelection(Item(IDC_SHARE_TREE)));
        return true;
      case IDC_SHARE_ADD_ALL:
        for (const FriendEntry& f : friends_) AddToList(f.number);
        return true;
      case IDC_SHARE_REMOVE:
        // Rows are deleted from the bottom up because a deletion shifts the later ones: going down
        // with rows 1 and 2 selected, old row 2 would become row 1 and be skipped.
        for (int i = ListView_GetItemCount(list) - 1; i >= 0; --i)
          if (ListView_GetItemState(list, i, LVIS_SELECTED) & LVIS_SELECTED) ListView_DeleteItem(list, i);
        return true;
      case IDC_SHARE_REMOVE_ALL:
        ListView_DeleteAllItems(list);
        return true;
      default:
        break;
    }
  }
  return Dialog::OnCommand(id, code, control);
}

bool CSharePage::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->code == NM_DBLCLK && header->idFrom == IDC_SHARE_TREE) {
    HTREEITEM node = TreeView_GetSelection(Item(IDC_SHARE_TREE));
    // Only a friend is added by double-click. On a group the notification goes on to the base
    // class.
    if (nodes_.count(node)) {
      AddNode(node);
      *result = 1;
      return true;
    }
  }
  if (header->code == NM_DBLCLK && header->idFrom == IDC_SHARE_LIST) {
    const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
    if (row >= 0) ListView_DeleteItem(Item(IDC_SHARE_LIST), row);
    *result = 0;
    return true;
  }
  if (header->code == TVN_KEYDOWN && header->idFrom == IDC_SHARE_TREE &&
      reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey == VK_RETURN) {
    // Unlike a double-click, Enter also takes a group and adds all its friends.
    AddNode(TreeView_GetSelection(Item(IDC_SHARE_TREE)));
    *result = 1;
    return true;
  }
  return Dialog::OnNotify(header, result);
}

LRESULT CSharePage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SHARE_USERS_RESULT) {
    OnShareUsers(static_cast<uint32_t>(wParam), reinterpret_cast<const std::vector<uint32_t>*>(lParam));
    return 0;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

CSharePage::Answer CSharePage::OnDialogOK() {
  if (outstanding_) {
    if (site_.cancelShareUsers) site_.cancelShareUsers(hwnd());
    outstanding_ = false;
  }
  // Without a loaded list the control's rows say nothing about the real state, so nothing is
  // reported as changed.
  if (!loaded_) return Answer::kNoChange;
  const bool on = IsDlgButtonChecked(hwnd(), IDC_SHARE_ON) == BST_CHECKED;
  const std::vector<uint32_t> chosen = Chosen();
  if (on) {
    if (chosen.empty()) {
      MessageBoxA(hwnd(), Gbk("对不起，您至少需要选择一个共享好友！").c_str(), LoadKxString(kIdsAppName).c_str(),
                  MB_OK);
      // Sharing with nobody is refused here, because an empty list on kChange means unshare.
      return Answer::kStay;
    }
    // Sets make the order irrelevant: 3, 1 against 1, 3 is no change.
    const std::set<uint32_t> before(site_.list.begin(), site_.list.end());
    const std::set<uint32_t> after(chosen.begin(), chosen.end());
    if (before == after) return Answer::kNoChange;
    site_.list = chosen;
    return Answer::kChange;
  }
  // The tick is clear: a folder that was shared is reported with an empty list, one that was not
  // shared as unchanged.
  if (site_.shared) {
    site_.list.clear();
    return Answer::kChange;
  }
  return Answer::kNoChange;
}

void CSharePage::OnDialogCancel() {
  // site_.list is not restored here, so a list fetched by a refresh stays in it.
  if (outstanding_ && site_.cancelShareUsers) site_.cancelShareUsers(hwnd());
  outstanding_ = false;
}

}  // namespace kx
