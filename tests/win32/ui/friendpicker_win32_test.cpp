// The friend list as the dialogs read it from the host, and the friend picker driven by
// messages: its order, its ticks and what OK hands back.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/friends.h"
#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/testframe.h"
#include "ui/friendpickerdlg.h"
#include "ui/friends.h"

namespace kx {
namespace {

FriendInfo Friend(uint32_t uin, const char* name, uint32_t image = 0, uint32_t status = 0) {
  FriendInfo f;
  f.uin = uin;
  f.nickname = Gbk(name);
  f.image = image;
  f.gender = Gbk("男");
  f.status = status;
  return f;
}

// Two groups the picker shows and two it must leave out.
std::vector<FriendGroup> HostGroups() {
  std::vector<FriendGroupInfo> groups = {
      {1, Gbk("同学"), {Friend(9, "九", 3), Friend(10, "十", 6, 20), Friend(123, "百", 9, 30)}},
      {2, Gbk("陌生人"), {Friend(500, "陌")}},
      {3, Gbk("黑名单"), {Friend(600, "黑")}},
      {7, Gbk("同事"), {Friend(42, "甲"), Friend(7, "乙")}},
  };
  ComPtr<IKxFriendList> list;
  EXPECT_EQ(CreateFriendList(groups, list.Put()), S_OK);
  return ReadFriendGroups(list.Get());
}

std::string Label(HWND tree, HTREEITEM item) {
  char text[128] = {};
  TVITEMA it = {};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = text;
  it.cchTextMax = sizeof text;
  TreeView_GetItem(tree, &it);
  return Utf8(text);
}

std::vector<HTREEITEM> Children(HWND tree, HTREEITEM parent) {
  std::vector<HTREEITEM> out;
  for (HTREEITEM c = TreeView_GetChild(tree, parent); c; c = TreeView_GetNextSibling(tree, c)) out.push_back(c);
  return out;
}

std::vector<std::string> Labels(HWND tree, HTREEITEM parent) {
  std::vector<std::string> out;
  for (HTREEITEM c : Children(tree, parent)) out.push_back(Label(tree, c));
  return out;
}

TEST(FriendList, GroupsTwoAndThreeAreLeftOutAndTheRecordsAreRead) {
  const std::vector<FriendGroup> groups = HostGroups();
  ASSERT_EQ(2u, groups.size());
  EXPECT_EQ(1u, groups[0].id);
  EXPECT_EQ("同学", Utf8(groups[0].name));
  EXPECT_EQ(7u, groups[1].id);
  ASSERT_EQ(3u, groups[0].friends.size());
  const FriendEntry& hundred = groups[0].friends[2];
  EXPECT_EQ(123u, hundred.number);
  EXPECT_EQ("百", Utf8(hundred.nickname));
  EXPECT_EQ("男", Utf8(hundred.gender));
  EXPECT_EQ(9, hundred.face);
  EXPECT_EQ(30u, hundred.status);
  // A status of 20 and of 30 take the second and third picture of the face.
  EXPECT_EQ(3, FaceImageOf(groups[0].friends[0]));
  EXPECT_EQ(7, FaceImageOf(groups[0].friends[1]));
  EXPECT_EQ(11, FaceImageOf(hundred));
  EXPECT_TRUE(ReadFriendGroups(static_cast<IKxFriendList*>(nullptr)).empty());
}

class FriendPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Open());
    groups = HostGroups();
  }
  // Opens the picker over `recipients`; its nodes: root, the two groups.
  void Open() {
    dlg.reset(new CFriendPickerDlg(groups, &index, nullptr, &recipients));
    ASSERT_TRUE(dlg->CreateModeless(frame.hwnd()));
    ShowWindow(dlg->hwnd(), SW_SHOW);
    tree = dlg->tree();
    root = TreeView_GetRoot(tree);
    ASSERT_EQ(2u, Children(tree, root).size());
    classmates = Children(tree, root)[0];
    colleagues = Children(tree, root)[1];
  }
  HTREEITEM FriendNode(HTREEITEM group, const std::string& label) {
    for (HTREEITEM c : Children(tree, group))
      if (Label(tree, c) == label) return c;
    ADD_FAILURE() << "no node " << label;
    return nullptr;
  }
  bool Ticked(HTREEITEM item) { return dlg->Ticked(item); }
  // A real click on the node's check box: the pointer is put there and the buttons posted.
  void ClickBox(HTREEITEM item) {
    TreeView_EnsureVisible(tree, item);
    RECT r = {};
    ASSERT_TRUE(TreeView_GetItemRect(tree, item, &r, TRUE));
    TVHITTESTINFO hit = {};
    hit.pt.y = (r.top + r.bottom) / 2;
    bool found = false;
    for (hit.pt.x = r.left - 1; hit.pt.x > 0 && !found; --hit.pt.x) {
      found = TreeView_HitTest(tree, &hit) == item && (hit.flags & TVHT_ONITEMSTATEICON);
      if (found) break;
    }
    ASSERT_TRUE(found) << "the check box of " << Label(tree, item);
    POINT screen = hit.pt;
    ClientToScreen(tree, &screen);
    SetCursorPos(screen.x, screen.y);
    const bool was = Ticked(item);
    PostMessageA(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hit.pt.x, hit.pt.y));
    PostMessageA(tree, WM_LBUTTONUP, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
    ASSERT_TRUE(PumpUntil([&] { return Ticked(item) != was; }));
    PumpPending();
  }

  TestFrame frame;
  std::vector<FriendGroup> groups;
  FriendIndex index;
  std::vector<uint32_t> recipients;
  std::unique_ptr<CFriendPickerDlg> dlg;
  HWND tree = nullptr;
  HTREEITEM root = nullptr, classmates = nullptr, colleagues = nullptr;
};

