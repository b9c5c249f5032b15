// The notepad's editor: a Rich Edit 2.0 control with RTF in and out, its context menu, the
// date and time insertions, and an OLE callback that takes pictures only.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <richedit.h>

#include <functional>
#include <string>

#include "ui/window.h"

namespace kx {

class CNotepadRichEdit : public Window {
 public:
  CNotepadRichEdit();
  ~CNotepadRichEdit() override;

  // Creates the control as a child of `parent` with the notepad's styles and callback.
  bool CreateEditor(HWND parent, const RECT& rect, const std::string& tempFolder);

  // The whole content as RTF, and back; StreamInRtf replaces everything.
  std::string StreamOutRtf() const;
  bool StreamInRtf(const std::string& rtf);
  // Plain text (GBK) that replaces the selection.
  bool InsertText(const std::string& text);
  bool InsertTextFromFile(HANDLE file);
  std::string Text() const;
  // The text of a character range, for a clicked link.
  std::string TextRange(LONG first, LONG last) const;

  // Checks a bitmap file as the insertion does; 0 when it is good, else the string id of why.
  static UINT CheckBitmapFile(const std::string& path);
  // Inserts a checked bitmap at the end of the text as a static picture.
  bool InsertBitmapFile(const std::string& path);

  // Asked by the OLE callback: pictures only, never an object that could be activated.
  static bool IsPictureClass(const CLSID& clsid);
  // The number of OLE objects in the text.
  int ObjectCount() const;

  // Ctrl+letter keys that the window takes (Ctrl+0, E, N, O, S, T) go to `onShortcut`.
  std::function<bool(UINT key)> onShortcut;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowContextMenu(POINT screen);

  struct Callback;
  Callback* callback_ = nullptr;
  std::string scratch_;
  CHARRANGE saved_ = {0, 0};
};

}  // namespace kx
