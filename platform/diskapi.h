// The module's own interfaces: what the messenger and its components call on KxNetDisk.dll,
// and the sinks it calls back. Slot order is the ABI: never reorder, only append.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/com.h"
#include "platform/hostapi.h"

namespace kx {

// The class library's string array as it crosses the interface: `count` full local paths,
// zero-terminated GBK, owned by the caller for the duration of the call.
struct StringArray {
  const char* const* items;
  int32_t count;
};

// A host window object handed to SetParentWindow: the handle is its first field, as in the
// class library's window object seen from outside.
struct HostWindowObject {
  HWND hwnd;
};

struct IDiskPanel : IUnknown {
  virtual HRESULT KX_STDCALL SetCore(IKxCore* core) = 0;                      // 3 kept, not counted
  virtual HRESULT KX_STDCALL GetCaption(int maxLen, char* buffer) = 0;        // 4 maxLen + 1 bytes
  virtual HRESULT KX_STDCALL GetIcon(HICON* icon, int* cx, int* cy) = 0;      // 5
  virtual HRESULT KX_STDCALL Create(HWND parent, BOOL alternateEdition) = 0;  // 6
  virtual HRESULT KX_STDCALL Reserved1() = 0;                                 // 7
  virtual HRESULT KX_STDCALL Reserved2() = 0;                                 // 8
  virtual HRESULT KX_STDCALL Reserved3() = 0;                                 // 9
  virtual HRESULT KX_STDCALL GetControlId(UINT* id) = 0;                      // 10
  virtual HRESULT KX_STDCALL SetControlId(UINT id) = 0;                       // 11
};

struct IDiskPanelWindow : IUnknown {
  virtual HRESULT KX_STDCALL Move(int x, int y, int cx, int cy) = 0;               // 3
  virtual HRESULT KX_STDCALL Show(BOOL show) = 0;                                  // 4
  virtual HRESULT KX_STDCALL IsVisible(BOOL* visible) = 0;                         // 5
  virtual HRESULT KX_STDCALL Enable(BOOL enable) = 0;                              // 6
  virtual HRESULT KX_STDCALL IsEnabled(BOOL* enabled) = 0;                         // 7
  virtual HRESULT KX_STDCALL GetWindowHandle(HWND* handle) = 0;                    // 8
  virtual HRESULT KX_STDCALL GetDefaultSize(int* cx, int* cy) = 0;                 // 9
  virtual HRESULT KX_STDCALL SetDefaultSize(int cx, int cy) = 0;                   // 10
  virtual HRESULT KX_STDCALL SetParentWindow(const HostWindowObject* parent) = 0;  // 11
};

// Implemented by a caller of UploadFilesNotify. Byte strings carry no terminating zero;
// every pointer is valid only during the call.
struct IDiskServiceSink : IUnknown {
  virtual HRESULT KX_STDCALL OnProgress(const DWORD* cookie, const double* fraction, const int* speed,
                                        const char* fileName, const int* fileNameLength) = 0;  // 3
  virtual HRESULT KX_STDCALL OnResult(const DWORD* cookie, const int* code, const char* text, const int* textLength,
                                      const char* fileName, const int* fileNameLength) = 0;  // 4
  virtual HRESULT KX_STDCALL Reserved5() = 0;                                                // 5 never called
};

struct IDiskService : IUnknown {
  virtual HRESULT KX_STDCALL RequestPortraitUpload(LONG reserved) = 0;                    // 3
  virtual HRESULT KX_STDCALL UploadFiles(const StringArray* paths, const int* kind) = 0;  // 4
  virtual HRESULT KX_STDCALL UploadFilesNotify(const StringArray* paths, const int* kind, IDiskServiceSink* sink,
                                               DWORD* cookie) = 0;  // 5
  virtual HRESULT KX_STDCALL Unadvise(DWORD cookie) = 0;            // 6
  virtual HRESULT KX_STDCALL RefreshFolder(DWORD folderId) = 0;     // 7
};

// Outgoing interface of the plug-in object; the module never calls it.
struct IDiskPanelEvents : IUnknown {};

// Implemented by the module's application object; the host forwards its message loop.
struct IModuleMessageSink : IUnknown {
  virtual HRESULT KX_STDCALL PreTranslate(MSG* message, BOOL* handled) = 0;  // 3
  virtual HRESULT KX_STDCALL Idle(LONG count) = 0;                           // 4
};

constexpr Clsid kClsidKxNetDiskApplication = {
    0xE6D3A26B, 0x38B5, 0x4724, {0x89, 0x5A, 0xE3, 0x5B, 0xD2, 0x16, 0xF6, 0xC5}};
constexpr char kClsidKxNetDiskApplicationText[] = "{E6D3A26B-38B5-4724-895A-E35BD216F6C5}";
constexpr char kProgIdKxNetDiskApplication[] = "ZorevavIza.obj";

constexpr Iid kIidIDiskPanel = {0x4C647C6F, 0xBC36, 0x4DF9, {0xB8, 0x22, 0xC9, 0x31, 0x5D, 0x20, 0x3B, 0x8B}};
constexpr Iid kIidIDiskPanelWindow = {0xCC3B8F5F, 0x20A9, 0x456B, {0xB7, 0x8C, 0x2D, 0xAB, 0xD2, 0xB5, 0x5F, 0x15}};
// kIidIDiskService is in platform/hostapi.h: the core registers the service under it.
constexpr Iid kIidIDiskPanelEvents = {0x0B47271C, 0xDEC3, 0x4511, {0xB9, 0x5D, 0x34, 0x5A, 0x99, 0xF3, 0x31, 0x11}};
constexpr Iid kIidIModuleMessageSink = {0x9DD3DFD0, 0x829A, 0x4BC7, {0xBE, 0xE5, 0xD5, 0x01, 0x2C, 0x9C, 0x77, 0x70}};

// Exports of KxNetDisk.dll besides the COM ones.
using RegisterDllSinkFn = HRESULT(STDAPICALLTYPE*)(IUnknown* source);

}  // namespace kx
