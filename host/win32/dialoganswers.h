// Standing answers for the modal dialogs the panel opens: a dialog runs its own message loop,
// under the command that opened it, so it is answered by a thread timer that runs in any loop.
// The same timer notices a modal box that no answer covers, so that a script cannot hang on it.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>

namespace kx {

class DialogAnswers {
 public:
  DialogAnswers() = default;
  DialogAnswers(const DialogAnswers&) = delete;
  DialogAnswers& operator=(const DialogAnswers&) = delete;
  ~DialogAnswers();

  // The one instance, used by the UI thread only: the timer procedure has no context of its own.
  static DialogAnswers& Instance();

  // Every visible dialog of this thread captioned `caption` is answered with the command of
  // button `button`, after `editText` is put into control `edit` (0: none).
  void Arm(const std::wstring& caption, int button, int edit, const std::wstring& editText);
  // How many dialogs with that caption were answered.
  int Answered(const std::wstring& caption) const;
  // The next dialog so captioned is saved as a picture (frame included) before it is answered.
  void Snap(const std::wstring& caption, const std::string& path);

  // From now on a modal box that no answer covers and that stays open `boxWaitMs` is closed
  // and recorded as the failure.
  void Watch(DWORD boxWaitMs);
  // "" while nothing failed; else what did: the first unanswered box with its caption and text
  // (in the system code page), or a picture that could not be saved.
  const std::string& Failure() const { return failure_; }

  // Answers what is open now; the timer calls it.
  void Sweep();

 private:
  struct Answer {
    int button = 0;
    int edit = 0;
    std::wstring editText;
    int count = 0;
  };
  bool Settled(HWND window, DWORD now, DWORD ms);
  void Fail(const std::string& what);

  std::map<std::wstring, Answer> answers_;
  std::map<std::wstring, std::string> snaps_;
  std::set<HWND> answered_;  // dialogs already answered, until they are gone
  std::map<HWND, DWORD> seen_;  // when each open dialog was first seen
  bool watching_ = false;
  DWORD boxWaitMs_ = 0;
  std::string failure_;
  UINT_PTR timer_ = 0;
};

// The caption of dialog template `id` in `module` ("" when there is none).
std::wstring DialogTemplateCaption(HMODULE module, int id);

}  // namespace kx
