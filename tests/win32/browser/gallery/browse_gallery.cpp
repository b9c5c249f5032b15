// Shows one scene of the browse dialog for a screenshot: browse_gallery.exe SCENE READY DONE.
// Writes "x y width height" of the dialog to READY once it is drawn and exits when DONE exists.
#include <windows.h>

#include <fstream>
#include <string>

#include "browser/htmlbrowsedlg.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

std::string g_ready;
std::string g_done;
HWND g_scene = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  static int ticks = 0;
  ++ticks;
  if (ticks == 8 && g_scene) {
    RECT r = {};
    GetWindowRect(g_scene, &r);
    std::ofstream(g_ready) << r.left << " " << r.top << " " << (r.right - r.left) << " " << (r.bottom - r.top) << "\n";
  }
  if (ticks > 8 && (GetFileAttributesA(g_done.c_str()) != INVALID_FILE_ATTRIBUTES || ticks > 400)) ExitProcess(0);
}

HRESULT NoControl(IOleObject** control) {
  *control = nullptr;
  return REGDB_E_CLASSNOTREG;
}

int Run(const std::string& scene) {
  const std::string title = Gbk("升级Kx网络硬盘");
  CKxHtmlBrowseDlg* dlg = nullptr;
  if (scene == "browse-popup") {
    dlg = ShowWebPopup("about:blank", title, 400, 300);
  } else if (scene == "browse-view-failed") {
    dlg = new CKxHtmlBrowseDlg();
    dlg->SetControlFactory(NoControl);
    if (!dlg->Create(0, nullptr)) return 1;
    dlg->SetViewSize(400, 300);
    dlg->SetTitle(Gbk("Kx网络硬盘 服务页").c_str());
    ShowWindow(dlg->hwnd(), SW_SHOW);
  } else if (scene == "browse-ad") {
    dlg = new CKxHtmlBrowseDlg();
    if (!dlg->Create(1, nullptr)) return 1;
    dlg->SetTitle(Gbk("广告").c_str());
    dlg->Open("<!--width=300 height=250--><p>ad</p>");
    ShowWindow(dlg->hwnd(), SW_SHOW);
  }
  if (!dlg) return 1;
  g_scene = dlg->hwnd();
  SetTimer(nullptr, 0, 100, Tick);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  kx::g_ready = argv[2];
  kx::g_done = argv[3];
  return kx::Run(argv[1]);
}
