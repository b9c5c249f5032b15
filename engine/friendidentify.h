// The host's friend signatures: the request record for a list of friends and the reading of
// its reply, shared by the share changes and the mail dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/hostapi.h"

namespace kx {

// "CsCmdNo:" 29, "charType1" 5, "arUins"; null when the record cannot be made.
ComPtr<IKxData> FriendIdentifyRequest(const std::vector<uint32_t>& friends);
// True for a reply of command 29 that carries the signature text.
bool ReadFriendIdentify(IKxData* reply, std::string* identify);

}  // namespace kx
