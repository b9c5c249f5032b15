/*
 * Handles dragging into, inside and out of the pane's tree and list. Both controls are subclassed,
 * and their drop targets' messages reach OnDragOver and OnDrop through ControlProc. Files from the
 * shell are uploaded, while the pane's own items are moved, or copied when they are a friend's. A
 * drag out offers the shell an empty temporary file, since the real files are not on this computer
 * yet; when a shell notice shows where its copy landed, OnShellChange deletes the copy and
 * downloads the dragged items into that folder. The flags dragging_ and waiting_ tell these stages
 * apart: the first covers the drag loop, the second the wait for that notice.
 */
#include "ui/panedrop.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "model/diskdatamanager.h"
#include "model/diskitem.h"
#include "platform/win32/sysutil.h"
#include "plugin/module.h"
#include "ui/panecontainer.h"
#include "util/pathparts.h"
#include "util/text.h"

namespace kx {
namespace {

constexpr UINT_PTR kSubclassId = 0x4B58444E;  // the drop handling's own subclass of a control

// Registered at module start; the same name gives the same number when it was not.
UINT DragClipboardFormat() {
  const UINT registered = ModuleDragFormat();
  return registered != 0 ? registered : RegisterClipboardFormatA("KxDisk_Tree_DragDrop10");
}

// The latest drag out's placeholder, kept after the file goes: data naming it came from the
// module and names no file of the user's.
std::string& ModulePlaceholder() {
  static std::string path;
  return path;
}

const DiskItem* RootOf(const DiskItem* item) {
  while (item && item->parent) item = item->parent;
  return item;
}

// An item counts as within itself, which is how MayDrop refuses a drop of a folder onto itself.
bool Within(const DiskItem* item, const DiskItem* ancestor) {
  for (const DiskItem* at = item; at; at = at->parent) {
    if (at == ancestor) return true;
  }
  return false;
}

// Roots and the user's own system folders must stay in place. A folder with an owner number is not
// fixed, even when its id is in the system range; files are not fixed either.
bool IsFixed(const DiskItem* item) {
  if (!item->IsDirectory()) return false;
  return !item->parent || (item->ownerUin == 0 && IsSystemDirId(item->DirId()));
}

std::string GlobalBytes(HGLOBAL memory) {
  std::string bytes;
  if (!memory) return bytes;
  // GlobalSize may report more than was asked for when the block was made, so there can be stray
  // bytes at the end. DecodeDragPath relies on the stored length for that reason.
  const SIZE_T size = GlobalSize(memory);
  const void* p = GlobalLock(memory);
  if (!p) return bytes;
  bytes.assign(static_cast<const char*>(p), size);
  GlobalUnlock(memory);
  return bytes;
}

bool HasFormat(IDataObject* data, CLIPFORMAT format) {
  // This asks whether the format is offered without fetching the data.
  FORMATETC f = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return data && data->QueryGetData(&f) == S_OK;
}

// After a true result the caller owns the medium and must release it with ReleaseStgMedium.
bool ReadFormat(IDataObject* data, CLIPFORMAT format, STGMEDIUM* medium) {
  FORMATETC f = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return data && SUCCEEDED(data->GetData(&f, medium)) && medium->tymed == TYMED_HGLOBAL && medium->hGlobal;
}

std::vector<std::string> DroppedPaths(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT n = DragQueryFileA(drop, i, nullptr, 0);
    // An empty or overlong path is skipped by itself; the other files of the drop still go
    // through.
    if (n == 0 || n > kMaxDroppedPath) continue;
    std::string path(n + 1, '\0');
    DragQueryFileA(drop, i, &path[0], n + 1);
    path.resize(n);
    paths.push_back(path);
  }
  return paths;
}

// The pane's own drag allows the shell a copy only (a move would take the placeholder away
// unseen); its moves inside the pane then answer with the copy the drag loop lets through.
DWORD MoveEffect(DWORD allowed) { return (allowed & DROPEFFECT_MOVE) != 0 ? DROPEFFECT_MOVE : DROPEFFECT_COPY; }

// Compares byte by byte. CharUpperA converts a single character when it is given a small number in
// place of a pointer, and the step through unsigned char keeps bytes from 0x80 up from turning
// into large pointer values.
bool SameNameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(x)))) ==
                  CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(y))));
         });
}

