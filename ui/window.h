// The window base of the class layer: one object per HWND, one virtual message switch.
#pragma once

#include <windows.h>

#include "ui/cmdtarget.h"

namespace kx {

class Window : public CommandTarget {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The object of a window created or attached by this layer, or null.
  static Window* FromHandle(HWND hwnd);

  // Registers a window class of this module once; later calls with the same name do nothing.
  static bool RegisterWindowClass(const char* className, UINT style, HBRUSH background, HCURSOR cursor = nullptr);
  // A class of this module that behaves like `baseClass` (a system or common control class).
  static bool RegisterSuperclass(const char* className, const char* baseClass);
  // Unregisters every class registered above, for the module's shutdown: a class left behind
  // would point at code that is gone once the DLL is unloaded. Windows of them must be gone.
  static void UnregisterWindowClasses();

  // Creates a window of a class registered above; `this` reaches the object at WM_NCCREATE.
  bool Create(const char* className, DWORD exStyle, DWORD style, const char* title, const RECT& rect, HWND parent,
              UINT_PTR idOrMenu = 0);
  // Takes over an existing window (a dialog's control) by subclassing it.
  bool Attach(HWND hwnd);
  void Destroy();

 protected:
  // The switch. Subclasses handle what they need and pass the rest to Window::OnMessage.
  virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // What the window would do without this layer.
  virtual LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);

  virtual bool OnCreate(const CREATESTRUCTA&) { return true; }
  virtual void OnSize(int /*cx*/, int /*cy*/) {}
  // Commands of controls and menus; the default routes menu and tool bar commands.
  virtual bool OnCommand(UINT id, UINT code, HWND control);
  virtual bool OnNotify(NMHDR* header, LRESULT* result);
  virtual void OnTimer(UINT_PTR /*id*/) {}
  virtual void OnDestroy() {}
  // After the last message; a self-owning window may delete itself here.
  virtual void OnFinalMessage() {}
  // Control messages sent to the parent and given back to the control's object first.
  virtual bool OnReflected(UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT* /*result*/) { return false; }

  // Shared by the window procedure, the subclass procedure and the dialog procedure.
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  void Bind(HWND hwnd);
  void Unbind();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR refData);
  bool Reflect(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

  HWND hwnd_ = nullptr;
  WNDPROC baseProc_ = nullptr;  // a superclass's original procedure
  bool subclassed_ = false;
};

// Holds the keyboard focus of the moment over a modal dialog or box and gives it back when that
// ends: the system hands it to the owner's top-level window, not to the control that had it.
// A focus the dialog sent elsewhere (a window it opened) is left alone.
class FocusKeeper {
 public:
  FocusKeeper() : focus_(GetFocus()) {}
  ~FocusKeeper();
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
  HWND focus_;
};

}  // namespace kx
