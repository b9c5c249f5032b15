// One engine's view of a protocol center against a real kxdiskd: the last value of each
// event, and a loop that waits for the next one on the virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/hostcore.h"
#include "protocol/diskpassword.h"
#include "protocol/protocolcenter.h"
#include "tests/native/server/support/kxdiskd_process.h"

namespace kx::prototest {

// n bytes of a pattern that differs with the seed and repeats no 4096-byte piece.
std::string Content(size_t n, int seed = 0);

// A core signed in as uin on the server (its tokens), with the native TCP service; null
// when the server refused the log-in.
ComPtr<HostCore> CoreFor(servertest::KxdiskdProcess& server, uint32_t uin, const std::string& nickname,
                         servertest::LoginTokens* tokensOut = nullptr);

struct Client {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr int kSafetyNetMs = 20000;

  explicit Client(IKxCore* core);

  // Runs the loop until `slot` changes from `unset`.
  template <typename T>
  bool Await(T& slot, T unset) {
    return Wait([&] { return slot != unset; });
  }
  bool Wait(const std::function<bool()>& done);
  bool Session();
  bool LogIn();
  // Sends with `send`, waits for the result, and returns it (kNone when none came).
  template <typename F>
  uint32_t Call(F send) {
    result = kNone;
    if (!send()) return kNone;
    Await(result, kNone);
    return result;
  }
  bool Listed(uint32_t folder) const { return Folder(folder) != nullptr; }
  const DiskDirEntry* Folder(uint32_t id) const;
  const DiskFileEntry* File(const std::string& name) const;

  AliveMarker marker;
  DiskPasswordStore passwords;
  CPIMProtocolCenter center;
  int session = -1;
  int login = -1;
  LoginInfo info;
  uint32_t result = kNone;
  DiskListing listing;  // own or a friend's
  ItemId id;            // created or copied
  std::string upload;
  size_t uploaded = 0;
  std::vector<int32_t> pulls;
  std::string downloaded;
  bool done = false;
  std::string address;
  int32_t port = 0;
  int operation = -1;
  std::vector<uint32_t> numbers;  // sharers or share users
  uint32_t value = 0;             // a share's new stamp
  std::string text;               // play list or link
};

}  // namespace kx::prototest
