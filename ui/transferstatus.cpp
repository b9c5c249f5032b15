#include "ui/transferstatus.h"

#include "res/ui_ids.h"

namespace kx {

CTransferStatusDlg::CTransferStatusDlg()
    : Dialog(IDD_STATUS_PANEL),
      model_(this),
      upload_(TransferKind::kUpload),
      download_(TransferKind::kDownload) {}

// The button handlers capture this, so their marker is cleared before any member is destroyed.
CTransferStatusDlg::~CTransferStatusDlg() { alive_.Clear(); }

bool CTransferStatusDlg::Create(HWND parent) { return CreateModeless(parent); }

bool CTransferStatusDlg::OnInit() {
  for (CTransferRowDlg* r : {&upload_, &download_}) {
    // A row that can't be created ends the set-up but not the panel, which is why the other
    // methods test each row's handle.
    if (!r->Create(hwnd())) return true;
    // Copied for the handlers, which outlive the loop variable. They ask Controls() at each click,
    // so SetControls also works after creation.
    const TransferKind kind = r->kind();
    r->StopCurrentClicked.Register(
        this, [this, kind] { Controls().StopCurrent(kind); }, alive_);
    r->StopAllClicked.Register(
        this, [this, kind] { Controls().StopAll(kind); }, alive_);
  }
  if (space_.Create(hwnd())) ShowWindow(space_.hwnd(), SW_SHOW);
  Apply(false);
  return true;
}

void CTransferStatusDlg::OnTransfer(const TransferRow& row, const TransferBatch& batch) {
  Apply(model_.OnTransfer(row, batch));
}

void CTransferStatusDlg::OnStopAllowed(TransferKind kind, bool allowed) {
  model_.SetStopAllowed(kind, allowed);
  Apply(false);
}

void CTransferStatusDlg::OnSpace(uint32_t total, uint32_t used) {
  model_.SetSpace(total, used);
  Apply(false);
}

void CTransferStatusDlg::SetHint(const std::string& hint) {
  model_.SetHint(hint);
  Apply(false);
}

void CTransferStatusDlg::OnTimer(UINT_PTR id) { Apply(model_.OnTimer(id)); }

void CTransferStatusDlg::SetTimer(uintptr_t id, uint32_t ms) {
  // The model may ask for a timer before the window exists; such a request is dropped.
  if (hwnd()) ::SetTimer(hwnd(), id, ms, nullptr);
}

void CTransferStatusDlg::KillTimer(uintptr_t id) {
  if (hwnd()) ::KillTimer(hwnd(), id);
}

LRESULT CTransferStatusDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kMsgHint) {
    // The text is copied here, so the sender's pointer has to stay valid only until the message
    // has been handled.
    SetHint(lParam ? std::string(reinterpret_cast<const char*>(lParam)) : std::string());
    return 0;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

// Brings the windows in line with the model; a row shown or hidden asks the parent for room.
void CTransferStatusDlg::Apply(bool relayout) {
  if (!hwnd()) return;
  for (CTransferRowDlg* r : {&upload_, &download_}) {
    if (!r->hwnd()) continue;
    const StatusRowView& view = model_.row(r->kind());
    r->SetText(view.text);
    r->SetStopsEnabled(view.StopCurrentEnabled(), view.StopAllEnabled());
    r->SetAnimating(view.visible && view.animating);
    ShowWindow(r->hwnd(), view.visible ? SW_SHOWNA : SW_HIDE);
  }
  if (space_.hwnd()) space_.SetText(model_.SpaceRowText());
  if (relayout) {
    Layout();
    PostMessageA(GetParent(hwnd()), kMsgStatusRelayout, 0, 0);
  }
}

int CTransferStatusDlg::RowHeight() const {
  // The space row sets the height for all rows; without it the height is 0.
  RECT r = {};
  if (space_.hwnd()) GetWindowRect(space_.hwnd(), &r);
  return r.bottom - r.top;
}

int CTransferStatusDlg::PreferredHeight() const {
  // The space row always counts. With rows 20 high and both transfers shown this gives 3 * 20 + 2
  // * 2 = 64.
  int rows = 1;
  for (TransferKind kind : {TransferKind::kUpload, TransferKind::kDownload}) {
    if (model_.row(kind).visible) ++rows;
  }
  return rows * RowHeight() + (rows - 1) * kStatusRowGap;
}

void CTransferStatusDlg::OnSize(int, int) { Layout(); }

// From the top, the shown rows at the row height and 2 pixels apart, the space row last.
void CTransferStatusDlg::Layout() {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int h = RowHeight();
  int y = 0;
  for (CTransferRowDlg* r : {&upload_, &download_}) {
    // A hidden row takes no room: with only the download shown and a height of 20, it sits at 0
    // and the space row at 22.
    if (!r->hwnd() || !model_.row(r->kind()).visible) continue;
    SetWindowPos(r->hwnd(), nullptr, 0, y, client.right, h, SWP_NOZORDER | SWP_NOACTIVATE);
    y += h + kStatusRowGap;
  }
  if (space_.hwnd()) SetWindowPos(space_.hwnd(), nullptr, 0, y, client.right, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kx
