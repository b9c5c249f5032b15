/*
 * Lets the user pick a folder of the own disk from a tree. The constructor loads the Rich Edit
 * library the template needs, OnInit sets the texts and fills the tree, and OnOK reads the
 * selected node's folder id, looks it up in the data manager again and stores it. The id in a
 * node's lParam is the one link between tree and data, so no item pointer outlives FillTree.
 */
#include "ui/selectdirdlg.h"

#include <richedit.h>

#include <utility>
#include <vector>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "platform/trace.h"
#include "res/ui_ids.h"
#include "ui/fileicons.h"

namespace kx {

namespace {

// The template's heading box is a Rich Edit 2.0 control, loaded from the system folder only.
bool LoadRichEdit() {
  // The static loads the library once and never frees it, as its window class must stay registered
  // while a heading box exists. A failed load is not tried again.
  static HMODULE module = LoadLibraryExA("riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr;
}

}  // namespace

CSelectDirDlg::CSelectDirDlg(CKxDiskDataManager* data, std::string title, std::string heading)
    : Dialog(IDD_SELECT_DIR),
      data_(data),
      title_(title.empty() ? LoadKxString(kIdsPickDirTitle) : std::move(title)),
      heading_(heading.empty() ? LoadKxString(kIdsPickDirHeading) : std::move(heading)) {
  // This must come before the dialog window is created, since the template names a class that the
  // library registers.
  if (!LoadRichEdit()) Trace("CSelectDirDlg: riched20.dll not loaded");
}

CSelectDirDlg::~CSelectDirDlg() = default;

bool CSelectDirDlg::OnInit() {
  SetWindowTextA(hwnd(), title_.c_str());
  HWND box = Item(IDC_SELECT_DIR_HEADING);
  SendMessageA(box, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
  SetWindowTextA(box, heading_.c_str());
  HWND list = tree();
  TreeView_SetImageList(list, SharedFileIcons(false), TVSIL_NORMAL);
  TreeView_SetBkColor(list, RGB(255, 255, 255));
  FillTree();
  return true;
}

// Folders only, walked without recursion: a disk may nest folders deeper than a stack allows.
void CSelectDirDlg::FillTree() {
  HWND list = tree();
  // One icon index serves the whole tree, as the nodes are all folders.
  const int image = FileIconIndex(std::string(), true);
  std::vector<std::pair<HTREEITEM, DiskItem*>> pending = {{TVI_ROOT, data_->OwnRoot()}};
  HTREEITEM root = nullptr;
  while (!pending.empty()) {
    auto [parent, dir] = pending.back();
    pending.pop_back();
    TVINSERTSTRUCTA insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<char*>(dir->name.c_str());
    insert.item.iImage = insert.item.iSelectedImage = image;
    insert.item.lParam = static_cast<LPARAM>(dir->DirId());
    HTREEITEM node = TreeView_InsertItem(list, &insert);
    // A folder that could not be inserted is left out with its whole subtree, as its children
    // would have no parent node.
    if (!node) continue;
    if (!root) root = node;
    // Reversed onto the stack, so that siblings keep their order.
    for (auto it = dir->subDirs.rbegin(); it != dir->subDirs.rend(); ++it) pending.emplace_back(node, it->get());
  }
  if (!root) return;
  TreeView_Expand(list, root, TVE_EXPAND);
  TreeView_SelectItem(list, root);
}

HWND CSelectDirDlg::tree() const { return Item(IDC_SELECT_DIR_TREE); }

HTREEITEM CSelectDirDlg::NodeOf(uint32_t dirId) const {
  HWND list = tree();
  std::vector<HTREEITEM> pending;
  if (HTREEITEM root = TreeView_GetRoot(list)) pending.push_back(root);
  while (!pending.empty()) {
    HTREEITEM node = pending.back();
    pending.pop_back();
    TVITEMA item = {};
    item.mask = TVIF_PARAM;
    item.hItem = node;
    // Folder ids are compared, so the visiting order, last sibling first, does not matter for
    // unique ids.
    if (TreeView_GetItem(list, &item) && static_cast<uint32_t>(item.lParam) == dirId) return node;
    for (HTREEITEM child = TreeView_GetChild(list, node); child; child = TreeView_GetNextSibling(list, child)) {
      pending.push_back(child);
    }
  }
  return nullptr;
}

std::string CSelectDirDlg::heading() const {
  HWND box = Item(IDC_SELECT_DIR_HEADING);
  // A rich edit counts characters here, and a GBK character takes two bytes.
  const int n = GetWindowTextLengthA(box);
  // For four double-byte characters n is 4 and the buffer 9 bytes: eight for text, one for the
  // terminator.
  std::string text(static_cast<size_t>(n > 0 ? n : 0) * 2 + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(box, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A folder removed since the tree was filled is not handed out; the dialog stays.
void CSelectDirDlg::OnOK() {
  HWND list = tree();
  TVITEMA item = {};
  item.mask = TVIF_PARAM;
  item.hItem = TreeView_GetSelection(list);
  // With nothing selected, OK does nothing and the dialog stays open.
  if (!item.hItem || !TreeView_GetItem(list, &item)) return;
  const auto id = static_cast<uint32_t>(item.lParam);
  const DiskItem* dir = data_->FindDir(id);
  if (!dir || !dir->IsDirectory()) return;
  chosen_ = true;
  chosenId_ = id;
  EndDialog(IDOK);
}

}  // namespace kx
