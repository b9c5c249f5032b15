// The mail dialog driven by messages over the stand-in core: its file list, the recipients
// typed and picked, the checks and the confirmation on OK, and the host's signatures it waits
// for before it closes with the request filled.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "host/hostcore.h"
#include "model/diskdatamanager.h"
#include "platform/comobject.h"
#include "platform/textcodec.h"
#include "res/ui_ids.h"
#include "tests/win32/support/pump.h"
#include "tests/win32/ui/panefixture.h"
#include "tests/win32/ui/testframe.h"
#include "ui/maildlg.h"

namespace kx {
namespace {

constexpr uint32_t kMe = 10001;
constexpr char kDomain[] = "kx.test";

// The host's server-command service: it notes the friends asked for and answers as told, at
// once (inside the call, as a host may) or when the test says.
class Identify final : public ComObject<IKxCsCmdService> {
 public:
  // kReply answers with kCsCmdFriendIdentify, kOtherCommand with command 30, and kFailure goes
  // through OnFailure. kRefuse returns E_FAIL without keeping the sink, so no answer can follow.
  // kLater accepts the request and leaves the answer to the test's own AnswerNow.
  enum class Mode { kReply, kOtherCommand, kFailure, kRefuse, kLater };
  Mode mode = Mode::kReply;
  std::vector<std::vector<uint32_t>> asked;
  // Outlives SendCommand and the answer itself, so a test can still call the sink once the dialog
  // is gone.
  ComPtr<IKxCsCmdSink> held;

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxCsCmdService, object);
  }
  HRESULT KX_STDCALL SendCommand(IKxData* request, IKxCsCmdSink* sink) override {
    // A request without the array still adds an empty entry, so the size of asked counts the
    // calls, refused ones included.
    std::vector<uint32_t> uins;
    ComPtr<IKxArray> array;
    uint32_t count = 0;
    if (request->GetArray(kKeyArUins, array.Put()) == S_OK && array->GetCount(&count) == S_OK) {
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t uin = 0;
        array->GetAt(i, &uin);
        uins.push_back(uin);
      }
    }
    asked.push_back(uins);
    if (mode == Mode::kRefuse) return E_FAIL;
    // The sink is only lent for the call; this reference is the one that held owns afterwards.
    sink->AddRef();
    held = ComPtr<IKxCsCmdSink>(sink);
    // In every mode but kLater the sink is called before SendCommand returns, so the dialog gets
    // its answer while still inside its own request.
    if (mode != Mode::kLater) AnswerNow();
    return S_OK;
  }
  // Needs a sink in held, so it may only follow an accepted SendCommand. A mode still at kLater
  // takes the else branch and gives the good reply.
  void AnswerNow() {
    if (mode == Mode::kFailure) {
      held->OnFailure(nullptr, E_FAIL);
    } else {
      held->OnReply(Reply(mode == Mode::kOtherCommand ? 30 : kCsCmdFriendIdentify).Get());
    }
  }
  static ComPtr<IKxData> Reply(uint16_t command) {
    ComPtr<IKxData> reply;
    CreateKxData(reply.Put());
    reply->SetWord(kKeyCsCmdNo, command);
    reply->SetByte(kKeyCharReplyCode, 0);
    // 7 is the length of SIG-123 without its terminating zero; the dialog's request must end up
    // with exactly these bytes.
    reply->SetBytes(kKeySzKxSpaceFriendIdentify, "SIG-123", 7);
    return reply;
  }
};

FriendInfo Friend(uint32_t uin, const char* name) {
  FriendInfo f;
  f.uin = uin;
  f.nickname = Gbk(name);
  return f;
}

struct Box {
  std::string text;  // UTF-8
  std::string title;
  UINT flags;
};

