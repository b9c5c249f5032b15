/*
 * Builds the host record that asks for the signatures of a list of friends, and checks a reply's
 * command number before its signature bytes are read.
 */
#include "engine/friendidentify.h"

#include "platform/records.h"

namespace kx {

ComPtr<IKxData> FriendIdentifyRequest(const std::vector<uint32_t>& friends) {
  ComPtr<IKxData> request;
  if (!CreateKxData(request.Put()) || !request) return ComPtr<IKxData>();
  ComPtr<IKxArray> numbers;
  if (request->SetWord(kKeyCsCmdNo, kCsCmdFriendIdentify) != S_OK ||
      request->SetByte(kKeyCharType1, kFriendIdentifyType) != S_OK ||
      request->GetArray(kKeyArUins, numbers.Put()) != S_OK || !numbers) {
    return ComPtr<IKxData>();
  }
  // One failed append gives up the whole record, so the caller gets either all the numbers or
  // null.
  for (uint32_t uin : friends) {
    if (numbers->Append(uin) != S_OK) return ComPtr<IKxData>();
  }
  return request;
}

bool ReadFriendIdentify(IKxData* reply, std::string* identify) {
  uint16_t command = 0;
  return reply && reply->GetWord(kKeyCsCmdNo, &command) == S_OK && command == kCsCmdFriendIdentify &&
         ReadBytes(reply, kKeySzKxSpaceFriendIdentify, identify);
}

}  // namespace kx