std::string NamePart(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The separator is dropped: "C:\Docs\a.tmp" gives "C:\Docs", and a bare name gives an empty
// string.
std::string FolderPart(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// The shell's file list naming one file: the 20-byte header, the path, its zero, one more.
std::string FileListOf(const std::string& path) {
  DROPFILES header = {};
  // The offset from the start of the block to the first path. A path of 10 bytes makes a block of
  // 20 + 10 + 2 = 32 bytes.
  header.pFiles = sizeof(DROPFILES);
  header.pt.x = header.pt.y = 0;
  header.fNC = FALSE;
  header.fWide = FALSE;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
  bytes += path;
  bytes.append(2, '\0');
  return bytes;
}

// The data a drag out offers: the placeholder as a file list, and the drag format, rendered
// only while the cursor is inside the pane (a drop outside the disk window gets no disk path).
class DragOutData final : public GlobalDataObject {
 public:
  DragOutData(std::string placeholder, std::string diskPath, HWND source, UINT dragFormat)
      : GlobalDataObject({static_cast<CLIPFORMAT>(dragFormat), CF_HDROP}),
        placeholder_(std::move(placeholder)),
        path_(std::move(diskPath)),
        source_(source) {}

 private:
  // The file list is given wherever the cursor is; the drag format is refused outside the source
  // window, so the result depends on when a target asks.
  bool Render(CLIPFORMAT format, std::string* bytes) const override {
    if (format == CF_HDROP) {
      *bytes = FileListOf(placeholder_);
      return true;
    }
    if (!CursorInSource()) return false;
    *bytes = EncodeDragPath(path_);
    return true;
  }
  bool CursorInSource() const {
    POINT at;
    // The position is taken at the moment of the request, and a source window that is already gone
    // counts as outside.
    if (!GetCursorPos(&at) || !IsWindow(source_)) return false;
    ScreenToClient(source_, &at);
    RECT client;
    GetClientRect(source_, &client);
    return PtInRect(&client, at) != FALSE;
  }

  std::string placeholder_;
  std::string path_;
  HWND source_;
};

// A drag source that goes on while the left button is held and stops on Escape.
class DragSource final : public UnknownOf<IDropSource, IID_IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    // Escape is tested first, so it cancels even if the buttons are released at the same time.
    // Either mouse button keeps the drag going, and the drop comes once both are up.
    if (escape) return DRAGDROP_S_CANCEL;
    if ((keys & (MK_LBUTTON | MK_RBUTTON)) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

// True for the latest placeholder even after its file is deleted, and false for everything until a
// first drag has begun. Case is ignored, as in Windows paths.
bool IsDragPlaceholder(const std::string& path) {
  return !ModulePlaceholder().empty() && CompareNoCase(path, ModulePlaceholder()) == 0;
}

// The layout is a four-byte length, lowest byte first, then the path and a zero that the length
// does not count. "abc" becomes 03 00 00 00 61 62 63 00.
std::string EncodeDragPath(const std::string& path) {
  std::string data(4, '\0');
  const uint32_t n = static_cast<uint32_t>(path.size());
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  data += path;
  data += '\0';
  return data;
}

// Leaves `path` untouched on failure. Extra bytes after the path are accepted: for "abc" the data
// has 8 bytes, and the length 3 is within the 4 that follow the header.
bool DecodeDragPath(const std::string& data, std::string* path) {
  if (data.size() < 4) return false;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  // The size test above keeps size() - 4 from wrapping round. A length with its top bit set is
  // refused as negative.
  if (static_cast<int32_t>(n) < 0 || n > data.size() - 4) return false;
  path->assign(data, 4, n);
  return true;
}

PaneDrop::PaneDrop(CDiskPaneViewContainer* container, CKxDiskDataManager* data, HWND tree, HWND list)
    : container_(container), data_(data), tree_(tree), list_(list), dragFormat_(DragClipboardFormat()) {
  // The clock and the drag loop are held as replaceable members; these are the defaults.
  clock = [] { return static_cast<uint32_t>(GetTickCount()); };
  runDrag = [](IDataObject* object, DWORD allowed) {
    DragSource* source = new DragSource();
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = DoDragDrop(object, source, allowed, &effect);
    source->Release();
    // A cancelled or failed drag is reported as no effect, which BeginDrag takes as the sign to
    // clean up.
    return hr == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
  };
  treeTarget_ = new CKxDiskDropTarget(tree_);
  listTarget_ = new CKxDiskDropTarget(list_);
  // The subclass goes on before the targets are registered, so a handler is in place when the
  // first drag message comes. It holds a plain pointer to this object, which is why the destructor
  // must take it off.
  for (HWND control : {tree_, list_}) SetWindowSubclass(control, ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  treeTarget_->Register();
  listTarget_->Register();
}

// Notices are stopped before the placeholder is deleted. The controls may have been destroyed
// earlier, hence the IsWindow test; the drop targets are then revoked and their references given
// up.
PaneDrop::~PaneDrop() {
  DeregisterShellNotify();
  DeletePlaceholder();
  for (HWND control : {tree_, list_}) {
    if (IsWindow(control)) RemoveWindowSubclass(control, ControlProc, kSubclassId);
  }
  treeTarget_->Revoke();
  listTarget_->Revoke();
  treeTarget_->Release();
  listTarget_->Release();
}

LRESULT CALLBACK PaneDrop::ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR refData) {
  auto* self = reinterpret_cast<PaneDrop*>(refData);
  // For other messages wParam is something else, so `info` is used in the two drag cases alone.
  const auto* info = reinterpret_cast<const COleDropInfo*>(wParam);
  switch (msg) {
    case kMsgDragOver:
      return info ? self->OnDragOver(hwnd, *info) : DROPEFFECT_NONE;
    case kMsgDrop:
      return info ? self->OnDrop(hwnd, *info) : DROPEFFECT_NONE;
    case kMsgDropEx:
      return -1;
    case kMsgDragLeave:
      self->OnDragLeave(hwnd);
      return 0;
    case WM_NCDESTROY:
      // The control goes before the pane: OLE and the subclass let go of it now.
      if (hwnd == self->tree_ || hwnd == self->list_) {
        (hwnd == self->tree_ ? self->treeTarget_ : self->listTarget_)->Revoke();
        // The message still goes on to the control below. The target object itself lives until the
        // destructor releases it.
        RemoveWindowSubclass(hwnd, ControlProc, kSubclassId);
      }
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// While the pane is the drag source only its own format counts, else only the shell's files;
// the pane has nothing to make of dropped text or pictures.
DragFormat PaneDrop::FormatOf(IDataObject* data) const {
  if (dragging_) return HasFormat(data, static_cast<CLIPFORMAT>(dragFormat_)) ? DragFormat::kDiskItems : DragFormat::kNone;
  return HasFormat(data, CF_HDROP) ? DragFormat::kShellFiles : DragFormat::kNone;
}

// Finds the folder a drop at this point would go to. `node` is filled for the tree alone.
DiskItem* PaneDrop::TargetAt(HWND control, POINT point, HTREEITEM* node) const {
  if (control == tree_) {
    TVHITTESTINFO hit = {};
    hit.pt = point;
    HTREEITEM at = TreeView_HitTest(tree_, &hit);
    // Blank space beside a label, or the expand button, is no target in the tree.
    if (!at || !(hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON))) return nullptr;
    if (node) *node = at;
    return container_->ItemOf(at);
  }
  LVHITTESTINFO hit = {};
  hit.pt = point;
  const int row = ListView_HitTest(list_, &hit);
  if (row >= 0) {
    DiskItem* at = container_->ListRow(row);
    // A file's row or empty space in the list means the folder that is open.
    if (at && at->IsDirectory()) return at;
  }
  return container_->CurrentFolder();
}

bool PaneDrop::MayDrop(const std::vector<DiskItem*>& items, const DiskItem* target, DragFormat format) const {
  // Drops go into the user's own disk; a folder under another root, such as the friends' one, is
  // refused.
  if (!target || !target->IsDirectory() || RootOf(target) != data_->OwnRoot()) return false;
  if (format == DragFormat::kShellFiles) return true;
  // The list is empty when the dragged items no longer exist, and then there is nothing to accept.
  if (format != DragFormat::kDiskItems || items.empty()) return false;
  // One unsuitable or busy item refuses the whole drop, so a selection is not moved in part.
  for (const DiskItem* item : items) {
    // Not onto itself, not into its own subtree, not where it already is.
    if (Within(target, item) || item->parent == target || IsFixed(item)) return false;
    if (container_->engines().ItemBusy(data_->GetItemPath(item))) return false;
  }
  return true;
}

// The drag keeps paths and not pointers, because the items can change while it lasts. They are
// looked up afresh on each call, and those that are gone are left out.
std::vector<DiskItem*> PaneDrop::DraggedItems() const {
  std::vector<DiskItem*> items;
  for (const std::string& path : dragged_) {
    if (DiskItem* item = data_->FindByPath(path)) items.push_back(item);
  }
  return items;
}

LRESULT PaneDrop::OnDragOver(HWND control, const COleDropInfo& info) {
  const DragFormat format = FormatOf(info.dataObject);
  HTREEITEM node = nullptr;
  DiskItem* target = format == DragFormat::kNone ? nullptr : TargetAt(control, info.point, &node);
  if (control == list_) {
    // The row under the cursor is highlighted for the drag.
    LVHITTESTINFO hit = {};
    hit.pt = info.point;
    const int row = target ? ListView_HitTest(list_, &hit) : -1;
    // The list is touched when the row changes and not on each mouse move; -1 means no row is
    // highlighted.
    if (row != listHighlight_) {
      if (listHighlight_ >= 0) ListView_SetItemState(list_, listHighlight_, 0, LVIS_DROPHILITED);
      if (row >= 0) ListView_SetItemState(list_, row, LVIS_DROPHILITED, LVIS_DROPHILITED);
      listHighlight_ = row;
    }
  }
  const bool accepted = target && MayDrop(DraggedItems(), target, format);
  if (control == tree_) {
    if (!accepted) {
      TreeView_SelectDropTarget(tree_, nullptr);
    } else {
      TreeView_SelectDropTarget(tree_, node);
      // A folder the cursor stays on opens.
      const uint32_t now = clock();
      // A new node restarts the wait. The unsigned difference stays right when the tick count
      // wraps to zero: from 0xFFFFFF00 to 0x00000100 it is 512.
      if (node != hoverNode_) {
        hoverNode_ = node;
        hoverSince_ = now;
      } else if (now - hoverSince_ > kHoverExpandMs) {
        TreeView_Expand(tree_, node, TVE_EXPAND);
      }
    }
  }
  if (!accepted) return DROPEFFECT_NONE;
  if (format == DragFormat::kShellFiles) return DROPEFFECT_COPY;
  bool friends = false;
  // A single friend's item makes the answer a copy for the whole selection, in line with what
  // OnDrop returns.
  for (const DiskItem* item : DraggedItems()) friends = friends || RootOf(item) == data_->SharedRoot();
  return friends ? DROPEFFECT_COPY : MoveEffect(info.allowedEffects);
}

LRESULT PaneDrop::OnDrop(HWND control, const COleDropInfo& info) {
  // Must be read before dragging_ is cleared below, since FormatOf would then look for shell files
  // and find the placeholder.
  const DragFormat format = FormatOf(info.dataObject);
  const std::vector<DiskItem*> items = DraggedItems();
  const bool internal = dragging_;
  HTREEITEM node = nullptr;
  DiskItem* target = TargetAt(control, info.point, &node);
  ClearHighlight();
  if (internal) {
    // The drag ends here: nothing waits for the shell.
    dragging_ = false;
    // Done even if the drop is then refused. Otherwise a later shell notice could still be taken
    // for the placeholder's copy and start a download.
    waiting_ = false;
    DeregisterShellNotify();
  }
  if (!target || !MayDrop(items, target, format)) return DROPEFFECT_NONE;
  STGMEDIUM medium = {};
  if (format == DragFormat::kDiskItems) {
    if (!ReadFormat(info.dataObject, static_cast<CLIPFORMAT>(dragFormat_), &medium)) return DROPEFFECT_NONE;
    std::string path;
    // The decoded path serves as a check that the data is readable; what is moved comes from
    // `items`, found before dragged_ is cleared.
    const bool read = DecodeDragPath(GlobalBytes(medium.hGlobal), &path);
    ReleaseStgMedium(&medium);
    DeletePlaceholder();
    dragged_.clear();
    if (!read) return DROPEFFECT_NONE;
    std::vector<std::string> own;
    std::vector<std::string> friends;
    // A mixed selection is split in two: the user's own items are moved and the friends' are
    // copied. Both path lists are complete before either engine starts.
    for (DiskItem* item : items) {
      (RootOf(item) == data_->SharedRoot() ? friends : own).push_back(data_->GetItemPath(item));
    }
    if (!own.empty()) container_->engines().Move(own, target->DirId());
    if (!friends.empty()) container_->engines().CopyFromFriends(friends, target->DirId());
    return friends.empty() ? MoveEffect(info.allowedEffects) : DROPEFFECT_COPY;
  }
  if (!ReadFormat(info.dataObject, CF_HDROP, &medium)) return DROPEFFECT_NONE;
  // The paths are copied out before the medium is released, because the drop handle belongs to it.
  std::vector<std::string> paths = DroppedPaths(static_cast<HDROP>(medium.hGlobal));
  ReleaseStgMedium(&medium);
  if (paths.empty()) return DROPEFFECT_NONE;
  container_->engines().UploadInto(paths, target->DirId(), 0);
  return DROPEFFECT_COPY;
}

void PaneDrop::OnDragLeave(HWND) { ClearHighlight(); }

void PaneDrop::OnShellMessage(WPARAM wParam, LPARAM lParam) {
  if (!waiting_) return;
  std::string path;
  const auto* pidls = reinterpret_cast<const LPCITEMIDLIST*>(wParam);
  // An event other than a creation leaves the path empty, and OnShellChange takes that as a reason
  // to stop waiting.
  if ((lParam & SHCNE_CREATE) != 0 && pidls && pidls[0]) {
    char buffer[MAX_PATH] = {};
    if (SHGetPathFromIDListA(pidls[0], buffer)) path = buffer;
  }
  OnShellChange(path);
}

void PaneDrop::ClearHighlight() {
  TreeView_SelectDropTarget(tree_, nullptr);
  if (listHighlight_ >= 0) ListView_SetItemState(list_, listHighlight_, 0, LVIS_DROPHILITED);
  listHighlight_ = -1;
  // Forgetting the node makes the hover time start from zero on the next visit.
  hoverNode_ = nullptr;
}

bool PaneDrop::BeginDrag(HWND control, HTREEITEM node) {
  std::vector<DiskItem*> items;
  if (control == tree_) {
    if (DiskItem* item = container_->ItemOf(node ? node : TreeView_GetSelection(tree_))) items.push_back(item);
  } else {
    for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) {
      if (DiskItem* at = container_->ListRow(row)) items.push_back(at);
    }
  }
  if (items.empty()) return false;
  for (const DiskItem* item : items) {
    // A root has no parent and cannot be dragged. System folders can: MayDrop refuses to move
    // them, but they may still be dragged out for a download.
    if (!item->parent || container_->engines().ItemBusy(data_->GetItemPath(item))) return false;
  }
  DeletePlaceholder();
  char folder[MAX_PATH] = {};
  const DWORD n = GetTempPathA(MAX_PATH, folder);
  // A result of MAX_PATH or more means the path did not fit in the buffer.
  if (n == 0 || n >= MAX_PATH) return false;
  if (folder[n - 1] == '\\') folder[n - 1] = '\0';
  char file[MAX_PATH] = {};
  // With 0 as its number, the call also creates the file, so there is a real one for the shell to
  // copy.
  if (GetTempFileNameA(folder, "kxt", 0, file) == 0) return false;
  placeholder_ = file;
  ModulePlaceholder() = placeholder_;
  dragged_.clear();
  for (const DiskItem* item : items) dragged_.push_back(data_->GetItemPath(item));
  dragging_ = true;
  waiting_ = true;
  // Registered before the drag begins, so that the shell's copy is not missed. Its result is not
  // checked, as drops inside the pane do not need it.
  RegisterShellNotify();
  // The disk path is rendered over the pane (the tree and the list), never outside it.
  IDataObject* object = new DragOutData(placeholder_, dragged_.front(), container_->hwnd(), dragFormat_);
  // This call lasts until the drag ends, and a drop inside the pane runs OnDrop within it. Only a
  // copy is allowed, for the reason given at MoveEffect.
  const DWORD effect = runDrag ? runDrag(object, DROPEFFECT_COPY) : DROPEFFECT_NONE;
  object->Release();
  dragging_ = false;
  // After a drop outside, waiting_ and the placeholder stay as they are until the shell's notice
  // comes. After a drop inside, OnDrop has already ended the wait.
  if (effect == DROPEFFECT_NONE) EndDrag();
  return true;
}

void PaneDrop::EndDrag() {
  ClearHighlight();
  DeregisterShellNotify();
  dragging_ = false;
  waiting_ = false;
}

// ModulePlaceholder keeps its value, so IsDragPlaceholder goes on recognising the deleted file.
void PaneDrop::DeletePlaceholder() {
  if (!placeholder_.empty()) DeleteFileA(placeholder_.c_str());
  placeholder_.clear();
}

// The shell's copy is known by its name, and its folder is where the user dropped. With the
// placeholder C:\Temp\kxt1A.tmp, a new D:\Docs\kxt1A.tmp means a download into D:\Docs.
void PaneDrop::OnShellChange(const std::string& createdPath) {
  if (!waiting_ || placeholder_.empty() || dragged_.empty()) return;
  const std::string folder = FolderPart(createdPath);
  if (createdPath.empty() || folder.empty() || !SameNameNoCase(NamePart(createdPath), NamePart(placeholder_))) {
    // Something else changed first: the placeholder's copy is no longer looked for.
    DeregisterShellNotify();
    waiting_ = false;
    return;
  }
  if (SameNameNoCase(createdPath, placeholder_)) return;  // the placeholder itself
  DeleteFileA(createdPath.c_str());
  // Copied because dragged_ is emptied before the engine is called.
  const std::vector<std::string> paths = dragged_;
  EndDrag();
  dragged_.clear();
  container_->engines().DownloadInto(paths, folder);
}

using ChangeNotifyRegister = ULONG(WINAPI*)(HWND, int, LONG, UINT, int, const SHChangeNotifyEntry*);
using ChangeNotifyDeregister = BOOL(WINAPI*)(ULONG);

bool PaneDrop::RegisterShellNotify() {
  // At most one registration is held at a time, so an earlier one is given up first.
  DeregisterShellNotify();
  HMODULE shell = GetModuleHandleA("shell32.dll");
  // Both shell functions are looked up by ordinal, 2 to register and 4 to deregister. If the
  // lookup fails the method returns false and no notices come.
  auto reg = shell ? reinterpret_cast<ChangeNotifyRegister>(
                         reinterpret_cast<void*>(GetProcAddress(shell, MAKEINTRESOURCEA(2))))
                   : nullptr;
  if (!reg) return false;
  // A null item list with the recursive flag watches the whole shell namespace, since the user may
  // drop in any folder.
  SHChangeNotifyEntry entry = {nullptr, TRUE};
  // Notices go to the container's window as kMsgShellChange; OnShellMessage expects that message's
  // two parameters.
  shellNotify_ = reg(container_->hwnd(), SHCNRF_InterruptLevel | SHCNRF_ShellLevel, SHCNE_ALLEVENTS, kMsgShellChange,
                     1, &entry);
  return shellNotify_ != 0;
}

void PaneDrop::DeregisterShellNotify() {
  // Zero means nothing is registered, so a repeated call does nothing.
  if (shellNotify_ == 0) return;
  HMODULE shell = GetModuleHandleA("shell32.dll");
  auto dereg = shell ? reinterpret_cast<ChangeNotifyDeregister>(
                           reinterpret_cast<void*>(GetProcAddress(shell, MAKEINTRESOURCEA(4))))
                     : nullptr;
  if (dereg) dereg(shellNotify_);
  shellNotify_ = 0;
}

}  // namespace kx
