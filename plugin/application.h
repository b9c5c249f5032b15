// CKxNetDiskApplication: the plug-in object the messenger creates, shows as a panel and uses
// as the disk service of its other components.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/eventsource.h"
#include "platform/sinkpoint.h"
#include "platform/diskapi.h"
#include "plugin/diskframe.h"
#include "plugin/sinkregistry.h"

namespace kx {

class CKxNetDiskApplication final : public IDiskPanel, public IDiskPanelWindow, public IDiskService {
 public:
  // The frame maker is a seam for tests; the module's is NewDiskFrame.
  using FrameMaker = DiskFrame* (*)(IKxCore* core);
  explicit CKxNetDiskApplication(FrameMaker makeFrame = NewDiskFrame);
  CKxNetDiskApplication(const CKxNetDiskApplication&) = delete;
  CKxNetDiskApplication& operator=(const CKxNetDiskApplication&) = delete;

  // IUnknown, shared by every interface of the map.
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override;
  uint32_t KX_STDCALL AddRef() override;
  uint32_t KX_STDCALL Release() override;

  // IDiskPanel
  HRESULT KX_STDCALL SetCore(IKxCore* core) override;
  HRESULT KX_STDCALL GetCaption(int maxLen, char* buffer) override;
  HRESULT KX_STDCALL GetIcon(HICON* icon, int* cx, int* cy) override;
  HRESULT KX_STDCALL Create(HWND parent, BOOL alternateEdition) override;
  HRESULT KX_STDCALL Reserved1() override { return S_OK; }
  HRESULT KX_STDCALL Reserved2() override { return S_OK; }
  HRESULT KX_STDCALL Reserved3() override { return S_OK; }
  HRESULT KX_STDCALL GetControlId(UINT* id) override;
  HRESULT KX_STDCALL SetControlId(UINT id) override;

  // IDiskPanelWindow
  HRESULT KX_STDCALL Move(int x, int y, int cx, int cy) override;
  HRESULT KX_STDCALL Show(BOOL show) override;
  HRESULT KX_STDCALL IsVisible(BOOL* visible) override;
  HRESULT KX_STDCALL Enable(BOOL enable) override;
  HRESULT KX_STDCALL IsEnabled(BOOL* enabled) override;
  HRESULT KX_STDCALL GetWindowHandle(HWND* handle) override;
  HRESULT KX_STDCALL GetDefaultSize(int* cx, int* cy) override;
  HRESULT KX_STDCALL SetDefaultSize(int cx, int cy) override;
  HRESULT KX_STDCALL SetParentWindow(const HostWindowObject* parent) override;

  // IDiskService
  HRESULT KX_STDCALL RequestPortraitUpload(LONG reserved) override;
  HRESULT KX_STDCALL UploadFiles(const StringArray* paths, const int* kind) override;
  HRESULT KX_STDCALL UploadFilesNotify(const StringArray* paths, const int* kind, IDiskServiceSink* sink,
                                       DWORD* cookie) override;
  HRESULT KX_STDCALL Unadvise(DWORD cookie) override;
  HRESULT KX_STDCALL RefreshFolder(DWORD folderId) override;

  HRESULT AddSink(IDiskServiceSink* sink, DWORD* cookieOut, DWORD* secondCookieOut);
  const SinkRegistry& Sinks() const { return sinks_; }
  HWND MarkerWindow() const { return marker_; }
  // The frame while it lives, else null.
  DiskFrame* Frame() const;

 private:
  ~CKxNetDiskApplication();

  HWND FrameWindow() const;
  void OnTaskNotify(int32_t kind, uint32_t cookie);
  void Notify(int32_t kind, uint32_t cookie);
  void OnFavoritesCommand();
  HRESULT CreateMarkerWindow();

  std::atomic<uint32_t> refs_{1};
  FrameMaker makeFrame_;
  HWND parent_ = nullptr;
  IKxCore* core_ = nullptr;  // handed over by the host, not counted
  int defaultWidth_ = 300;
  int defaultHeight_ = 600;
  UINT controlId_ = 0;
  DiskFrame* frame_ = nullptr;  // freed with its window
  std::shared_ptr<const AliveToken> frameAlive_;
  bool firstShow_ = true;
  SinkRegistry sinks_;
  AliveMarker alive_;
  SinkPoint<IDiskPanelEvents> events_;
  HWND marker_ = nullptr;
  // Scratch of the last notification.
  double fraction_ = 0.0;
  int32_t speed_ = 0;
  int32_t resultCode_ = 0;
  std::string fileName_;
};

// The module-wide edition flag that Create sets (icons and resources from 8000, the log-in).
bool AltEdition();

}  // namespace kx
