// The friends a folder is shared with: reading them, changing them, and the friends'
// signatures that the host must give before friends are added.
#include <new>

#include "engine/friendidentify.h"
#include "engine/kxdiskoptwnd2.h"
#include "engine/taskfields.h"
#include "kx_string_ids.h"
#include "model/diskdatamanager.h"
#include "platform/comobject.h"
#include "platform/records.h"
#include "platform/strings.h"
#include "protocol/results.h"

namespace kx {
namespace {

constexpr int kSignatureRetries = 3;

}  // namespace

// The host's answers arrive here on the UI thread and go on to the engine's window, so that
// the engine continues outside the host's call.
class CKxDiskOptWnd2::SignatureSink final : public ComObject<IKxCsCmdSink> {
 public:
  explicit SignatureSink(CKxDiskOptWnd2* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxCsCmdSink, object);
  }
  HRESULT KX_STDCALL OnReply(IKxData* reply) override {
    if (owner_) owner_->OnSignatureReply(reply);
    return S_OK;
  }
  HRESULT KX_STDCALL OnFailure(IKxData* /*request*/, HRESULT /*reason*/) override {
    if (owner_) owner_->Post(WM_OPT_SIGNATURE, 0);
    return S_OK;
  }

 private:
  CKxDiskOptWnd2* owner_;
};

void CKxDiskOptWnd2::DetachSignatureSink() {
  // sink_ is a plain pointer to the object that signatureSink_ holds, so Detach must come before
  // Reset, which may free it.
  if (sink_) sink_->Detach();
  sink_ = nullptr;
  signatureSink_.Reset();
  for (char& c : lastSignature_) c = 0;
}

uint32_t CKxDiskOptWnd2::ServerFolderOf(uint32_t folder) {
  // Starts as the local number, so without data_ that number is what goes to the server.
  uint32_t serverId = folder;
  if (data_) data_->GetServerKey(folder, &serverId);
  return serverId;
}

// --- Share users ----------------------------------------------------------------------------

void CKxDiskOptWnd2::QueueGetShareUsers(uint32_t folder, WindowHandle window, uint32_t message) {
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_GET_SHARE_USERS;
  ShareUsersFields fields(*task);
  fields.Folder() = folder;
  fields.WindowNumber() = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  fields.Window() = window;
  fields.Message() = message;
  // Ahead of queued work: an open page waits for it.
  EnqueueTask(std::move(task), true);
  RunQueue();
}

void CKxDiskOptWnd2::ExecuteShareUsers() {
  if (!center_.GetShareUsers(ServerFolderOf(ShareUsersFields(*current_).Folder())))
    FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
}

