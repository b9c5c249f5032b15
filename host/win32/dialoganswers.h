// Standing answers for the modal dialogs the panel opens: a dialog runs its own message loop,
// under the command that opened it, so it is answered by a thread timer that runs in any loop.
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

  // Answers what is open now; the timer calls it.
  void Sweep();

 private:
  struct Answer {
    int button = 0;
    int edit = 0;
    std::wstring editText;
    int count = 0;
  };
  std::map<std::wstring, Answer> answers_;
  std::set<HWND> answered_;  // dialogs already answered, until they are gone
  UINT_PTR timer_ = 0;
};

// The caption of dialog template `id` in `module` ("" when there is none).
std::wstring DialogTemplateCaption(HMODULE module, int id);

}  // namespace kx