// SetUp builds the frame, the core with three friends and the disk data; Open creates the dialog
// over them, and Type and Ok drive it. Boxes are recorded instead of shown, and the outcome is
// read from boxes, identify->asked, request and the dialog's result, which is -1 while it is open.
class MailDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Open());
    core = ComPtr<HostCore>(new HostCore());
    core->SetUser(kMe, Gbk("赵华"));
    // Only 9, 123 and 42 are friends; a test that types another number, such as 777, gets the text
    // for a friend not found.
    core->SetFriends({{1, Gbk("同学"), {Friend(9, "九"), Friend(123, "百")}}, {4, Gbk("同事"), {Friend(42, "甲")}}});
    identify = new Identify();
    core->RegisterService(kIidIKxCsCmdService, identify);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    data = std::make_unique<CKxDiskDataManager>(core.Get(), std::string(temp) + "kxmaildlg");
    const DiskListing listing = FixtureListing();
    data->ApplyRootListing(listing);
    // 年度总结.doc and 计划.xls
    request.fileKeys = {FixtureFileKey(1), FixtureFileKey(4)};
    // In step with fileKeys, and equal to the sizes FixtureListing gives files 1 and 4. The names
    // are left out: the dialog has to find them by key.
    request.fileSizes = {1234567, 20480};
  }
  // The dialog goes first because it was handed plain pointers to data and core. The sink is let
  // go while the core still keeps identify alive, before Shutdown.
  void TearDown() override {
    dlg.reset();
    identify->held.Reset();
    core->Shutdown();
  }
  void Open() {
    dlg = std::make_unique<CMailSendDlg>(request, data.get(), core.Get(), kDomain);
    // Set before the window is created, so no real box can block the run. It reads answer at the
    // time of the call, so a test may change it between two clicks.
    dlg->messageBox = [this](const std::string& text, const std::string& title, UINT flags) {
      boxes.push_back({Utf8(text), Utf8(title), flags});
      return answer;
    };
    ASSERT_TRUE(dlg->CreateModeless(frame.hwnd()));
    ShowWindow(dlg->hwnd(), SW_SHOW);
  }
  void Type(const std::string& recipients) { SetDlgItemTextA(dlg->hwnd(), IDC_MAIL_RECIPIENTS, recipients.c_str()); }
  // SendMessage returns only after the dialog has handled the click, so the boxes it raised are
  // already recorded.
  void Ok() { SendMessageA(dlg->hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
  bool Shown() { return IsWindowVisible(dlg->hwnd()) != FALSE; }

  TestFrame frame;
  ComPtr<HostCore> core;
  Identify* identify = nullptr;  // the core holds it
  std::unique_ptr<CKxDiskDataManager> data;
  MailRequest request;
  std::unique_ptr<CMailSendDlg> dlg;
  std::vector<Box> boxes;
  int answer = IDOK;
};

TEST_F(MailDialog, TheFilesAreListedByNameAndTheHiddenControlsStayHidden) {
  Open();
  char caption[64] = {};
  GetWindowTextA(dlg->hwnd(), caption, sizeof caption);
  EXPECT_EQ("网络硬盘邮件发送", Utf8(caption));
  HWND list = dlg->Item(IDC_MAIL_FILES);
  ASSERT_EQ(2, ListView_GetItemCount(list));
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    char text[128] = {};
    ListView_GetItemText(list, i, 0, text, sizeof text);
    names.push_back(Utf8(text));
  }
  EXPECT_EQ((std::vector<std::string>{"年度总结.doc", "计划.xls"}), names);
  EXPECT_NE(nullptr, ListView_GetImageList(list, LVSIL_SMALL)) << "the system's small icons";
  for (int id : {IDC_MAIL_HIDDEN_LIST, IDC_MAIL_HIDDEN_COMBO, IDC_MAIL_HIDDEN_ALL}) {
    ASSERT_NE(nullptr, dlg->Item(id)) << id;
    EXPECT_FALSE(dlg->IsItemVisible(id)) << id;
  }
}

