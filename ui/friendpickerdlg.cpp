/*
 * Lets the user tick recipients in a tree with one root, groups below it and friends below those.
 * Fill builds the nodes, records each friend's number in friends_ and ticks the current
 * recipients. A changed box is carried down to its descendants and then up to its ancestors, so a
 * group can stand for all its friends. The recipient list is written only in OnOK, which must read
 * the ticks before Release empties the tree and friends_.
 */
#include "ui/friendpickerdlg.h"

#include <algorithm>
#include <string>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "res/ui_ids.h"
#include "ui/fileicons.h"

namespace kx {
namespace {

// Posted after a click on a check box: the control has changed the box by the time it arrives.
constexpr UINT kMsgTickChanged = WM_APP + 205;

}  // namespace

CFriendPickerDlg::CFriendPickerDlg(const std::vector<FriendGroup>& groups, FriendIndex* index, HIMAGELIST faces,
                                   std::vector<uint32_t>* recipients)
    : Dialog(IDD_FRIEND_PICKER), groups_(groups), index_(index), faces_(faces), recipients_(recipients) {}

CFriendPickerDlg::~CFriendPickerDlg() { Release(); }

HWND CFriendPickerDlg::tree() const { return Item(IDC_FRIEND_TREE); }

// Runs from OnOK or OnCancel and again from the destructor, so it must tolerate a second call. The
// tree does not own the image list, which is therefore detached before it is destroyed.
void CFriendPickerDlg::Release() {
  if (hwnd() && tree()) {
    TreeView_SetImageList(tree(), nullptr, TVSIL_NORMAL);
    TreeView_DeleteAllItems(tree());
  }
  friends_.clear();
  if (images_) ImageList_Destroy(images_);
  images_ = nullptr;
}

bool CFriendPickerDlg::OnInit() {
  // The check boxes' pictures are made when the style is set on a live control.
  const LONG_PTR style = GetWindowLongPtrA(tree(), GWL_STYLE);
  SetWindowLongPtrA(tree(), GWL_STYLE, style & ~TVS_CHECKBOXES);
  SetWindowLongPtrA(tree(), GWL_STYLE, style | TVS_CHECKBOXES);
  images_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 16);
  // The folder goes in first, so that it is picture 0 and face i becomes picture 1 + i, as Fill
  // expects.
  if (HICON icon = SmallFolderIcon()) ImageList_AddIcon(images_, icon);
  const int faceCount = faces_ ? ImageList_GetImageCount(faces_) : 0;
  for (int i = 0; i < faceCount; ++i) {
    HICON face = ImageList_GetIcon(faces_, i, ILD_NORMAL);
    ImageList_AddIcon(images_, face);
    // ImageList_GetIcon makes a new icon and ImageList_AddIcon copies it, so this one has to be
    // freed here.
    if (face) DestroyIcon(face);
  }
  TreeView_SetImageList(tree(), images_, TVSIL_NORMAL);
  Fill();
  return true;
}

void CFriendPickerDlg::Fill() {
  HWND t = tree();
  TVINSERTSTRUCTA insert = {};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  // Every node starts with an empty box, whatever the control gives new items.
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
  // State image 1 is the empty box and 2 the ticked one.
  insert.item.state = INDEXTOSTATEIMAGEMASK(1);
  insert.item.stateMask = TVIS_STATEIMAGEMASK;
  std::string rootText = LoadKxString(kIdsMyFriends);
  insert.item.pszText = &rootText[0];
  HTREEITEM root = TreeView_InsertItem(t, &insert);

  for (size_t g = 0; g < groups_.size(); ++g) {
    const FriendGroup& group = groups_[g];
    std::string name = group.name;
    insert.hParent = root;
    insert.hInsertAfter = TVI_LAST;
    insert.item.pszText = &name[0];
    insert.item.iImage = insert.item.iSelectedImage = 0;
    HTREEITEM groupNode = TreeView_InsertItem(t, &insert);
    // Descending by the number written in decimal, compared as text.
    std::vector<std::pair<std::string, HTREEITEM>> drawn;
    for (size_t p = 0; p < group.friends.size(); ++p) {
      const FriendEntry& f = group.friends[p];
      const std::string key = std::to_string(f.number);
      // Finds the first node already placed whose text is smaller. Numbers 100, 95 and 20 end up
      // as 95, 20, 100, because "1" sorts below "2" and "9".
      auto before = std::find_if(drawn.begin(), drawn.end(), [&](const auto& d) { return d.first < key; });
      std::string label = f.nickname + "(" + std::to_string(f.number) + ")";
      insert.hParent = groupNode;
      // `drawn` mirrors the order of the nodes in the tree, so its previous entry is the sibling
      // to insert after.
      insert.hInsertAfter = before == drawn.begin() ? TVI_FIRST : std::prev(before)->second;
      insert.item.pszText = &label[0];
      insert.item.iImage = insert.item.iSelectedImage = 1 + FaceImageOf(f);
      HTREEITEM node = TreeView_InsertItem(t, &insert);
      drawn.insert(before, {key, node});
      friends_[node] = f.number;
      // The low 16 bits hold the group and the high 16 bits the friend's place in the group's own
      // list, not in the sorted tree. Friend 3 of group 2 gives 0x00030002.
      if (index_) index_->push_back({f.number, static_cast<uint32_t>(g & 0xFFFF) | static_cast<uint32_t>(p << 16)});
    }
  }
  // Expanding works only on a node that already has children, so it waits until the groups are in.
  if (root) TreeView_Expand(t, root, TVE_EXPAND);

  // The current recipients come ticked, with their groups when whole, and shown.
  if (!recipients_) return;
  for (const auto& [node, number] : friends_) {
    if (std::find(recipients_->begin(), recipients_->end(), number) == recipients_->end()) continue;
    SetTick(node, true);
    FollowAncestors(node);
    for (HTREEITEM up = TreeView_GetParent(t, node); up; up = TreeView_GetParent(t, up)) TreeView_Expand(t, up, TVE_EXPAND);
  }
}

