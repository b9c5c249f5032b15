// The share page of the properties dialog driven by messages, over a recorded container: the
// share list asked for and shown, friends added and removed, and what OK hands on.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "host/friends.h"
#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/support/boxanswers.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/testframe.h"
#include "ui/propertiesdlg.h"

namespace kx {
namespace {

FriendInfo Friend(uint32_t uin, const char* name, uint32_t status) {
  FriendInfo f;
  f.uin = uin;
  f.nickname = Gbk(name);
  f.status = status;
  return f;
}

std::vector<FriendGroup> Groups(std::vector<FriendGroupInfo> more = {}) {
  std::vector<FriendGroupInfo> groups = {
      {1, Gbk("同学"), {Friend(9, "九", 30), Friend(10, "十", 10), Friend(123, "百", 20), Friend(5, "五", 10)}},
      {4, Gbk("同事"), {Friend(42, "甲", 0)}},
  };
  groups.insert(groups.end(), more.begin(), more.end());
  ComPtr<IKxFriendList> list;
  EXPECT_EQ(CreateFriendList(groups, list.Put()), S_OK);
  return ReadFriendGroups(list.Get());
}

class SharePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Open());
    g_boxes.clear();
    timer = SetTimer(nullptr, 0, 20, AnswerBoxes);
  }
  void TearDown() override {
    KillTimer(nullptr, timer);
    if (dlg && IsWindow(dlg->hwnd())) DestroyWindow(dlg->hwnd());
    delete dlg;
  }
  // Opens the properties of folder 77 with its share page shown.
  void Open(bool shared, bool known, std::vector<uint32_t> list = {}) {
    ItemInfo info;
    info.name = "photos";
    info.dirId = 77;
    ShareSite site;
    site.dirId = 77;
    site.shared = shared;
    site.listKnown = known;
    site.list = std::move(list);
    site.groups = groups;
    site.askShareUsers = [this](HWND page, UINT message) { asked.push_back({page, message}); };
    site.cancelShareUsers = [this](HWND page) { cancelled.push_back(page); };
    dlg = new CPropertiesDlg(info, [](const std::string&, const std::string&) {});
    dlg->AddSharePage(std::move(site), [this](const ShareSite& before, const std::vector<uint32_t>& l) {
      setShares.push_back(before.dirId);
      setList = l;
    });
    ASSERT_TRUE(dlg->CreateModeless(frame.hwnd()));
    ShowWindow(dlg->hwnd(), SW_SHOW);
    page = dlg->sharePage();
    ASSERT_NE(nullptr, page);
    dlg->SelectTab(1);
  }
  void Click(HWND owner, int id) {
    SendMessageA(owner, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(owner, id)));
  }
  void ClickOk() { Click(dlg->hwnd(), IDC_PROP_OK); }
  bool Enabled(int id) { return IsWindowEnabled(page->Item(id)) != FALSE; }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    HWND list = page->Item(IDC_SHARE_LIST);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      char text[128] = {};
      ListView_GetItemText(list, i, 0, text, sizeof text);
      out.push_back(Utf8(text));
    }
    return out;
  }
  void Answer(uint32_t code, std::vector<uint32_t> numbers) {
    SendMessageA(page->hwnd(), WM_SHARE_USERS_RESULT, code, reinterpret_cast<LPARAM>(&numbers));
  }
  void SelectFriend(uint32_t number) { TreeView_SelectItem(page->Item(IDC_SHARE_TREE), page->TreeNodeOf(number)); }
  bool Open_() { return IsWindow(dlg->hwnd()) && IsWindowVisible(dlg->hwnd()); }

  TestFrame frame;
  std::vector<FriendGroup> groups = Groups();
  UINT_PTR timer = 0;
  CPropertiesDlg* dlg = nullptr;
  CSharePage* page = nullptr;
  std::vector<std::pair<HWND, UINT>> asked;
  std::vector<HWND> cancelled;
  std::vector<uint32_t> setShares;
  std::vector<uint32_t> setList;
};

