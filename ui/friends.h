// The messenger's friend list as the dialogs that pick friends read it, fresh each time.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hostapi.h"

namespace kx {

struct FriendEntry {
  uint32_t number = 0;  // "UIN"
  int32_t face = 0;     // "IMAGE"
  std::string nickname;
  std::string gender;
  uint32_t status = 0;  // "KXDD_STATUS"
};

struct FriendGroup {
  uint32_t id = 0;
  std::string name;
  std::vector<FriendEntry> friends;
};

// The groups in the service's order without groups 2 and 3; empty without a service.
std::vector<FriendGroup> ReadFriendGroups(IKxFriendList* list);
std::vector<FriendGroup> ReadFriendGroups(IKxCore* core);

// The friend's picture in the host's friend faces (three per face: online, 20, 30).
int FaceImageOf(const FriendEntry& entry);

// The host's friend faces (kind 2); the holder keeps the list alive.
struct FaceImages {
  ComPtr<IKxImageHolder> holder;
  HIMAGELIST list = nullptr;
};
FaceImages ReadFaceImages(IKxCore* core);

}  // namespace kx