TEST_F(MailDialog, TheRecipientBoxIsParsedOnEveryChange) {
  Open();
  // Anything but a digit separates, so 789x10 gives 789 and 10; a repeated number is kept once, at
  // its first place.
  const struct {
    const char* text;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"123,456 ;789x10", {123, 456, 789, 10}},
      {"5 5 6", {5, 6}},
      {"", {}},
  };
  // Each text replaces the last, so the empty case also shows that 5 and 6 are dropped.
  for (const auto& c : cases) {
    Type(c.text);
    EXPECT_EQ(c.numbers, NumbersOf(dlg->recipients())) << c.text;
  }
}

TEST_F(MailDialog, OkWithoutARecipientOrWithTheConfirmationCancelledStaysOpen) {
  Open();
  Ok();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("抱歉,无法发送邮件！\n请至少选择一个收件人！", boxes[0].text);
  EXPECT_EQ(0u, boxes[0].flags & MB_ICONMASK) << "no icon";
  EXPECT_TRUE(Shown());

  answer = IDCANCEL;
  Type("123 777");
  Ok();
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ("发送邮件", boxes[1].title);
  EXPECT_EQ(static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING), boxes[1].flags);
  EXPECT_EQ("您将把邮件发送给以下好友：\n1  百(123)\n2  Kx:777（对不起,系统无法找到该好友的信息！）\n"
            "\n注意： 您所输入的好友Kx号码中有系统认为不合法的号码，\n邮件无法发送至该好友，系统将放弃！\n"
            "\n按确定发送邮件给好友，按取消重新输入要发送邮件的好友。\n",
            boxes[1].text);
  EXPECT_TRUE(Shown()) << "Cancel goes back to the dialog";
  EXPECT_TRUE(identify->asked.empty());
  EXPECT_EQ(-1, dlg->result());
}

TEST_F(MailDialog, AConfirmedMailWaitsHiddenForTheSignaturesAndClosesWithTheRequestFilled) {
  identify->mode = Identify::Mode::kLater;
  Open();
  Type("123; 777 42");
  SetDlgItemTextA(dlg->hwnd(), IDC_MAIL_MESSAGE, Gbk("请看附件").c_str());
  Ok();
  ASSERT_EQ(1u, boxes.size());
  // 777 was named in the confirmation as not found and is left out of the request.
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{123, 42}}), identify->asked) << "only the friends found";
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(dlg->waiting());
  Ok();
  SendMessageA(dlg->hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(1u, identify->asked.size()) << "OK again and Esc wait for the answer";
  EXPECT_EQ(-1, dlg->result());

  identify->AnswerNow();
  EXPECT_EQ(-1, dlg->result()) << "the host's call ends before the dialog does";
  // The end comes through the message queue, so the result changes only once messages are pumped.
  ASSERT_TRUE(PumpUntil([&] { return dlg->result() != -1; }));
  EXPECT_EQ(IDOK, dlg->result());
  EXPECT_FALSE(dlg->waiting());
  EXPECT_EQ("SIG-123", request.signature);
  EXPECT_EQ(MailAddress(Gbk("赵华"), kMe, kDomain), request.sender);
  EXPECT_EQ(MailAddress(Gbk("百"), 123, kDomain) + ";" + MailAddress(Gbk("甲"), 42, kDomain), request.recipients);
  EXPECT_EQ((std::vector<uint32_t>{123, 42}), request.recipientNumbers);
  EXPECT_EQ("网络硬盘共享文件", Utf8(request.subject));
  EXPECT_EQ("请看附件", Utf8(request.message));
  EXPECT_EQ((std::vector<std::string>{Gbk("年度总结.doc"), Gbk("计划.xls")}), request.fileNames);
  EXPECT_EQ((std::vector<uint32_t>{1234567, 20480}), request.fileSizes);
  EXPECT_TRUE(request.text4.empty() && request.text5.empty());
}

