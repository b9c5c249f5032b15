// What kxhost offers the plug-in besides its core: the message source its module sink
// connects to (RegisterDLLSink), and the upload sink another messenger component would pass.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/sinkpoint.h"
#include "platform/diskapi.h"

namespace kx {

// The host's message loop as the module takes part in it.
class ModuleMessageSource final : public Connectable<IUnknown, IModuleMessageSink> {
 public:
  ModuleMessageSource() : Connectable(kIidIUnknown, kIidIModuleMessageSink) {}
  // True when a module handled the message (it is then neither translated nor dispatched).
  bool PreTranslate(MSG* msg);
  void Idle(LONG count);
  // Called after each module sink connects.
  void OnConnect(std::function<void()> connected) { sinks_.SetOnAdvise(std::move(connected)); }
  // Lets go of every module sink, so that the modules may be unloaded.
  void Disconnect() { sinks_.Clear(); }
};

// Runs the thread's messages through the modules first: until WM_QUIT when ms is INFINITE
// (false then), else for ms milliseconds (true).
bool RunMessages(ModuleMessageSource* source, DWORD ms);

// Reports the progress and results of uploads it asked for; texts are GBK bytes.
class UploadSink final : public IDiskServiceSink {
 public:
  using Report = std::function<void(const std::string& line)>;
  explicit UploadSink(Report report) : report_(std::move(report)) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override;
  // Owned by the host window for the whole run; the plug-in does not count its sinks.
  uint32_t KX_STDCALL AddRef() override { return 2; }
  uint32_t KX_STDCALL Release() override { return 1; }
  HRESULT KX_STDCALL OnProgress(const DWORD* cookie, const double* fraction, const int* speed, const char* fileName,
                                const int* fileNameLength) override;
  HRESULT KX_STDCALL OnResult(const DWORD* cookie, const int* code, const char* text, const int* textLength,
                              const char* fileName, const int* fileNameLength) override;
  HRESULT KX_STDCALL Reserved5() override { return S_OK; }
  // How many results arrived (one per task asked for), for scripts to wait on.
  int results() const { return results_; }

 private:
  Report report_;
  int results_ = 0;
};

}  // namespace kx
