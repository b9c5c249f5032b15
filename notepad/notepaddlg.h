// The network notepad: an always-on-top popup with a frame of its own, two tool bars, the
// editor, transparency, and new, open and save of notes on the disk through the engines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notepad/notepadedit.h"
#include "notepad/notepadrules.h"
#include "notepad/notepadservices.h"
#include "ui/dialog.h"
#include "ui/gdi.h"
#include "ui/toolbar.h"

namespace kx {

constexpr UINT WM_NOTEPAD_INSERT_TEXT = 12024;
constexpr UINT WM_NOTEPAD_TRAY = 12230;
constexpr UINT WM_CONTROLBAR_NOTIFY = 11274;
constexpr UINT WM_NOTEPAD_CLOSED = 21024;

// The notepad's look and the values that live only while its window does.
struct NotepadLook {
  LOGFONTA font = {};
  COLORREF textColor = 0;
  COLORREF backColor = 0xFFFFFF;
  BYTE alpha = 255;
  bool opaqueOnHover = false;
  std::string copyPath;
  float interval = 0;
  std::string encryption = "NO";
};
// The defaults: "宋体" of 9 points, black on white, opaque.
NotepadLook DefaultNotepadLook();

class CNotepadDlg : public Dialog {
 public:
  CNotepadDlg(HWND owner, NotepadServices* services, uint32_t targetDir, const std::string& path, int sequence);
  ~CNotepadDlg() override;

  // Creates the window from its template and shows it.
  bool Open();
  void ShowIfHidden();
  bool OpenPath(const std::string& path, uint32_t folderId, bool deleteAfter);
  // A download for the notepad has arrived: the current note's edits are offered for saving
  // first, as New and Open do; when the user stops, the download is dropped.
  bool OpenDownloaded(const std::string& path, uint32_t folderId, int marker);

  bool Save();
  // True to go on.
  bool SavePrompt();
  void NewNote();
  void OpenNote();
  void Exit();

  void ApplyAlpha(BYTE alpha);
  // Runs the settings dialog and applies it.
  void RunSettings();
  // What a confirmed settings dialog leads to.
  void ApplySettings(bool generalChanged);
  bool LoadSettings();
  bool StoreSettings();

  CNotepadRichEdit& editor() { return editor_; }
  NotepadLook& look() { return look_; }
  bool modified() const { return modified_; }
  const std::string& filePath() const { return filePath_; }
  int sequence() const { return sequence_; }
  void set_sequence(int s) { sequence_ = s; }
  uint32_t targetDir() const { return targetDir_; }
  bool IsBarVisible(UINT barId) const;
  std::string Title() const;

  // The user's answers, the link opener and the dialogs: the real ones unless a test sets them.
  std::function<int(const std::string& text, const std::string& title, UINT type)> ask;
  std::function<void(const std::string& url)> openLink;
  std::function<bool(bool openMode, const std::vector<NoteRow>& rows, std::string* name, bool* local)> chooseNote;
  std::function<bool(std::string* path)> chooseRtfPath;
  std::function<LocalDate()> today;

 protected:
  bool OnInit() override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnCommand(UINT id, UINT code, HWND control) override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;
  void OnTimer(UINT_PTR id) override;
  void OnSize(int cx, int cy) override;
  void OnDestroy() override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool OnCommandId(UINT id) override;
  bool OnUpdateCommand(CommandState& state) override;

 private:
  void BuildBars();
  void LayOut();
  void Paint(HDC dc);
  RECT CaptionButton(int index) const;
  int CaptionButtonAt(POINT client) const;
  LRESULT HitTest(POINT screen) const;
  void ToggleBar(UINT barId);
  void ToggleHidden();
  void ToggleMaximized();
  void ShowBarMenu(POINT screen);
  void ShowIconMenu(POINT screen);
  void ShowTrayMenu();
  void OnLink(const ENLINK& link);
  void ApplyCharFormat(DWORD mask, DWORD effects, bool flip);
  void ToggleNumbering(WORD kind);
  void SetAlignment(WORD alignment);
  void PickTextColor();
  void PickFont();
  void InsertBitmap();
  void OnFontCombo(UINT id);
  void FillCombos();
  void AddTrayIcon();
  void RemoveTrayIcon();
  void HoverCheck();
  void ApplyLookToEditor();
  bool LoadFile(const std::string& path);
  bool WriteRtf(const std::string& path);
  int Ask(UINT textId, const std::string& arg, UINT titleId, UINT type);
  LocalDate Today() const;
  std::vector<NoteRow> Rows(bool* folderKnown);

  HWND owner_;
  NotepadServices* services_;
  uint32_t targetDir_;
  std::string filePath_;
  std::string initialPath_;
  int sequence_;
  bool localFile_ = false;
  bool uploadConfirmed_ = true;
  bool modified_ = false;
  bool loading_ = false;
  NotepadLook look_;
  GdiObject<HFONT> font_;
  GdiObject<HFONT> captionFont_;
  GdiObject<HPEN> pen_;
  GdiObject<HBITMAP> caption_, captionEnd_, barBack_, edgeLeft_, edgeRight_, edgeBottom_;
  HICON icon_ = nullptr;
  ToolBar systemBar_;
  ToolBar editBar_;
  bool systemBarShown_ = true;
  bool editBarShown_ = true;
  bool hiddenSystemBar_ = false;
  bool hiddenEditBar_ = false;
  bool maximized_ = false;
  int hotButton_ = 0;      // 1-3 hover, 4-6 pressed
  bool hoverOpaque_ = false;
  bool trayAdded_ = false;
  CNotepadRichEdit editor_;
};

}  // namespace kx
