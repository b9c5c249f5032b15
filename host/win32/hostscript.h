// kxhost's script mode: one command per line, run against the panel through its interfaces
// only, each answered by a line on stdout. For tests and the guided tour.
//
//   create [alt]                 IDiskPanel::Create in the host's pane
//   show 1|0                     IDiskPanelWindow::Show
//   move X Y W H                 IDiskPanelWindow::Move
//   size W H                     the host window's client size (the panel follows)
//   size-pane W H                the host window sized so that the panel's pane is W x H
//   caption N                    IDiskPanel::GetCaption with maxLen N
//   icon | default-size | set-default-size W H | handle | visible | enabled | enable 1|0
//   upload KIND|- PATH...        IDiskService::UploadFiles ("-": a null kind)
//   upload-notify KIND|- host|none PATH...   UploadFilesNotify with the host's sink or none
//   unadvise #N|COOKIE           IDiskService::Unadvise (#N: the Nth cookie handed out)
//   portrait | refresh ID        RequestPortraitUpload, RefreshFolder
//   screenshot FILE              the host window as a BMP file
//   wait MS                      runs the message loop for MS milliseconds
// Reading the disk window back and driving it from outside. ID is a control id below the
// panel's window, "ID:N" its Nth window (depth first); texts are answered quoted. Like the paths
// above, the texts of a script and of its answers are in the system code page.
//   tree-count [ID] | list-count [ID]   nodes of the tree (1033) | items of a list (1038)
//   text ID                      a control's text
//   item-text ID N [SUB]         a list item's text (from 0)
//   tree-text N [ID]             the Nth node of the tree, depth first
//   tree-selected [ID]           the selected node of the tree
//   control-enabled ID | control-visible ID   1 or 0
//   command ID                   posts WM_COMMAND with the id to the panel's window
//   key NAME [ID]                posts a key (F5, Backspace, Alt+Left, Ctrl+A) to the focus
//                                inside the panel, or the tree or list shown, or control ID
//   answer CAPTION|#DLG BUTTON [EDIT TEXT]   from now on answers every dialog so captioned
//                                (#DLG: the caption of the module's dialog template DLG) with
//                                button BUTTON, after TEXT is put into control EDIT
//   snap CAPTION|#DLG FILE       the next dialog so captioned is saved to FILE (whole window)
//                                before any answer is given to it
//   answered CAPTION|#DLG        how many dialogs so captioned were answered
//   results                      how many results the host's upload sink has had
//   wait-until PROBE [ARGS] OP VALUE MS   runs the message loop until the read-back PROBE
//                                (one of the above) compares OP (== != < <= > >=) to VALUE, at
//                                most MS milliseconds: "met VALUE" or "timed out VALUE"
//   click-tree COUNT MS [ID]     clicks the tree's shown nodes in turn through the system's
//                                mouse input, each waited for (at most MS) until selected:
//                                "answered K/COUNT p50 A p99 B max C ms"
//   click-node TEXT [ID]         clicks the tree's first node of that text the same way
//   watch-text ID MS             runs the loop for MS, reading the control's text every 20 ms:
//                                "changes N longest-still M ms"
//   cover-repaint COUNT MS [ID]  covers the middle of the panel's window (or control ID) with a
//                                small window of kxhost's own, uncovers it and waits (at most
//                                MS) until none of its pixels is left on the screen:
//                                "repainted K/COUNT p50 A p99 B max C ms"
// A script cannot hang: a modal box that no answer covers is closed after the box wait and
// ends the script with its caption and text, and a step still running after the step bound
// (plus its own milliseconds for wait and wait-until) ends kxhost with exit code 4.
//   box-wait MS | step-bound MS  set them (default 5000 and 120000)
// Blank lines and lines starting with "#" are skipped; "..." quotes an argument.
#pragma once

#include <string>
#include <vector>

namespace kx {

struct ScriptCommand {
  int line = 0;
  std::string name;
  std::vector<std::string> args;
};

// False with "line N: ..." for the first malformed line.
bool ParseScript(const std::string& text, std::vector<ScriptCommand>* out, std::string* error);

class HostWindow;
// Runs the commands in order; false when one of them could not be run at all (not when the
// plug-in answered a failure, which is printed like any other answer).
bool RunScript(const std::vector<ScriptCommand>& commands, HostWindow* host, std::string* error);

}  // namespace kx
