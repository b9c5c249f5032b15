// The disk frame until the disk window lands: an empty child window of the panel's size
// that keeps the external requests queued. Nothing opens the disk yet, so requests wait,
// and no task ever notifies; the engines take over behind the DiskFrame seam.
#pragma once

#include "plugin/diskframe.h"
#include "plugin/requests.h"

namespace kx {

class PanelFrame final : public DiskFrame {
 public:
  explicit PanelFrame(IKxCore* core) : core_(core) {}
  PanelFrame(const PanelFrame&) = delete;
  PanelFrame& operator=(const PanelFrame&) = delete;

  bool CreateIn(HWND parent, UINT controlId) override;
  HWND Handle() const override { return hwnd_; }
  void ShowFrame(bool show, bool firstShow) override;
  void LayoutPanes() override {}

  void AddUploadRequest(const std::vector<std::string>& paths, const int32_t* kind, uint32_t cookie) override;
  bool AddPortraitRequest() override;
  void AddRefreshRequest(uint32_t folderId) override;
  UploadEngineState UploadEngine() const override { return UploadEngineState{}; }

  const ExternalRequests& Requests() const { return requests_; }
  bool OpeningAsked() const { return openingAsked_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Paint();
  bool ProcessRequests();

  IKxCore* core_;
  HWND hwnd_ = nullptr;
  ExternalRequests requests_;
  bool openingAsked_ = false;
};

}  // namespace kx