TEST_F(SharePage, AFolderNotSharedNeedsTheTickAndAFriendBeforeOk) {
  Open(false, false);
  char tab[32] = {};
  TCITEMA item = {};
  item.mask = TCIF_TEXT;
  item.pszText = tab;
  item.cchTextMax = sizeof tab;
  TabCtrl_GetItem(dlg->Item(IDC_PROP_TAB), 1, &item);
  EXPECT_EQ("共享", Utf8(tab));
  EXPECT_TRUE(asked.empty()) << "nothing to ask for a folder that is not shared";
  EXPECT_FALSE(page->IsItemVisible(IDC_SHARE_REFRESH));
  for (int id : {IDC_SHARE_TREE, IDC_SHARE_FIND, IDC_SHARE_LIST, IDC_SHARE_ADD, IDC_SHARE_ADD_ALL, IDC_SHARE_REMOVE,
                 IDC_SHARE_REMOVE_ALL})
    EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(IDC_SHARE_ON));
  EXPECT_TRUE(IsWindowEnabled(dlg->Item(IDC_PROP_OK)));

  CheckDlgButton(page->hwnd(), IDC_SHARE_ON, BST_CHECKED);
  Click(page->hwnd(), IDC_SHARE_ON);
  EXPECT_TRUE(Enabled(IDC_SHARE_ADD));
  ClickOk();
  ASSERT_TRUE(PumpUntil([] { return !g_boxes.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"对不起，您至少需要选择一个共享好友！"}, g_boxes);
  EXPECT_TRUE(Open_()) << "the dialog stays";
  EXPECT_TRUE(setShares.empty());

  SelectFriend(123);
  Click(page->hwnd(), IDC_SHARE_ADD);
  Click(page->hwnd(), IDC_SHARE_ADD);  // once only
  EXPECT_EQ(std::vector<std::string>{"百(123)"}, Rows());
  ClickOk();
  EXPECT_EQ(std::vector<uint32_t>{77}, setShares);
  EXPECT_EQ(std::vector<uint32_t>{123}, setList);
}

TEST_F(SharePage, TheShareListIsAskedForShownAndOkWithoutAChangeQueuesNothing) {
  Open(true, false);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(page->hwnd(), asked[0].first);
  EXPECT_EQ(static_cast<UINT>(WM_SHARE_USERS_RESULT), asked[0].second);
  EXPECT_TRUE(page->IsItemVisible(IDC_SHARE_REFRESH));
  EXPECT_FALSE(Enabled(IDC_SHARE_REFRESH)) << "while the request is out";
  EXPECT_FALSE(IsWindowEnabled(dlg->Item(IDC_PROP_OK))) << "until the list is known";
  dlg->SelectTab(0);
  EXPECT_TRUE(IsWindowEnabled(dlg->Item(IDC_PROP_OK))) << "the other tab does not wait";
  dlg->SelectTab(1);
  EXPECT_FALSE(IsWindowEnabled(dlg->Item(IDC_PROP_OK)));

  Answer(0, {10, 99999});
  EXPECT_TRUE(page->loaded());
  EXPECT_TRUE(IsWindowEnabled(dlg->Item(IDC_PROP_OK)));
  EXPECT_TRUE(Enabled(IDC_SHARE_REFRESH));
  EXPECT_EQ((std::vector<std::string>{"十(10)", "(99999)"}), Rows()) << "a stranger keeps his number";
  EXPECT_TRUE(g_boxes.empty()) << "no success box without the user's refresh";
  ClickOk();
  EXPECT_TRUE(setShares.empty()) << "the same friends: no change";
  EXPECT_TRUE(cancelled.empty());
}