// The result 0 marks the root or a group, which OnNotify uses to tell them from friends.
uint32_t CFriendPickerDlg::NumberOf(HTREEITEM item) const {
  auto it = friends_.find(item);
  return it == friends_.end() ? 0 : it->second;
}

bool CFriendPickerDlg::Ticked(HTREEITEM item) const { return TreeView_GetCheckState(tree(), item) == 1; }

void CFriendPickerDlg::SetTick(HTREEITEM item, bool ticked) {
  TreeView_SetCheckState(tree(), item, ticked ? TRUE : FALSE);
}

void CFriendPickerDlg::SetSubtree(HTREEITEM item, bool ticked) {
  SetTick(item, ticked);
  for (HTREEITEM c = TreeView_GetChild(tree(), item); c; c = TreeView_GetNextSibling(tree(), c)) SetSubtree(c, ticked);
}

// A group without friends does not count as whole. It starts unticked, so ticking every friend
// elsewhere does not tick the root.
bool CFriendPickerDlg::AllChildrenTicked(HTREEITEM parent) const {
  HTREEITEM c = TreeView_GetChild(tree(), parent);
  if (!c) return false;
  for (; c; c = TreeView_GetNextSibling(tree(), c))
    if (!Ticked(c)) return false;
  return true;
}

// An unticked item clears every ancestor. A ticked one ticks its parent only if all siblings are
// ticked, then tries the next level in the same way.
void CFriendPickerDlg::FollowAncestors(HTREEITEM item) {
  const bool ticked = Ticked(item);
  for (HTREEITEM up = TreeView_GetParent(tree(), item); up; up = TreeView_GetParent(tree(), up)) {
    if (!ticked) {
      SetTick(up, false);
    } else if (AllChildrenTicked(up)) {
      SetTick(up, true);
    } else {
      break;  // higher nodes cannot be whole either
    }
  }
}

// Expects the box to have its new state already; that state is copied to the subtree before the
// ancestors are judged.
void CFriendPickerDlg::TickChanged(HTREEITEM item) {
  if (!item) return;
  SetSubtree(item, Ticked(item));
  FollowAncestors(item);
}

bool CFriendPickerDlg::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->idFrom != IDC_FRIEND_TREE) return Dialog::OnNotify(header, result);
  if (header->code == NM_CLICK || header->code == NM_DBLCLK) {
    TVHITTESTINFO hit = {};
    // The click notification carries no position, so the cursor is used.
    GetCursorPos(&hit.pt);
    ScreenToClient(tree(), &hit.pt);
    HTREEITEM item = TreeView_HitTest(tree(), &hit);
    // The zero result leaves the toggling to the control; the posted message then spreads the new
    // state.
    if (item && (hit.flags & TVHT_ONITEMSTATEICON)) {
      TreeView_SelectItem(tree(), item);
      PostMessageA(hwnd(), kMsgTickChanged, 0, reinterpret_cast<LPARAM>(item));
      *result = 0;
      return true;
    }
    // Here the code toggles the box itself, so ancestors can follow at once. Groups and the root
    // give 0 and keep their normal expanding on a double click.
    if (header->code == NM_DBLCLK && item && (hit.flags & TVHT_ONITEMLABEL) && NumberOf(item)) {
      SetTick(item, !Ticked(item));
      FollowAncestors(item);
      *result = 1;  // a friend has nothing to expand
      return true;
    }
  }
  // The control toggles the selected box on Space after this notification, so the follow-up is
  // posted as for a click.
  if (header->code == TVN_KEYDOWN && reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey == VK_SPACE) {
    PostMessageA(hwnd(), kMsgTickChanged, 0, reinterpret_cast<LPARAM>(TreeView_GetSelection(tree())));
    *result = 0;
    return true;
  }
  return Dialog::OnNotify(header, result);
}

LRESULT CFriendPickerDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kMsgTickChanged) {
    HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
    if (friends_.count(item) || TreeView_GetParent(tree(), item) || item == TreeView_GetRoot(tree())) TickChanged(item);
    return 0;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

void CFriendPickerDlg::OnOK() {
  if (recipients_) {
    // Edits the list in place: numbers that are not in the tree stay, and new ones go to the end.
    // With {7, 9}, where 7 is not in the tree, 9 is unticked and 12 is ticked, the result is {7,
    // 12}.
    for (const auto& [node, number] : friends_) {
      auto at = std::find(recipients_->begin(), recipients_->end(), number);
      if (Ticked(node)) {
        if (at == recipients_->end()) recipients_->push_back(number);
      } else if (at != recipients_->end()) {
        recipients_->erase(at);
      }
    }
  }
  Release();
  EndDialog(IDOK);
}

void CFriendPickerDlg::OnCancel() {
  Release();
  EndDialog(IDCANCEL);
}

}  // namespace kx
