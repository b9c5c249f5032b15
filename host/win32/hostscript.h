// kxhost's script mode: one command per line, run against the panel through its interfaces
// only, each answered by a line on stdout. For tests and the guided tour.
//
//   create [alt]                 IDiskPanel::Create in the host's pane
//   show 1|0                     IDiskPanelWindow::Show
//   move X Y W H                 IDiskPanelWindow::Move
//   size W H                     the host window's client size (the panel follows)
//   caption N                    IDiskPanel::GetCaption with maxLen N
//   icon | default-size | set-default-size W H | handle | visible | enabled | enable 1|0
//   upload KIND|- PATH...        IDiskService::UploadFiles ("-": a null kind)
//   upload-notify KIND|- host|none PATH...   UploadFilesNotify with the host's sink or none
//   unadvise #N|COOKIE           IDiskService::Unadvise (#N: the Nth cookie handed out)
//   portrait | refresh ID        RequestPortraitUpload, RefreshFolder
//   screenshot FILE              the host window as a BMP file
//   wait MS                      runs the message loop for MS milliseconds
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
