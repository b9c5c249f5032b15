/*
 * Checks how long HostCore holds on to registered services and what a sign-out clears. A small
 * service double sets a caller's flag from its destructor, so a test sees the very step at which
 * the last reference goes. The first test walks one interface id through registering, replacing,
 * removing and shutting down. The second fills in a user, signatures and friends, signs out, and
 * reads back what is left through the same lookup functions.
 */
#include "host/hostcore.h"

#include <gtest/gtest.h>

#include "host/kxdata.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

// A service that tells when its last reference went.
class CountedService final : public ComObject<IHostFavorites> {
 public:
  // The flag is only borrowed, so it has to be declared before the core and outlive it.
  explicit CountedService(bool* gone) : gone_(gone) {}
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIHostFavorites, object);
  }
  HRESULT KX_STDCALL Reserved3() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL Reserved4() override { return E_NOTIMPL; }
  HRESULT KX_STDCALL OpenOrganizer() override { return S_OK; }

 private:
  // Private, so a service cannot stand on the stack or be deleted by a test; it ends when its
  // count runs out.
  ~CountedService() override { *gone_ = true; }
  bool* gone_;
};

TEST(HostCoreTest, ServicesAreHeldUntilReplacedRemovedOrShutDown) {
  ComPtr<HostCore> core(new HostCore());
  ComPtr<IUnknown> got;
  // An unknown service is answered with S_FALSE, which still counts as success, so callers must
  // compare with S_OK or look at the pointer.
  EXPECT_EQ(S_FALSE, core->QueryService(kIidIHostFavorites, got.Put()));
  EXPECT_FALSE(got);

  bool firstGone = false, secondGone = false;
  {
    ComPtr<CountedService> first(new CountedService(&firstGone));
    ASSERT_EQ(S_OK, core->RegisterService(kIidIHostFavorites, first.Get()));
  }
  EXPECT_FALSE(firstGone) << "the core keeps its own reference";
  ASSERT_EQ(S_OK, core->QueryService(kIidIHostFavorites, got.Put()));
  // This reference has to go before the replacement below, or the first service would live on and
  // firstGone would stay false.
  got.Reset();

  {
    ComPtr<CountedService> second(new CountedService(&secondGone));
    ASSERT_EQ(S_OK, core->RegisterService(kIidIHostFavorites, second.Get()));
  }
  EXPECT_TRUE(firstGone) << "a replaced service is released";
  EXPECT_EQ(S_OK, core->UnregisterService(kIidIHostFavorites));
  EXPECT_TRUE(secondGone);
  EXPECT_EQ(E_FAIL, core->UnregisterService(kIidIHostFavorites));

  bool thirdGone = false;
  // The temporary ComPtr dies at the end of this statement, which leaves the core as the sole
  // owner.
  core->RegisterService(kIidIHostFavorites, ComPtr<CountedService>(new CountedService(&thirdGone)).Get());
  core->Shutdown();
  EXPECT_TRUE(thirdGone);
  EXPECT_EQ(E_POINTER, core->RegisterService(kIidIHostFavorites, nullptr));
}

TEST(HostCoreTest, SignOutForgetsTheUserButKeepsOtherServices) {
  ComPtr<HostCore> core(new HostCore());
  EXPECT_EQ(0u, GetCurrentUin(core.Get()));
  bool gone = false;
  core->RegisterService(kIidIHostFavorites, ComPtr<CountedService>(new CountedService(&gone)).Get());

  core->SetUser(10001, Gbk("小明"));
  core->SetSignatures(std::string(24, '\x11'), std::string(32, '\x22'));
  FriendGroupInfo group;
  group.id = 1;
  group.friends.push_back(FriendInfo{10002, Gbk("小红"), 3, Gbk("女"), 20});
  core->SetFriends({group});

  // Each friend record is the caller's own: changing one leaves the next one as it was.
  ComPtr<IKxData> first, second;
  ASSERT_TRUE(GetFriendKxData(core.Get(), 10002, first.Put()));
  first->SetText(kKeyName, "changed");
  ASSERT_TRUE(GetFriendKxData(core.Get(), 10002, second.Put()));
  std::string name;
  ASSERT_TRUE(ReadText(second.Get(), kKeyName, &name));
  EXPECT_EQ(Gbk("小红"), name);

  core->SignOut();
  EXPECT_EQ(0u, GetCurrentUin(core.Get()));
  ComPtr<IKxData> temp, user, none;
  // The shared records can still be fetched after a sign-out; it is their keys that are gone.
  ASSERT_TRUE(GetCurrentSysTempData(core.Get(), temp.Put()));
  EXPECT_EQ(S_FALSE, temp->HasKey(kKeySz24byteSignature));
  EXPECT_EQ(S_FALSE, temp->HasKey(kKeySz32byteValueAddedSignature));
  ASSERT_TRUE(GetCurrentUserData(core.Get(), user.Put()));
  EXPECT_EQ(S_FALSE, user->HasKey(kKeyStrNickname));
  EXPECT_FALSE(GetFriendKxData(core.Get(), 10002, none.Put()));
  ComPtr<IUnknown> service;
  EXPECT_EQ(S_FALSE, core->QueryService(kIidIKxFriendList, service.Put()));
  EXPECT_EQ(S_OK, core->QueryService(kIidIHostFavorites, service.Put()));
  // Dropped before the shutdown, since a reference held here would keep the service alive and the
  // last check would fail.
  service.Reset();
  core->Shutdown();
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace kx
