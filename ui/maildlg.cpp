#include "ui/maildlg.h"

#include <commctrl.h>

#include <new>

#include "engine/friendidentify.h"
#include "model/diskdatamanager.h"
#include "platform/comobject.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "plugin/application.h"
#include "kx_string_ids.h"
#include "res/ui_ids.h"
#include "ui/fileicons.h"
#include "ui/uimodule.h"

namespace kx {
namespace {



constexpr WORD kIconMail = 175;
constexpr WORD kIconMailAlt = 8011;
// Bytes the service takes in a message, as characters of at most two bytes.
constexpr int kMessageLimit = 8192;
constexpr UINT kMsgSignatureFailed = WM_APP + 191;

std::string Nickname(IKxCore* core) {
  ComPtr<IKxData> user;
  if (!GetCurrentUserData(core, user.Put())) return std::string();
  char text[64] = {};
  if (FAILED(user->GetText(kKeyStrNickname, text, sizeof text - 1))) return std::string();
  return text;
}

}  // namespace

// The host answers on the UI thread inside its own call: the answer is posted, so that the
// dialog closes outside it. A dialog gone meanwhile has detached the sink.
class CMailSendDlg::SignatureSink final : public ComObject<IKxCsCmdSink> {
 public:
  explicit SignatureSink(HWND dialog) : dialog_(dialog) {}
  void Detach() { dialog_ = nullptr; }
  std::string TakeSignature() { return std::move(signature_); }

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxCsCmdSink, object);
  }
  HRESULT KX_STDCALL OnReply(IKxData* reply) override {
    if (!dialog_) return S_OK;
    std::string identify;
    // A reply to another command is refused; the dialog must not wait for ever behind it.
    if (!ReadFriendIdentify(reply, &identify)) {
      PostMessageA(dialog_, kMsgSignatureFailed, 0, 0);
      return E_FAIL;
    }
    signature_.swap(identify);
    PostMessageA(dialog_, WM_MAIL_SIGNATURE_READY, 0, 0);
    return S_OK;
  }
  HRESULT KX_STDCALL OnFailure(IKxData* /*request*/, HRESULT /*reason*/) override {
    if (dialog_) PostMessageA(dialog_, kMsgSignatureFailed, 0, 0);
    return S_OK;
  }

 private:
  HWND dialog_;
  std::string signature_;
};

CMailSendDlg::CMailSendDlg(MailRequest& request, CKxDiskDataManager* data, IKxCore* core, std::string domain)
    : Dialog(IDD_MAIL_SEND), request_(request), data_(data), core_(core), domain_(std::move(domain)) {}

CMailSendDlg::~CMailSendDlg() {
  if (sink_) sink_->Detach();
  sink_ = nullptr;
  sinkRef_.Reset();
  if (icon_) DestroyIcon(icon_);
}

int CMailSendDlg::Box(const std::string& text, const std::string& title, UINT flags) {
  if (messageBox) return messageBox(text, title, flags);
  return MessageBoxA(hwnd(), text.c_str(), title.c_str(), flags);
}