TEST_F(FriendPicker, GroupsUnderMyFriendsWithFriendsDescendingAsText) {
  Open();
  char caption[64] = {};
  GetWindowTextA(dlg->hwnd(), caption, sizeof caption);
  EXPECT_EQ("请选择您要发送邮件的好友", Utf8(caption));
  EXPECT_EQ("我的好友", Label(tree, root));
  EXPECT_EQ((std::vector<std::string>{"同学", "同事"}), Labels(tree, root));
  EXPECT_EQ((std::vector<std::string>{"九(9)", "百(123)", "十(10)"}), Labels(tree, classmates));
  EXPECT_EQ((std::vector<std::string>{"乙(7)", "甲(42)"}), Labels(tree, colleagues));
  // The index keeps the insertion order with the place in the host's list.
  const FriendIndex expected = {{9, 0}, {10, 1u << 16}, {123, 2u << 16}, {42, 1}, {7, 1 | (1u << 16)}};
  EXPECT_EQ(expected, index);
  EXPECT_EQ(123u, dlg->NumberOf(FriendNode(classmates, "百(123)")));
  EXPECT_EQ(0u, dlg->NumberOf(classmates));
  // The friend's picture is 1 + its face picture; the group has the first.
  TVITEMA it = {};
  it.mask = TVIF_IMAGE;
  it.hItem = FriendNode(classmates, "十(10)");
  TreeView_GetItem(tree, &it);
  EXPECT_EQ(1 + 7, it.iImage);
}

TEST_F(FriendPicker, CurrentRecipientsComeTickedWithTheirWholeGroups) {
  const struct {
    std::vector<uint32_t> recipients;
    bool classmates, colleagues, root;
  } cases[] = {
      {{}, false, false, false},
      {{9, 10}, false, false, false},
      {{9, 10, 123}, true, false, false},
      {{9, 10, 123, 42, 7, 99999}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.recipients));
    recipients = c.recipients;
    index.clear();
    Open();
    EXPECT_EQ(c.classmates, Ticked(classmates));
    EXPECT_EQ(c.colleagues, Ticked(colleagues));
    EXPECT_EQ(c.root, Ticked(root));
    for (HTREEITEM f : Children(tree, classmates)) {
      const bool wanted = std::count(c.recipients.begin(), c.recipients.end(), dlg->NumberOf(f)) > 0;
      EXPECT_EQ(wanted, Ticked(f)) << Label(tree, f);
    }
    if (!c.recipients.empty()) {
      EXPECT_TRUE(TreeView_GetItemState(tree, classmates, TVIS_EXPANDED) & TVIS_EXPANDED) << "shown";
    }
    dlg->EndDialog(IDCANCEL);
    DestroyWindow(dlg->hwnd());
  }
}

TEST_F(FriendPicker, AGroupsBoxTicksItsFriendsAndOneFriendsUntickClearsItsAncestors) {
  Open();
  ClickBox(classmates);
  for (HTREEITEM f : Children(tree, classmates)) EXPECT_TRUE(Ticked(f)) << Label(tree, f);
  EXPECT_FALSE(Ticked(root)) << "the other group has no tick";
  ClickBox(colleagues);
  EXPECT_TRUE(Ticked(root)) << "every group is ticked";

  ClickBox(FriendNode(classmates, "十(10)"));
  EXPECT_FALSE(Ticked(classmates));
  EXPECT_FALSE(Ticked(root));
  EXPECT_TRUE(Ticked(colleagues));
  EXPECT_TRUE(Ticked(FriendNode(classmates, "九(9)")));

  // Ticking it again makes the group whole and so the root.
  ClickBox(FriendNode(classmates, "十(10)"));
  EXPECT_TRUE(Ticked(classmates));
  EXPECT_TRUE(Ticked(root));

  ClickBox(root);
  for (HTREEITEM g : {classmates, colleagues})
    for (HTREEITEM f : Children(tree, g)) EXPECT_FALSE(Ticked(f)) << Label(tree, f);
}

TEST_F(FriendPicker, OkAddsTheTickedRemovesTheUntickedAndKeepsNumbersNotInTheTree) {
  recipients = {77777, 10, 42};
  Open();
  ClickBox(FriendNode(classmates, "十(10)"));  // untick
  ClickBox(FriendNode(classmates, "百(123)"));
  ClickBox(FriendNode(colleagues, "乙(7)"));
  SendMessageA(dlg->hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(IDOK, dlg->result());
  EXPECT_EQ((std::vector<uint32_t>{77777, 42, 123, 7}), recipients);

  recipients = {10};
  index.clear();
  Open();
  ClickBox(FriendNode(classmates, "九(9)"));
  SendMessageA(dlg->hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(IDCANCEL, dlg->result());
  EXPECT_EQ(std::vector<uint32_t>{10}, recipients) << "Cancel changes nothing";
}

TEST_F(FriendPicker, ADoubleClickOnAFriendsLabelFlipsItsTick) {
  Open();
  ClickBox(FriendNode(colleagues, "甲(42)"));
  HTREEITEM seven = FriendNode(colleagues, "乙(7)");
  RECT r = {};
  ASSERT_TRUE(TreeView_GetItemRect(tree, seven, &r, TRUE));
  POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  POINT screen = at;
  ClientToScreen(tree, &screen);
  SetCursorPos(screen.x, screen.y);
  PostMessageA(tree, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  PostMessageA(tree, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  ASSERT_TRUE(PumpUntil([&] { return Ticked(seven); }));
  EXPECT_TRUE(Ticked(colleagues)) << "the group is whole";
}

}  // namespace
}  // namespace kx
