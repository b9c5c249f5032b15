// The mail dialog (191): the files to mail, the recipients typed or chosen in the friend
// picker, a message; on OK the friends' signatures are asked of the host, and the dialog
// closes with OK once they arrived, the request filled.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/mailrules.h"
#include "platform/com.h"
#include "platform/hostapi.h"
#include "protocol/sharerecords.h"
#include "ui/dialog.h"
#include "ui/friendpickerdlg.h"
#include "ui/friends.h"

namespace kx {

class CKxDiskDataManager;

// The host's answer to the signature request, posted to the dialog: wParam 1 with the text
// kept by the dialog's sink, 0 for a failure.
constexpr UINT WM_MAIL_SIGNATURE_READY = 1524;

class CMailSendDlg : public Dialog {
 public:
  // `request` carries the file keys and sizes; the dialog fills the rest. `domain` is the
  // messenger's mail domain of the mailbox addresses.
  CMailSendDlg(MailRequest& request, CKxDiskDataManager* data, IKxCore* core, std::string domain);
  ~CMailSendDlg() override;

  const std::vector<TypedRecipient>& recipients() const { return recipients_; }
  bool waiting() const { return waiting_; }

  // Replaceable for tests: the message boxes, and the picker's run (its result).
  std::function<int(const std::string& text, const std::string& title, UINT flags)> messageBox;
  std::function<INT_PTR(CFriendPickerDlg& picker, HWND owner)> runPicker;

 protected:
  bool OnInit() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  class SignatureSink;

  void FillFiles();
  void PickFriends();
  bool FindFriend(uint32_t number, std::string* nickname);
  bool AskSignatures();
  void SignatureAnswered(bool ok);
  void DropFriends();
  void EndWait();
  int Box(const std::string& text, const std::string& title, UINT flags);

  MailRequest& request_;
  CKxDiskDataManager* data_;
  IKxCore* core_;
  std::string domain_;
  std::vector<TypedRecipient> recipients_;
  bool pickerUsed_ = false;
  bool waiting_ = false;
  std::vector<FriendGroup> groups_;
  FriendIndex index_;
  SignatureSink* sink_ = nullptr;
  ComPtr<IKxCsCmdSink> sinkRef_;
  HICON icon_ = nullptr;
};

}  // namespace kx
