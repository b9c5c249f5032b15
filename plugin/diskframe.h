// What the plug-in object asks of the disk window (CKxNetDiskFrame). The frame is a child
// of a host window and is freed with that window; the plug-in object tests Alive() before
// every use instead of keeping a pointer that may outlive it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/eventsource.h"
#include "platform/hostapi.h"

namespace kx {

// The upload engine's current task as a requester's sink reports it.
struct UploadEngineState {
  std::string filePath;  // GBK
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
  int32_t speed = 0;
  int32_t resultCode = 0;
};

class DiskFrame {
 public:
  virtual ~DiskFrame() = default;

  // A child of parent, hidden, at (0, 0)-(1, 1), with the control id as its window id.
  virtual bool CreateIn(HWND parent, UINT controlId) = 0;
  virtual HWND Handle() const = 0;
  // show true with the first-show flag starts the first opening of the disk.
  virtual void ShowFrame(bool show, bool firstShow) = 0;
  virtual void LayoutPanes() = 0;

  // External requests; cookie 0 asks for no notification.
  virtual void AddUploadRequest(const std::vector<std::string>& paths, const int32_t* kind, uint32_t cookie) = 0;
  virtual bool AddPortraitRequest() = 0;
  virtual void AddRefreshRequest(uint32_t folderId) = 0;

  virtual UploadEngineState UploadEngine() const = 0;

  // (kind, cookie) for the upload engine's requested tasks: kind 16 progress, kind 1 ended.
  EventSource<int32_t, uint32_t> taskNotify;
  EventSource<> favoritesCommand;

  // Cleared when the frame object is freed.
  std::shared_ptr<const AliveToken> Liveness() const { return alive_.Token(); }

 private:
  AliveMarker alive_;
};

constexpr int32_t kTaskNotifyProgress = 16;
constexpr int32_t kTaskNotifyEnded = 1;

// Makes the module's disk frame for the core (not counted); null when out of memory.
DiskFrame* NewDiskFrame(IKxCore* core);

}  // namespace kx
