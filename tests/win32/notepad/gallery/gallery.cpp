// Shows one scene of the notepad for a screenshot: notepad_gallery.exe SCENE READY DONE, with
// the protocol of scripts/ui-screenshots (KX_GALLERY=notepad_gallery.exe).
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <richedit.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "notepad/notepaddlg.h"
#include "notepad/notepadfiledlg.h"
#include "notepad/notepadsettingsdlg.h"
#include "platform/textcodec.h"
#include "res/notepad_ids.h"

namespace kx {
namespace {

std::string g_ready;
std::string g_done;
HWND g_scene = nullptr;

class NoServices : public NotepadServices {
 public:
  bool ReadSettings(NotepadSettingsRecord*) override { return false; }
  bool WriteSettings(const NotepadSettingsRecord&) override { return false; }
  std::string TempFolder() override { return std::string(); }
  uint32_t CurrentUin() override { return 10001; }
  bool ListNotes(std::vector<NoteRow>*) override { return false; }
  bool UploadFile(const std::string&, uint32_t) override { return false; }
  bool UploadLocalPath(const std::string&, uint32_t) override { return false; }
  bool DownloadNote(const std::string&) override { return false; }
};

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  static int ticks = 0;
  if (++ticks == 8) {
    RECT r = {};
    GetWindowRect(g_scene, &r);
    std::ofstream(g_ready) << r.left << " " << r.top << " " << (r.right - r.left) << " " << (r.bottom - r.top) << "\n";
  }
  if (ticks > 8 && (GetFileAttributesA(g_done.c_str()) != INVALID_FILE_ATTRIBUTES || ticks > 400)) ExitProcess(0);
}

void Format(HWND edit, LONG first, LONG last, DWORD mask, DWORD effects, COLORREF color = 0, LONG height = 0) {
  CHARRANGE r = {first, last};
  SendMessageA(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  CHARFORMAT2A f = {};
  f.cbSize = sizeof f;
  f.dwMask = mask;
  f.dwEffects = effects;
  f.crTextColor = color;
  f.yHeight = height;
  SendMessageA(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
}

int Run(const std::string& scene) {
  NoServices services;
  CNotepadDlg pad(nullptr, &services, NOTEPAD_DIR_ID, std::string(), 0);
  pad.today = [] { return LocalDate{2027, 1, 2}; };
  if (!pad.Open()) return 1;
  SetWindowPos(pad.hwnd(), nullptr, 60, 60, 470, 300, SWP_NOZORDER);
  HWND edit = pad.editor().hwnd();
  const std::string text = Gbk("会议记录\r\n周一上午十点，三楼会议室。\r\n带上季度报表和 http://example.com/plan\r\n");
  SetWindowTextA(edit, text.c_str());
  Format(edit, 0, 4, CFM_BOLD | CFM_SIZE, CFE_BOLD, 0, 14 * 20);
  Format(edit, 9, 11, CFM_COLOR, 0, RGB(200, 0, 0));
  Format(edit, 22, 26, CFM_UNDERLINE, CFE_UNDERLINE);
  CHARRANGE none = {0, 0};
  SendMessageA(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
  g_scene = pad.hwnd();
  bool changed = false;
  CNotepadSettingsDlg settings(&pad.look(), &changed);
  if (scene == "notepad-general" || scene == "notepad-advanced") {
    pad.look().copyPath = "C:\\notes\\copy.rtf";
    pad.look().interval = 10;
    settings.CreateModeless(pad.hwnd());
    SetWindowPos(settings.hwnd(), HWND_TOPMOST, 520, 60, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    if (scene == "notepad-advanced") settings.SelectPage(1);
    g_scene = settings.hwnd();
  } else if (scene == "notepad-files") {
    static CNotepadFileDlg files(false, {{"20270102.rtf", 812, 1798848000, 1798840000}, {"plan.rtf", 20480, 1798000000, 1797000000}},
                                 "20270102[1].rtf", 10001);
    files.CreateModeless(pad.hwnd());
    SetWindowPos(files.hwnd(), HWND_TOPMOST, 520, 60, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    g_scene = files.hwnd();
  } else if (scene != "notepad") {
    return 2;
  }
  SetTimer(nullptr, 0, 100, Tick);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageA(GetActiveWindow(), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return 0;
}

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: notepad_gallery SCENE READY DONE\n");
    return 2;
  }
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
  kx::g_ready = argv[2];
  kx::g_done = argv[3];
  return kx::Run(argv[1]);
}