TEST_F(MailDialog, SignaturesThatCannotBeAskedOrFailLeaveNothingQueued) {
  const struct {
    const char* what;
    Identify::Mode mode;
    const char* box;
    INT_PTR result;  // -1: still open
  } cases[] = {
      {"the request cannot be sent", Identify::Mode::kRefuse, "请求好友验证签名失败，邮件发送失败！", -1},
      {"the host reports a failure", Identify::Mode::kFailure, "请求好友验证签名失败，无法发送！", IDCANCEL},
      // Refused, and then no answer is coming: the dialog must not wait hidden for ever.
      {"the reply is of another command", Identify::Mode::kOtherCommand, "请求好友验证签名失败，无法发送！", IDCANCEL},
  };
  // The first box is the confirmation, answered with IDOK, and the second reports the failure.
  // Only the refused request brings the dialog back; the other two close it with IDCANCEL.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    identify->mode = c.mode;
    boxes.clear();
    request.signature.clear();
    Open();
    Type("9");
    Ok();
    // The answer came inside Ok, but the closing it leads to needs the queue to run.
    PumpPending();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(c.box, boxes[1].text);
    EXPECT_EQ(0u, boxes[1].flags & MB_ICONMASK) << "no icon";
    EXPECT_EQ(c.result, dlg->result());
    EXPECT_EQ(c.result == -1, Shown());
    EXPECT_FALSE(dlg->waiting());
    EXPECT_TRUE(request.signature.empty());
  }
}

TEST_F(MailDialog, AnAnswerAfterTheDialogWentReachesNothing) {
  identify->mode = Identify::Mode::kLater;
  Open();
  Type("9");
  Ok();
  ASSERT_TRUE(dlg->waiting());
  dlg.reset();
  ASSERT_TRUE(identify->held);
  // The sink must still accept calls without its dialog; pumping afterwards would deliver anything
  // it had posted.
  EXPECT_EQ(S_OK, identify->held->OnReply(Identify::Reply(kCsCmdFriendIdentify).Get()));
  identify->held->OnFailure(nullptr, E_FAIL);
  PumpPending();
  EXPECT_TRUE(request.signature.empty());
}

TEST_F(MailDialog, ThePickerStartsFromTheTypedNumbersAndItsChoiceIsWrittenBack) {
  Open();
  std::vector<uint32_t> ticked;
  // Stands in for the modal run: it walks root, groups and friends, notes the ticks already set,
  // adds 42 and presses OK.
  dlg->runPicker = [&](CFriendPickerDlg& picker, HWND owner) -> INT_PTR {
    EXPECT_TRUE(picker.CreateModeless(owner));
    HWND tree = picker.tree();
    for (HTREEITEM g = TreeView_GetChild(tree, TreeView_GetRoot(tree)); g; g = TreeView_GetNextSibling(tree, g)) {
      for (HTREEITEM f = TreeView_GetChild(tree, g); f; f = TreeView_GetNextSibling(tree, f)) {
        if (picker.Ticked(f)) ticked.push_back(picker.NumberOf(f));
        if (picker.NumberOf(f) == 42) {
          TreeView_SetCheckState(tree, f, TRUE);
          picker.TickChanged(f);
        }
      }
    }
    SendMessageA(picker.hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return picker.result();
  };
  // 4294977297 is 2^32 + 10001, so cut to 32 bits it would pass for kMe; it must stay text and
  // never become a number.
  Type("123 4294977297");
  SendMessageA(dlg->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_MAIL_PICK, BN_CLICKED), 0);
  EXPECT_EQ(std::vector<uint32_t>{123}, ticked);
  EXPECT_EQ("123; 42; 4294977297; ", dlg->ItemText(IDC_MAIL_RECIPIENTS)) << "the number too long is kept in sight";
  EXPECT_EQ((std::vector<uint32_t>{123, 42}), NumbersOf(dlg->recipients()));

  identify->mode = Identify::Mode::kLater;
  Ok();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("您将把邮件发送给以下好友：\n1  百(123)\n2  甲(42)\n3  Kx:4294977297（对不起,系统无法找到该好友的信息！）\n"
            "\n注意： 您所输入的好友Kx号码中有系统认为不合法的号码，\n邮件无法发送至该好友，系统将放弃！\n"
            "\n按确定发送邮件给好友，按取消重新输入要发送邮件的好友。\n",
            boxes[0].text);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{123, 42}}), identify->asked);
}

}  // namespace
}  // namespace kx
