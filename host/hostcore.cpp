/*
 * Keeps a registry of services by interface id together with the signed-in user's records, all
 * behind one mutex. The two records are created once and afterwards only refilled or cleared, so a
 * pointer handed out earlier shows the next user's values after a new sign-in. The mutex is not
 * recursive: methods that call the registry do so before taking it, and removed services are
 * released after it is let go.
 */
#include "host/hostcore.h"

#include <cstring>

#include "host/kxdata.h"

namespace kx {

// The map needs only a consistent order, so comparing the raw bytes is enough.
bool HostCore::IidLess::operator()(const Iid& a, const Iid& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }

HostCore::HostCore() {
  CreateKxData(userData_.Put());
  CreateKxData(sysTempData_.Put());
}

HostCore::~HostCore() = default;

HRESULT HostCore::QueryInterface(const Iid& iid, void** object) { return Answer(iid, kIidIKxCore, object); }

HRESULT HostCore::RegisterService(const Iid& iid, IUnknown* service) {
  if (service == nullptr) return E_POINTER;
  service->AddRef();
  ComPtr<IUnknown> held(service);
  ComPtr<IUnknown> previous;  // released outside the lock: its Release may call back here
  {
    std::lock_guard<std::mutex> guard(lock_);
    // For a new id this makes an empty slot and `previous` stays null; for a known id the old
    // service is replaced.
    ComPtr<IUnknown>& slot = services_[iid];
    previous = slot;
    slot = held;
  }
  return S_OK;
}

HRESULT HostCore::UnregisterService(const Iid& iid) {
  // Declared outside the block so that the removed service outlives the lock, as in
  // RegisterService.
  ComPtr<IUnknown> previous;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = services_.find(iid);
    if (it == services_.end()) return E_FAIL;
    previous = it->second;
    services_.erase(it);
  }
  return S_OK;
}

HRESULT HostCore::QueryService(const Iid& iid, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = services_.find(iid);
  // S_FALSE passes a SUCCEEDED test, so a caller has to check the pointer as well.
  if (it == services_.end()) return S_FALSE;
  // Taken under the lock, so that an UnregisterService on another thread cannot drop the last
  // reference before the caller has its own.
  it->second->AddRef();
  *out = it->second.Get();
  return S_OK;
}

HRESULT HostCore::GetCurrentUin(uint32_t* uin) {
  if (uin == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  *uin = uin_;
  // When nobody is signed in, the caller gets 0 along with E_FAIL.
  return uin_ != 0 ? S_OK : E_FAIL;
}

HRESULT HostCore::GetCurrentUserData(IKxData** out) {
  if (out == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  userData_->AddRef();
  *out = userData_.Get();
  return S_OK;
}

HRESULT HostCore::GetCurrentSysTempData(IKxData** out) {
  if (out == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  sysTempData_->AddRef();
  *out = sysTempData_.Get();
  return S_OK;
}

HRESULT HostCore::GetFriendKxData(uint32_t uin, IKxData** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  for (const FriendGroupInfo& g : friends_) {
    for (const FriendInfo& f : g.friends) {
      // A friend listed in several groups is answered from the first one.
      if (f.uin == uin) return MakeFriendRecord(f, out);
    }
  }
  return E_FAIL;
}

void HostCore::SetUser(uint32_t uin, const std::string& nickname) {
  std::lock_guard<std::mutex> guard(lock_);
  uin_ = uin;
  userData_->SetDword(kKeyUin, uin);
  userData_->SetText(kKeyStrNickname, nickname.c_str());
  // SignOut clears the whole record, limits included, so they are written again from the members
  // that outlast it.
  userData_->SetDword(kKeyDiskUploadLimit, uploadLimit_);
  userData_->SetDword(kKeyDiskDownloadLimit, downloadLimit_);
}

void HostCore::SetSpeedLimits(uint32_t upload, uint32_t download) {
  std::lock_guard<std::mutex> guard(lock_);
  uploadLimit_ = upload;
  downloadLimit_ = download;
  userData_->SetDword(kKeyDiskUploadLimit, upload);
  userData_->SetDword(kKeyDiskDownloadLimit, download);
}

void HostCore::SetSignatures(const std::string& signature, const std::string& valueAdded) {
  std::lock_guard<std::mutex> guard(lock_);
  sysTempData_->SetBytes(kKeySz24byteSignature, signature.data(), static_cast<uint32_t>(signature.size()));
  sysTempData_->SetBytes(kKeySz32byteValueAddedSignature, valueAdded.data(), static_cast<uint32_t>(valueAdded.size()));
}

void HostCore::SetFriends(const std::vector<FriendGroupInfo>& groups) {
  ComPtr<IKxFriendList> list;
  // Runs before the lock is taken because RegisterService locks the same mutex and would deadlock.
  if (SUCCEEDED(CreateFriendList(groups, list.Put()))) RegisterService(kIidIKxFriendList, list.Get());
  std::lock_guard<std::mutex> guard(lock_);
  friends_ = groups;
}

std::vector<FriendGroupInfo> HostCore::Friends() const {
  std::lock_guard<std::mutex> guard(lock_);
  return friends_;
}

void HostCore::SignOut() {
  // Also ahead of the lock. E_FAIL, when no list was registered, is ignored.
  UnregisterService(kIidIKxFriendList);
  std::lock_guard<std::mutex> guard(lock_);
  uin_ = 0;
  userData_->Clear();
  sysTempData_->Clear();
  friends_.clear();
}

void HostCore::Shutdown() {
  // The swap empties the registry under the lock, and the services are released when this map goes
  // out of scope, after unlocking, so one that calls back into the core finds the lock free.
  std::map<Iid, ComPtr<IUnknown>, IidLess> services;
  {
    std::lock_guard<std::mutex> guard(lock_);
    services.swap(services_);
  }
}

}  // namespace kx
