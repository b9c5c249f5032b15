// The friend picker (205): the host's friends under "我的好友", one node per group, with check
// boxes; OK adds the ticked friends to the caller's recipients and removes the unticked ones.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ui/dialog.h"
#include "ui/friends.h"

namespace kx {

// A friend's number with its place: group index in the low 16 bits, position in the group in
// the high 16 bits.
using FriendIndex = std::vector<std::pair<uint32_t, uint32_t>>;

class CFriendPickerDlg : public Dialog {
 public:
  // `faces` may be null (no pictures); `index` gets one pair per friend drawn.
  CFriendPickerDlg(const std::vector<FriendGroup>& groups, FriendIndex* index, HIMAGELIST faces,
                   std::vector<uint32_t>* recipients);
  ~CFriendPickerDlg() override;

  HWND tree() const;
  // The friend's number of a node; 0 for the root and the groups.
  uint32_t NumberOf(HTREEITEM item) const;
  bool Ticked(HTREEITEM item) const;
  // What a click on the item's check box does once the box changed: the subtree follows it and
  // the ancestors follow their children.
  void TickChanged(HTREEITEM item);

 protected:
  bool OnInit() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Fill();
  void SetTick(HTREEITEM item, bool ticked);
  void SetSubtree(HTREEITEM item, bool ticked);
  void FollowAncestors(HTREEITEM item);
  bool AllChildrenTicked(HTREEITEM parent) const;
  void Release();

  const std::vector<FriendGroup>& groups_;
  FriendIndex* index_;
  HIMAGELIST faces_;
  std::vector<uint32_t>* recipients_;
  HIMAGELIST images_ = nullptr;
  std::map<HTREEITEM, uint32_t> friends_;
};

}  // namespace kx
