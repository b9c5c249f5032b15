/*
 * Passes OLE's drag callbacks on to one control as synchronous messages and hands its replies back
 * as effects. DragEnter takes a reference to the data object, because DragOver receives none from
 * OLE, and that reference is given back on leave, drop, revocation or destruction. Drop first
 * offers the special message and falls back to the plain one.
 */
#include "ui/droptarget.h"

namespace kx {

CKxDiskDropTarget::CKxDiskDropTarget(HWND control) : control_(control) {}

CKxDiskDropTarget::~CKxDiskDropTarget() {
  if (data_) data_->Release();
}

bool CKxDiskDropTarget::Register() {
  if (registered_ || !control_) return registered_;
  registered_ = SUCCEEDED(RegisterDragDrop(control_, this));
  return registered_;
}

// Clearing control_ makes later Send calls answer DROPEFFECT_NONE and later Register calls fail,
// so a revoked target cannot be put back to use.
void CKxDiskDropTarget::Revoke() {
  if (registered_) RevokeDragDrop(control_);
  registered_ = false;
  control_ = nullptr;
  if (data_) {
    data_->Release();
    data_ = nullptr;
  }
}

// The info can live on the stack because SendMessage returns only after the control has handled
// it.
DWORD CKxDiskDropTarget::Send(UINT msg, IDataObject* data, DWORD keyState, POINTL point, DWORD effect) {
  if (!control_ || !IsWindow(control_)) return DROPEFFECT_NONE;
  COleDropInfo info;
  info.dataObject = data;
  info.keyState = keyState;
  info.dropEffect = effect;
  info.allowedEffects = effect;
  info.point = {point.x, point.y};
  ScreenToClient(control_, &info.point);
  return static_cast<DWORD>(SendMessageA(control_, msg, reinterpret_cast<WPARAM>(&info), 0));
}

HRESULT CKxDiskDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  // An enter that follows another without a leave gives up the older object first.
  if (data_) data_->Release();
  data_ = data;
  if (data_) data_->AddRef();
  *effect = Send(kMsgDragEnter, data_, keyState, point, *effect);
  return S_OK;
}

HRESULT CKxDiskDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  const DWORD allowed = *effect;
  *effect = data_ ? Send(kMsgDragOver, data_, keyState, point, allowed) & allowed : DROPEFFECT_NONE;
  // Scrolling does not depend on the answer, so a control that refuses the data at this spot can
  // still be scrolled to another.
  ScrollNearEdges(point);
  return S_OK;
}

HRESULT CKxDiskDropTarget::DragLeave() {
  POINTL none = {0, 0};
  Send(kMsgDragLeave, data_, 0, none, DROPEFFECT_NONE);
  if (data_) {
    data_->Release();
    data_ = nullptr;
  }
  return S_OK;
}

HRESULT CKxDiskDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  IDataObject* offered = data ? data : data_;
  const DWORD allowed = *effect;
  // A control that handles the drop with its effect answers other than -1.
  const LRESULT special = static_cast<LRESULT>(static_cast<int>(Send(kMsgDropEx, offered, keyState, point, allowed)));
  // Send returns an unsigned DWORD, so a reply of -1 arrives as 0xFFFFFFFF; the cast through int
  // restores the sign where LRESULT has 64 bits.
  if (special != -1) {
    *effect = static_cast<DWORD>(special) & allowed;
  } else {
    *effect = Send(kMsgDrop, offered, keyState, point, allowed) & allowed;
  }
  if (data_) {
    data_->Release();
    data_ = nullptr;
  }
  return S_OK;
}

void CKxDiskDropTarget::ScrollNearEdges(POINTL point) {
  if (!control_ || !IsWindow(control_)) return;
  POINT at = {point.x, point.y};
  ScreenToClient(control_, &at);
  RECT client;
  GetClientRect(control_, &client);
  if (!PtInRect(&client, at)) return;
  // In a client area 200 pixels high, y from 180 scrolls down and y below 20 scrolls up. The two
  // axes are tested separately, so a corner scrolls both ways.
  if (at.y >= client.bottom - kScrollRows) {
    SendMessageA(control_, WM_VSCROLL, SB_LINEDOWN, 0);
  } else if (at.y < client.top + kScrollRows) {
    SendMessageA(control_, WM_VSCROLL, SB_LINEUP, 0);
  }
  if (at.x >= client.right - kScrollColumns) {
    SendMessageA(control_, WM_HSCROLL, SB_LINERIGHT, 0);
  } else if (at.x < client.left + kScrollColumns) {
    SendMessageA(control_, WM_HSCROLL, SB_LINELEFT, 0);
  }
}

}  // namespace kx
