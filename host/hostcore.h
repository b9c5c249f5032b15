// The messenger's core as the stand-ins implement it: the service registry and the
// signed-in user's records. Services may be looked up from worker threads.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/friends.h"
#include "platform/comobject.h"
#include "platform/hostapi.h"

namespace kx {

class HostCore final : public ComObject<IKxCore> {
 public:
  HostCore();

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override;
  HRESULT KX_STDCALL RegisterService(const Iid& iid, IUnknown* service) override;
  HRESULT KX_STDCALL UnregisterService(const Iid& iid) override;
  HRESULT KX_STDCALL QueryService(const Iid& iid, IUnknown** out) override;
  HRESULT KX_STDCALL GetCurrentUin(uint32_t* uin) override;
  HRESULT KX_STDCALL GetCurrentUserData(IKxData** out) override;
  HRESULT KX_STDCALL GetCurrentSysTempData(IKxData** out) override;
  HRESULT KX_STDCALL GetFriendKxData(uint32_t uin, IKxData** out) override;

  // The host's side. Texts are GBK; signatures are the raw 24 and 32 bytes.
  void SetUser(uint32_t uin, const std::string& nickname);
  // The module's upload and download limits (bytes per second, 0 none), kept in the user's
  // data for every user who signs in.
  void SetSpeedLimits(uint32_t upload, uint32_t download);
  void SetSignatures(const std::string& signature, const std::string& valueAdded);
  // Keeps the groups and registers a friend list service over them.
  void SetFriends(const std::vector<FriendGroupInfo>& groups);
  std::vector<FriendGroupInfo> Friends() const;
  // Forgets the user, the signatures and the friends; services stay registered.
  void SignOut();
  // Releases every service, breaking reference cycles between services and the core.
  void Shutdown();

 private:
  ~HostCore() override;

  struct IidLess {
    bool operator()(const Iid& a, const Iid& b) const;
  };

  mutable std::mutex lock_;
  std::map<Iid, ComPtr<IUnknown>, IidLess> services_;
  uint32_t uin_ = 0;
  ComPtr<IKxData> userData_;
  uint32_t uploadLimit_ = 0;
  uint32_t downloadLimit_ = 0;
  ComPtr<IKxData> sysTempData_;
  std::vector<FriendGroupInfo> friends_;
};

}  // namespace kx