bool CMailSendDlg::OnInit() {
  icon_ = static_cast<HICON>(
      LoadImageA(UiModule(), MAKEINTRESOURCEA(AltEdition() ? kIconMailAlt : kIconMail), IMAGE_ICON, 16, 16, 0));
  if (icon_) SendMessageA(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  SendMessageA(Item(IDC_MAIL_MESSAGE), EM_LIMITTEXT, kMessageLimit, 0);
  FillFiles();
  return true;
}

void CMailSendDlg::FillFiles() {
  HWND list = Item(IDC_MAIL_FILES);
  ListView_SetImageList(list, SharedFileIcons(false), LVSIL_SMALL);
  for (size_t i = 0; i < request_.fileKeys.size(); ++i) {
    const DiskItem* file = data_ ? data_->FindFile(request_.fileKeys[i]) : nullptr;
    std::string name = file ? file->name : std::string();
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = static_cast<int>(i);
    item.pszText = &name[0];
    item.iImage = FileIconIndex(name, false);
    ListView_InsertItem(list, &item);
  }
}

bool CMailSendDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_MAIL_RECIPIENTS && code == EN_CHANGE) {
    recipients_ = ParseRecipients(ItemText(IDC_MAIL_RECIPIENTS));
    return true;
  }
  if (id == IDC_MAIL_PICK && code == BN_CLICKED) {
    PickFriends();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

void CMailSendDlg::PickFriends() {
  pickerUsed_ = true;
  groups_ = ReadFriendGroups(core_);
  FaceImages faces = ReadFaceImages(core_);
  index_.clear();
  std::vector<uint32_t> numbers = NumbersOf(recipients_);
  CFriendPickerDlg picker(groups_, &index_, faces.list, &numbers);
  const INT_PTR result = runPicker ? runPicker(picker, hwnd()) : picker.DoModal(hwnd());
  if (result != IDOK) return;
  SetItemText(IDC_MAIL_RECIPIENTS, RecipientBoxText(numbers, recipients_));
  // The box's change notice does this too; a box that did not change sends none.
  recipients_ = ParseRecipients(ItemText(IDC_MAIL_RECIPIENTS));
}

bool CMailSendDlg::FindFriend(uint32_t number, std::string* nickname) {
  if (pickerUsed_) {
    for (const auto& [n, place] : index_) {
      if (n != number) continue;
      const size_t g = place & 0xFFFF;
      const size_t p = place >> 16;
      if (g < groups_.size() && p < groups_[g].friends.size()) {
        *nickname = groups_[g].friends[p].nickname;
        return true;
      }
    }
  }
  if (groups_.empty()) groups_ = ReadFriendGroups(core_);
  for (const FriendGroup& group : groups_) {
    for (const FriendEntry& f : group.friends) {
      if (f.number == number) {
        *nickname = f.nickname;
        return true;
      }
    }
  }
  return false;
}

void CMailSendDlg::OnOK() {
  if (waiting_) return;
  if (recipients_.empty()) {
    Box(Gbk("抱歉,无法发送邮件！\n请至少选择一个收件人！"), LoadKxString(kIdsAppName), MB_OK);
    return;
  }
  const RecipientCheck check =
      CheckRecipients(recipients_, [this](uint32_t n, std::string* name) { return FindFriend(n, name); }, domain_);
  if (Box(check.text, Gbk("发送邮件"), MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
  request_.recipientNumbers = check.numbers;
  request_.recipients = check.recipients;
  request_.sender = MailAddress(Nickname(core_), GetCurrentUin(core_), domain_);
  if (!AskSignatures()) {
    Box(Gbk("请求好友验证签名失败，邮件发送失败！"), LoadKxString(kIdsAppName), MB_OK);
    return;
  }
  waiting_ = true;
  ShowWindow(hwnd(), SW_HIDE);
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

bool CMailSendDlg::AskSignatures() {
  if (!core_) return false;
  ComPtr<IUnknown> found;
  if (core_->QueryService(kIidIKxCsCmdService, found.Put()) != S_OK || !found) return false;
  auto* service = reinterpret_cast<IKxCsCmdService*>(found.Get());
  ComPtr<IKxData> request = FriendIdentifyRequest(request_.recipientNumbers);
  if (!request) return false;
  if (sink_) sink_->Detach();
  sink_ = new (std::nothrow) SignatureSink(hwnd());
  sinkRef_ = ComPtr<IKxCsCmdSink>(sink_);
  if (!sink_) return false;
  if (FAILED(service->SendCommand(request.Get(), sinkRef_.Get()))) {
    sink_->Detach();
    return false;
  }
  return true;
}

void CMailSendDlg::EndWait() {
  waiting_ = false;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void CMailSendDlg::DropFriends() {
  groups_.clear();
  index_.clear();
}

void CMailSendDlg::SignatureAnswered(bool ok) {
  if (!waiting_) return;
  if (!ok) {
    EndWait();
    Box(Gbk("请求好友验证签名失败，无法发送！"), LoadKxString(kIdsAppName), MB_OK);
    DropFriends();
    EndDialog(IDCANCEL);
    return;
  }
  request_.signature = sink_ ? sink_->TakeSignature() : std::string();
  request_.message = ItemText(IDC_MAIL_MESSAGE);
  request_.subject = LoadKxString(kIdsMailSubject);
  request_.fileNames.clear();
  for (const ItemId& key : request_.fileKeys) {
    const DiskItem* file = data_ ? data_->FindFile(key) : nullptr;
    request_.fileNames.push_back(file ? file->name : std::string());
  }
  EndWait();
  DropFriends();
  EndDialog(IDOK);
}

LRESULT CMailSendDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_MAIL_SIGNATURE_READY || msg == kMsgSignatureFailed) {
    SignatureAnswered(msg == WM_MAIL_SIGNATURE_READY);
    return 0;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

void CMailSendDlg::OnCancel() {
  // Esc while the signatures are on their way: the answer decides.
  if (waiting_) return;
  DropFriends();
  EndDialog(IDCANCEL);
}

}  // namespace kx
