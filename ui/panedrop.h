// Drag and drop on the pane's tree and list: what the controls recognise (the gesture and the
// offered formats) and what the pane decides (which folder takes which items). Shell files
// dropped on a folder of the own disk are uploaded into it; disk items dragged onto another
// folder are moved there (a friend's are copied); disk items dragged out are offered to the
// shell as a placeholder file, whose copy names the folder they are downloaded into.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <ole2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/droptarget.h"

namespace kx {

class CDiskPaneViewContainer;
class CKxDiskDataManager;
struct DiskItem;

// The private drag format's data: a 32-bit little-endian length, the disk path, one zero.
std::string EncodeDragPath(const std::string& path);
// False for data too short, a negative length or a length beyond the data.
bool DecodeDragPath(const std::string& data, std::string* path);

// Shell paths longer than this are skipped when a file list is dropped.
constexpr size_t kMaxDroppedPath = 2047;
// The tree expands a folder node the cursor has stayed on this long.
constexpr uint32_t kHoverExpandMs = 1500;
// The shell's change notifications while a drag out waits for its placeholder's copy.
constexpr UINT kMsgShellChange = 1144;

// Whether the path is the empty file the latest drag out offered (one per module).
bool IsDragPlaceholder(const std::string& path);

// What a drag offers, as the pane sees it.
enum class DragFormat { kNone, kDiskItems, kShellFiles };

class PaneDrop {
 public:
  PaneDrop(CDiskPaneViewContainer* container, CKxDiskDataManager* data, HWND tree, HWND list);
  ~PaneDrop();
  PaneDrop(const PaneDrop&) = delete;
  PaneDrop& operator=(const PaneDrop&) = delete;

  // The drop targets of the tree and the list, as OLE calls them.
  IDropTarget* treeTarget() const { return treeTarget_; }
  IDropTarget* listTarget() const { return listTarget_; }

  // The pane's rule (the may-drop event): whether `target` takes `items` (empty for shell
  // files) in this format.
  bool MayDrop(const std::vector<DiskItem*>& items, const DiskItem* target, DragFormat format) const;

  // A drag out of the tree (one node) or the list (the selected rows): false when there is
  // nothing to drag, an item is busy or the placeholder cannot be made.
  bool BeginDrag(HWND control, HTREEITEM node = nullptr);
  // The drag loop runs (the pane is the drag source).
  bool dragging() const { return dragging_; }
  // A drag out waits for the shell's copy of its placeholder.
  bool waiting() const { return waiting_; }
  const std::string& placeholder() const { return placeholder_; }
  // Runs the drag: DoDragDrop by default; a test drives the drop targets instead. Returns
  // the effect.
  std::function<DWORD(IDataObject* data, DWORD allowed)> runDrag;
  // The milliseconds clock of the hover expansion.
  std::function<uint32_t()> clock;
  // The shell's notification of a created file (message 1144): the placeholder's copy in a
  // folder downloads the dragged items there. Called by the container.
  void OnShellChange(const std::string& createdPath);
  // Message 1144 as the shell sends it (wParam: the two item lists, lParam: the event).
  void OnShellMessage(WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR refData);
  LRESULT OnDragOver(HWND control, const COleDropInfo& info);
  LRESULT OnDrop(HWND control, const COleDropInfo& info);
  void OnDragLeave(HWND control);
  DragFormat FormatOf(IDataObject* data) const;
  DiskItem* TargetAt(HWND control, POINT point, HTREEITEM* node) const;
  std::vector<DiskItem*> DraggedItems() const;
  void EndDrag();
  void ClearHighlight();
  void DeletePlaceholder();
  bool RegisterShellNotify();
  void DeregisterShellNotify();

  CDiskPaneViewContainer* container_;
  CKxDiskDataManager* data_;
  HWND tree_;
  HWND list_;
  CKxDiskDropTarget* treeTarget_ = nullptr;
  CKxDiskDropTarget* listTarget_ = nullptr;
  UINT dragFormat_ = 0;

  bool dragging_ = false;
  bool waiting_ = false;
  std::vector<std::string> dragged_;  // disk paths of the dragged items
  std::string placeholder_;
  ULONG shellNotify_ = 0;
  HTREEITEM hoverNode_ = nullptr;
  uint32_t hoverSince_ = 0;
  int listHighlight_ = -1;
};

}  // namespace kx