TEST_F(SharePage, RefreshAnswersAndAFailureHoldsOk) {
  const struct {
    uint32_t code;
    std::vector<std::string> boxes;
    bool okEnabled;
  } cases[] = {
      {0, {"刷新目录共享列表成功"}, true},
      {5, {"刷新目录共享列表失败"}, false},
      {14, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Open(true, false);
    Answer(0, {42});
    g_boxes.clear();
    asked.clear();
    Click(page->hwnd(), IDC_SHARE_REFRESH);
    ASSERT_EQ(1u, asked.size());
    Click(page->hwnd(), IDC_SHARE_REFRESH);
    EXPECT_EQ(1u, asked.size()) << "one request at a time";
    Answer(c.code, c.code == 0 ? std::vector<uint32_t>{42, 9} : std::vector<uint32_t>{});
    if (!c.boxes.empty()) {
      ASSERT_TRUE(PumpUntil([] { return !g_boxes.empty(); }));
    }
    EXPECT_EQ(c.boxes, g_boxes);
    EXPECT_EQ(c.okEnabled, IsWindowEnabled(dlg->Item(IDC_PROP_OK)) != FALSE);
    EXPECT_TRUE(Enabled(IDC_SHARE_REFRESH));
    DestroyWindow(dlg->hwnd());
    delete dlg;
    dlg = nullptr;
  }
}

TEST_F(SharePage, ChangesUnsharingAndTheOutstandingRequestCancelled) {
  Open(true, true, {42});
  EXPECT_TRUE(asked.empty()) << "the list is known";
  EXPECT_EQ(std::vector<std::string>{"甲(42)"}, Rows());
  // A group adds its friends in the tree's order, by status ascending.
  HWND tree = page->Item(IDC_SHARE_TREE);
  TreeView_SelectItem(tree, TreeView_GetRoot(tree));
  Click(page->hwnd(), IDC_SHARE_ADD);
  EXPECT_EQ((std::vector<std::string>{"甲(42)", "五(5)", "十(10)", "百(123)", "九(9)"}), Rows());
  Click(page->hwnd(), IDC_SHARE_REMOVE_ALL);
  Click(page->hwnd(), IDC_SHARE_ADD_ALL);
  EXPECT_EQ((std::vector<std::string>{"九(9)", "十(10)", "百(123)", "五(5)", "甲(42)"}), Rows()) << "in the host's order";
  ListView_SetItemState(page->Item(IDC_SHARE_LIST), -1, 0, LVIS_SELECTED);
  ListView_SetItemState(page->Item(IDC_SHARE_LIST), 0, LVIS_SELECTED, LVIS_SELECTED);
  Click(page->hwnd(), IDC_SHARE_REMOVE);
  ClickOk();
  ASSERT_EQ(std::vector<uint32_t>{77}, setShares);
  EXPECT_EQ((std::vector<uint32_t>{10, 123, 5, 42}), setList);

  setShares.clear();
  Open(true, true, {42});
  CheckDlgButton(page->hwnd(), IDC_SHARE_ON, BST_UNCHECKED);
  Click(page->hwnd(), IDC_SHARE_ON);
  ClickOk();
  ASSERT_EQ(std::vector<uint32_t>{77}, setShares);
  EXPECT_TRUE(setList.empty()) << "unshares";

  Open(true, false);
  HWND asking = page->hwnd();
  Click(dlg->hwnd(), IDC_PROP_CANCEL);
  EXPECT_EQ(std::vector<HWND>{asking}, cancelled);
}

// The tree's order: 同学, 五(5), 十(10), 百(123), 九(9), 同事, 甲(42), 外, Bob(77), bobby(78).
TEST_F(SharePage, TypingSelectsAFriendAndTheKeysOfTheBoxWalkTheTreeAndAdd) {
  groups = Groups({{9, Gbk("外"), {Friend(77, "Bob", 10), Friend(78, "bobby", 20)}}});
  Open(true, true, {});
  HWND tree = page->Item(IDC_SHARE_TREE);
  HWND find = page->Item(IDC_SHARE_FIND);
  auto selected = [&] {
    char text[128] = {};
    TVITEMA item = {};
    item.mask = TVIF_TEXT;
    item.hItem = TreeView_GetSelection(tree);
    item.pszText = text;
    item.cchTextMax = sizeof text;
    if (!item.hItem || !TreeView_GetItem(tree, &item)) return std::string("<none>");
    return Utf8(text);
  };
  const struct {
    std::string typed;
    std::string selected;
  } typing[] = {
      {"1", "十(10)"},     // numbers for digits, in the tree's order
      {"12", "百(123)"},
      {"1234", "百(123)"},  // compared over the shorter length
      {Gbk("甲"), "甲(42)"},
      {"BO", "Bob(77)"},    // nicknames ignoring case
      {"x", "Bob(77)"},     // nothing found: the selection stays
      {"", "Bob(77)"},
  };
  for (const auto& t : typing) {
    SetWindowTextA(find, t.typed.c_str());
    EXPECT_EQ(t.selected, selected()) << Utf8(t.typed);
  }

  const struct {
    UINT key;
    std::string selected;
    std::string text;
  } walk[] = {
      // The box's new text names another friend first: it is not searched again.
      {VK_DOWN, "bobby(78)", "bobby"},
      {VK_DOWN, "bobby(78)", "bobby"},  // the last node stays
      {VK_UP, "Bob(77)", "Bob"},
      {VK_UP, "外", "外"},
      {VK_UP, "甲(42)", "甲"},          // into the last friend of the group before
      {VK_DOWN, "外", "外"},            // onto the next group
      {VK_UP, "甲(42)", "甲"},
  };
  for (const auto& w : walk) {
    SendMessageA(find, WM_KEYDOWN, w.key, 0);
    EXPECT_EQ(w.selected, selected()) << w.key;
    char text[64] = {};
    GetWindowTextA(find, text, sizeof text);
    EXPECT_EQ(w.text, Utf8(text));
  }
  TreeView_SelectItem(tree, TreeView_GetRoot(tree));
  SendMessageA(find, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ("同学", selected()) << "the first node stays";

  SetWindowTextA(find, "12");
  SendMessageA(find, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(std::vector<std::string>{"百(123)"}, Rows());
  EXPECT_EQ(0, GetWindowTextLengthA(find)) << "Enter in the box empties it";
  MSG enter = {find, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_EQ(DLGC_WANTALLKEYS, SendMessageA(find, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
                                  DLGC_WANTALLKEYS)
      << "a page's edit sees Enter";
}

}  // namespace
}  // namespace kx
