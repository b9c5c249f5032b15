// kxhost's main window: a small messenger window with the signed-in user's friends on the
// left and, on the right, a pane that holds the plug-in's panel. Its menu asks the disk
// service for uploads and refreshes the way another messenger component would.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/hostcore.h"
#include "host/win32/panelsinks.h"
#include "platform/diskapi.h"

namespace kx {

class HostWindow {
 public:
  static constexpr UINT kPanelControlId = 1001;
  static constexpr int kFriendsWidth = 160;

  // `source` (may be null) takes the module's part in the message loop.
  HostWindow(HostCore* core, ModuleMessageSource* source);
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  ~HostWindow();

  bool Create(uint32_t uin);
  void Destroy();
  HWND Handle() const { return hwnd_; }
  HWND Pane() const { return pane_; }

  // The plug-in object: SetCore and SetControlId now, Create and Show when asked.
  bool Attach(IUnknown* object);
  IDiskPanel* Panel() const { return panel_.Get(); }
  IDiskPanelWindow* PanelWindow() const { return window_.Get(); }
  // The disk service as other components reach it: from the core once the panel registered
  // it, else from the object itself.
  ComPtr<IDiskService> Service() const;
  HRESULT CreatePanel(bool alternateEdition);
  HRESULT ShowPanel(bool show);
  // Releases the plug-in's interfaces (the frame goes with this window).
  void Detach();

  // The client area of the whole window; the pane and the panel follow.
  void ResizeClient(int width, int height);
  // The window sized so that the panel's pane is width x height.
  void ResizePane(int width, int height);
  UploadSink* Sink() { return &sink_; }
  // Runs messages for ms milliseconds; false when the window was closed meanwhile.
  bool Pump(DWORD ms) { return RunMessages(source_, ms); }
  // A line on stdout and in the status bar.
  void Report(const std::string& line);

  // Menu commands, also run by scripts.
  HRESULT UploadWithProgress(const std::vector<std::string>& paths, const int* kind, DWORD* cookie);
  HRESULT UploadQuietly(const std::vector<std::string>& paths, const int* kind);
  HRESULT Refresh(DWORD folderId);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void Layout();
  void OnCommand(UINT id);
  std::vector<std::string> AskForFiles();

  HostCore* core_;
  ModuleMessageSource* source_;
  HWND hwnd_ = nullptr;
  HWND friends_ = nullptr;
  HWND pane_ = nullptr;
  HWND status_ = nullptr;
  ComPtr<IUnknown> object_;
  ComPtr<IDiskPanel> panel_;
  ComPtr<IDiskPanelWindow> window_;
  bool panelCreated_ = false;
  UploadSink sink_;
};

}  // namespace kx
