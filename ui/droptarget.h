// The module's OLE drop target: each drag event of a registered control becomes a message to
// that control (wParam: the COleDropInfo), and the message's result is the drop effect.
// While dragging over, it scrolls the control near its edges.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include "platform/win32/sysutil.h"

namespace kx {

constexpr UINT kMsgDragEnter = 3000;
constexpr UINT kMsgDragOver = 3001;
constexpr UINT kMsgDrop = 3002;
constexpr UINT kMsgDropEx = 3003;  // answered -1: no special handling, the plain drop follows
constexpr UINT kMsgDragLeave = 3004;

// Built for each drag event; valid during the message only.
struct COleDropInfo {
  IDataObject* dataObject = nullptr;
  DWORD keyState = 0;
  DWORD dropEffect = DROPEFFECT_NONE;
  DWORD allowedEffects = DROPEFFECT_NONE;
  POINT point = {0, 0};  // the cursor, in the control's client coordinates
};

class CKxDiskDropTarget final : public UnknownOf<IDropTarget, IID_IDropTarget> {
 public:
  // Distances from the edges within which a drag over scrolls the control.
  static constexpr int kScrollRows = 20;
  static constexpr int kScrollColumns = 10;

  explicit CKxDiskDropTarget(HWND control);
  // Registers with OLE; false when OLE refuses (not initialised on this thread). The target
  // can still be called directly.
  bool Register();
  // Revokes the registration; the control no longer hears from the target.
  void Revoke();
  HWND control() const { return control_; }

  // IDropTarget: points in screen coordinates, as OLE gives them.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

 private:
  ~CKxDiskDropTarget() override;
  DWORD Send(UINT msg, IDataObject* data, DWORD keyState, POINTL point, DWORD effect);
  void ScrollNearEdges(POINTL point);

  HWND control_ = nullptr;
  bool registered_ = false;
  IDataObject* data_ = nullptr;  // held between enter and leave or drop
};

}  // namespace kx
