// The module's tool bar: a control bar of its own class "TOLVCONTROLBAR" around a flat common
// tool bar, with a chevron for the buttons that do not fit, drop-down arrows, fly-by hints, tool
// tips and an optional text label at its right end.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/tooltip.h"
#include "ui/window.h"

namespace kx {

class XPMenu;

// Sent to the owner while the mouse is over a button or the label: lParam is the hint text
// (GBK, valid during the call) or 0 when the mouse has left.
constexpr UINT kMsgBarHint = 2230;
// Sent to the owner when the label is clicked.
constexpr UINT kMsgBarLabelClick = 2229;

struct ToolButton {
  UINT id = 0;  // 0: a separator
  int image = -1;
};

class ToolBar : public Window {
 public:
  static constexpr char kClassName[] = "TOLVCONTROLBAR";
  static constexpr int kChevronWidth = 12;
  enum class Edge { Top, Bottom };

  ToolBar() = default;
  ~ToolBar() override;

  // Commands go to `owner`; enabling is asked of `target` (usually the owner).
  bool Create(HWND owner, UINT barId, Edge edge, CommandTarget* target);
  // The bar owns the image lists from now on; without a disabled list the control greys the
  // normal images itself.
  void SetImageLists(HIMAGELIST normal, HIMAGELIST hot, HIMAGELIST disabled = nullptr);
  // Left to right; the last button is the chevron.
  bool SetButtons(const std::vector<ToolButton>& buttons);
  void SetDropDown(UINT id);
  // A text with an image at the right end; hovering sends kMsgBarHint with `hint`, a click
  // kMsgBarLabelClick.
  void SetLabel(const std::string& text, int image, const std::string& hint);
  // A disabled label is drawn grey and neither lights up nor sends anything.
  void EnableLabel(bool enabled);
  bool labelEnabled() const { return labelEnabled_; }

  // The tip of a command: by default the second line of the command's string.
  std::function<std::string(UINT id)> tipText;
  // The arrow of a drop-down button was pressed; `button` is in screen coordinates.
  std::function<void(UINT id, const RECT& button)> onDropDown;

  HWND bar() const { return toolbar_; }
  HIMAGELIST images() const { return normal_; }
  UINT chevronId() const { return chevron_; }
  int Height() const;
  RECT LabelRect() const { return label_; }

  // Hides the buttons from the first one that does not fit; shows the chevron only then.
  void FitButtons();
  bool IsButtonHidden(UINT id) const;
  bool IsChevronShown() const;
  // The hidden buttons in order, separators as 0, without the chevron.
  std::vector<UINT> HiddenButtons() const;
  // Asks the target for every button's state (the idle update).
  void UpdateButtons();
  // One entry per hidden button, added by `addItems`; separators are merged.
  void BuildChevronMenu(XPMenu& menu, const std::function<void(XPMenu&, UINT id)>& addItems) const;
  // Builds the chevron menu and opens it at the chevron's lower left corner.
  void ShowChevronMenu(const std::function<void(XPMenu&, UINT id)>& addItems, int itemWidth = 0);
  RECT ButtonScreenRect(UINT id) const;

  // Fly-by hint and tip of a command's string "hint\ntip".
  static std::string HintOf(UINT id);
  static std::string TipOf(UINT id);

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnSize(int cx, int cy) override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;

 private:
  int ButtonCount() const;
  UINT IdAt(int index) const;
  BYTE StateAt(int index) const;
  void SetStateAt(int index, BYTE state);
  int WidthAt(int index) const;
  void Paint(HDC dc);
  void SendHint(const std::string* text);
  LRESULT CustomDraw(NMTBCUSTOMDRAW* draw);
  void LayOut();

  HWND owner_ = nullptr;
  HWND toolbar_ = nullptr;
  CommandTarget* target_ = nullptr;
  Edge edge_ = Edge::Top;
  UINT chevron_ = 0;
  HIMAGELIST normal_ = nullptr;
  HIMAGELIST hot_ = nullptr;
  HIMAGELIST disabled_ = nullptr;
  ToolTip tip_;
  std::string hint_;
  std::string tip_text_;
  std::wstring tip_wide_;
  std::string labelText_;
  std::string labelHint_;
  int labelImage_ = -1;
  RECT label_ = {0, 0, 0, 0};
  bool labelHot_ = false;
  bool labelEnabled_ = true;
};

}  // namespace kx
