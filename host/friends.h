// The signed-in user's friends as the host keeps them, and the friend list service over
// them. Texts are GBK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hostapi.h"

namespace kx {

struct FriendInfo {
  uint32_t uin = 0;
  std::string nickname;
  uint32_t image = 0;  // face index
  std::string gender;
  uint32_t status = 0;  // "KXDD_STATUS"
};

struct FriendGroupInfo {
  uint32_t id = 0;
  std::string name;
  std::vector<FriendInfo> friends;
};

// A record as the friend list hands it out ("UIN", "IMAGE", "NAME", "GENDER",
// "KXUSER_DYNAMIC_DATA" with "KXDD_STATUS").
HRESULT MakeFriendRecord(const FriendInfo& info, IKxData** out);
// A group record ("ID", "NAME").
HRESULT MakeGroupRecord(const FriendGroupInfo& group, IKxData** out);

// The friend list service over a copy of `groups`.
HRESULT CreateFriendList(const std::vector<FriendGroupInfo>& groups, IKxFriendList** out);

}  // namespace kx
