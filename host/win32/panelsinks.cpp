#include "host/win32/panelsinks.h"

#include <cstdio>

namespace kx {

namespace {

std::string Bytes(const char* data, const int* length) {
  if (data == nullptr || length == nullptr || *length <= 0) return std::string();
  return std::string(data, static_cast<size_t>(*length));
}

}  // namespace

bool ModuleMessageSource::PreTranslate(MSG* msg) {
  for (auto& sink : sinks_.Sinks()) {
    // Reset for each sink, so a sink that succeeds without writing it counts as not having handled
    // the message.
    BOOL handled = FALSE;
    if (SUCCEEDED(sink->PreTranslate(msg, &handled)) && handled) return true;
  }
  return false;
}

void ModuleMessageSource::Idle(LONG count) {
  for (auto& sink : sinks_.Sinks()) sink->Idle(count);
}

namespace {

// Milliseconds since `start` on the performance counter: the tick count moves in steps of 16 ms
// under Wine, so a short pump would run on past the moment it was asked to end.
DWORD MsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<DWORD>((now.QuadPart - start.QuadPart) * 1000 / (frequency.QuadPart > 0 ? frequency.QuadPart : 1));
}

}  // namespace

bool RunMessages(ModuleMessageSource* source, DWORD ms) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  LONG idleCount = 0;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // for an outer loop, if any
        return false;
      }
      idleCount = 0;
      if (source != nullptr && source->PreTranslate(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // Idle time, as a message loop of the class library gives its modules.
    if (source != nullptr) source->Idle(idleCount++);
    DWORD wait = INFINITE;
    if (ms != INFINITE) {
      const DWORD elapsed = MsSince(start);
      if (elapsed >= ms) return true;
      wait = ms - elapsed;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
  }
}

HRESULT KX_STDCALL UploadSink::QueryInterface(const Iid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == kIidIUnknown) {
    *object = static_cast<IDiskServiceSink*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT KX_STDCALL UploadSink::OnProgress(const DWORD* cookie, const double* fraction, const int* speed,
                                          const char* fileName, const int* fileNameLength) {
  char line[96];
  std::snprintf(line, sizeof line, "progress cookie=%lu %.0f%% %d B/s ",
                cookie ? static_cast<unsigned long>(*cookie) : 0ul, fraction ? *fraction * 100.0 : 0.0,
                speed ? *speed : 0);
  if (report_) report_(line + Bytes(fileName, fileNameLength));
  return S_OK;
}

HRESULT KX_STDCALL UploadSink::OnResult(const DWORD* cookie, const int* code, const char* text, const int* textLength,
                                        const char* fileName, const int* fileNameLength) {
  // Counted before the report, so a callback that reads results() already finds this one included.
  ++results_;
  char line[64];
  std::snprintf(line, sizeof line, "result cookie=%lu code=%d ", cookie ? static_cast<unsigned long>(*cookie) : 0ul,
                code ? *code : 0);
  if (report_) report_(line + Bytes(text, textLength) + " " + Bytes(fileName, fileNameLength));
  return S_OK;
}

}  // namespace kx