void CKxDiskOptWnd2::OnShareUsersResult(uint32_t result, const std::vector<uint32_t>& users) {
  if (!Awaits(kAwaitsShareUsers)) return;
  ShareUsersFields(*current_).Users() = users;
  FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::AnswerShareUsers(DiskTask* task, int32_t code) {
  const ShareUsersFields fields(*task);
  if (!fields.Window()) return;
  WindowHandle window = fields.Window();
  // Answered once: a cancelled page hears nothing more.
  fields.Window() = nullptr;
  if (code != kTaskOk) fields.Users().clear();
  MessageWindow::SendTo(window, fields.Message(), static_cast<WParam>(static_cast<uint32_t>(code)),
                        reinterpret_cast<LParam>(&fields.Users()));
}

void CKxDiskOptWnd2::ShareUsersOutcome(DiskTask* task, Outcome* /*out*/) { AnswerShareUsers(task, task->result); }

// --- Share changes --------------------------------------------------------------------------

void CKxDiskOptWnd2::QueueSetShare(uint32_t folder, const std::vector<uint32_t>& newList,
                                   const std::vector<uint32_t>& added, const std::vector<uint32_t>& removed) {
  auto request = std::make_unique<ShareRequest>();
  request->folder = folder;
  request->newList = newList;
  request->added = added;
  request->removed = removed;
  // Only removals, or no friend left: nothing to sign.
  if (added.empty() || newList.empty()) {
    // An empty new list means sharing ends. With newList {} and added {5}, the 5 is dropped and
    // the change goes out as a cancellation.
    if (newList.empty()) request->added.clear();
    QueueShareTask(std::move(request));
    return;
  }
  pendingShares_.push_back(std::move(request));
  RunSignatureStep();
}

void CKxDiskOptWnd2::QueueShareTask(std::unique_ptr<ShareRequest> request) {
  auto task = std::make_unique<DiskTask>();
  task->type = TASK_SET_SHARE_USERS;
  SetShareFields(*task).Folder() = request->folder;
  SetShareFields(*task).NewList() = request->newList;
  std::shared_ptr<ShareRequest> owned(std::move(request));
  task->context = owned.get();
  task->owned = std::move(owned);
  EnqueueTask(std::move(task), false);
  RunQueue();
}

void CKxDiskOptWnd2::RunSignatureStep() {
  if (signatureAsked_ || pendingShares_.empty()) return;
  if (!IsCreated() && !Create()) return;
  signatureAsked_ = true;
  bool sent = false;
  ComPtr<IUnknown> found;
  if (core_ && core_->QueryService(kIidIKxCsCmdService, found.Put()) == S_OK && found) {
    auto* service = reinterpret_cast<IKxCsCmdService*>(found.Get());
    ComPtr<IKxData> request = FriendIdentifyRequest(pendingShares_.front()->added);
    if (!signatureSink_) {
      sink_ = new (std::nothrow) SignatureSink(this);
      signatureSink_ = ComPtr<IKxCsCmdSink>(sink_);
    }
    sent = request && sink_ && SUCCEEDED(service->SendCommand(request.Get(), signatureSink_.Get()));
  }
  // Nothing went out: the same as a failure notice.
  if (!sent) Post(WM_OPT_SIGNATURE, 0);
}

void CKxDiskOptWnd2::OnSignatureReply(IKxData* reply) {
  std::string identify;
  const bool ok = ReadFriendIdentify(reply, &identify);
  if (ok) {
    for (char& c : lastSignature_) c = 0;
    lastSignature_.swap(identify);
  }
  Post(WM_OPT_SIGNATURE, ok ? 1 : 0);
}

void CKxDiskOptWnd2::OnSignatureAnswer(bool ok) {
  if (!signatureAsked_) return;
  signatureAsked_ = false;
  if (pendingShares_.empty()) return;
  if (!ok) {
    if (++signatureFailures_ <= kSignatureRetries) {
      RunSignatureStep();
      return;
    }
    pendingShares_.pop_front();
    signatureFailures_ = 0;
    ShowError(LoadKxString(kIdsSignatureFailed));
    RunSignatureStep();
    return;
  }
  std::unique_ptr<ShareRequest> request = std::move(pendingShares_.front());
  pendingShares_.pop_front();
  request->signature.swap(lastSignature_);
  for (char& c : lastSignature_) c = 0;
  lastSignature_.clear();
  signatureFailures_ = 0;
  QueueShareTask(std::move(request));
  RunSignatureStep();
}

void CKxDiskOptWnd2::ExecuteSetShare() {
  const ShareRequest* r = SetShareFields(*current_).Request();
  if (!r) {
    FinishTask(kTaskNetworkFault, Session::kKeep, Next::kStart);
    return;
  }
  if (!center_.SetShareUsers(r->signature, ServerFolderOf(r->folder), r->newList.empty(), r->removed, r->added)) {
    FinishTask(kTaskSendFailed, Session::kClose, Next::kStart);
  }
}

void CKxDiskOptWnd2::OnSetShareResult(uint32_t result, uint32_t modifyTime) {
  if (!Awaits(kAwaitsSetShare)) return;
  if (result == 0 && data_) {
    if (DiskItem* folder = data_->FindDir(SetShareFields(*current_).Folder())) folder->modifyTime = modifyTime;
  }
  FinishTask(ServiceCode(result), Session::kKeep, Next::kStart);
}

void CKxDiskOptWnd2::ShareOutcome(DiskTask* task, Outcome* out) {
  switch (task->result) {
    case kTaskOk:
      out->textId = SetShareFields(*task).NewList().empty() ? kIdsShareCancelled : kIdsShareSet;
      out->icon = BoxIcon::kInformation;
      return;
    case ServiceCode(kResultTooManyFriends):
      out->upgrade = true;
      out->text = LoadKxString(kIdsTooManyShareFriends);
      return;
    case ServiceCode(kResultAdvancedOnly):
      out->upgrade = true;
      out->text = LoadKxString(kIdsShareAdvancedOnly);
      return;
    default:
      out->textId = kIdsShareFailed;
      out->icon = BoxIcon::kError;
      return;
  }
}

}  // namespace kx
