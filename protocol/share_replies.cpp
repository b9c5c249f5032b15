// Replies of sharing, online play, mail, download links and portraits. Counts on the wire
// are never trusted for memory: lists grow only with the numbers that are really there.
#include <new>

#include "protocol/bytestream.h"
#include "protocol/command_ids.h"
#include "protocol/protocolcenter.h"

namespace kx {
namespace {

// Up to `announced` user numbers, each followed by `skip` unused bytes; stops at the first
// that is not whole.
std::vector<uint32_t> ReadUserNumbers(ByteStream& in, uint32_t announced, size_t skip) {
  std::vector<uint32_t> numbers;
  // With 100 announced, a skip of 4 and 10 bytes left, one number is read: the 2 bytes then left
  // are less than the 8 needed.
  for (uint32_t i = 0; i < announced && in.Remaining() >= 4 + skip; ++i) {
    numbers.push_back(in.ReadUInt32());
    in.Skip(skip);
  }
  return numbers;
}

// int32 n and n bytes of text; false when n is negative (or 0 without allowEmpty) or runs
// past the body.
bool ReadCountedText(ByteStream& in, bool allowEmpty, std::string* text) {
  if (in.Remaining() < 4) return false;
  const int32_t n = in.ReadInt32();
  // The sign is tested before the cast, which would turn -1 into a huge size. The comparison also
  // keeps resize within the bytes that are there.
  if (n < 0 || (n == 0 && !allowEmpty) || static_cast<size_t>(n) > in.Remaining()) return false;
  text->resize(static_cast<size_t>(n));
  if (n > 0) in.ReadBytes(&(*text)[0], text->size());
  return true;
}

}  // namespace

// SendPacket asks this to decide whether to await a reply. A command added here also needs a case
// in RaiseHeaderOnlyReply, or its reply raises no event.
bool CPIMProtocolCenter::IsHeaderOnlyReply(uint32_t command) {
  return command == CMD_SEND_MAIL || command == CMD_ACTIVATE_PORTRAIT || command == CMD_PUT_PORTRAIT;
}

void CPIMProtocolCenter::RaiseHeaderOnlyReply(uint32_t command, uint32_t result) {
  switch (command) {
    case CMD_SEND_MAIL:
      MailResult.Fire(result);
      break;
    case CMD_PUT_PORTRAIT:
      PortraitResult.Fire(result);
      break;
    case CMD_ACTIVATE_PORTRAIT:
      // Both portrait commands share one event and this bit tells them apart. An activation that
      // succeeded therefore arrives as kPortraitActivated and not as 0.
      PortraitResult.Fire(result | kPortraitActivated);
      break;
    default:
      break;
  }
}

// A failure fires the same event as a success, with an empty or zero payload, so listeners must
// look at the result first. Commands not listed go on to RaiseHeaderOnlyReply, which ignores those
// it does not know.
void CPIMProtocolCenter::RaiseShareFailure(uint32_t command, uint32_t result) {
  static const DiskListing kNoListing;
  static const ItemId kNoId;
  static const std::vector<uint32_t> kNoNumbers;
  static const std::string kNoText;
  switch (command) {
    case CMD_GET_SHARERS:
      SharersResult.Fire(result, kNoNumbers);
      break;
    case CMD_LIST_SHARED:
      SharedListingResult.Fire(result, kNoListing);
      break;
    case CMD_GET_SHARE_USERS:
      ShareUsersResult.Fire(result, kNoNumbers);
      break;
    case CMD_SET_SHARE_USERS:
      SetShareResult.Fire(result, 0);
      break;
    case CMD_PLAY_ONLINE:
      PlayListResult.Fire(result, kNoText);
      break;
    case CMD_COPY_FROM_SHARE:
      CopyResult.Fire(result, kNoId);
      break;
    case CMD_GET_DOWNLOAD_LINK:
      DownloadLinkResult.Fire(result, kNoText);
      break;
    default:
      RaiseHeaderOnlyReply(command, result);
      break;
  }
}

// Fires result 0 with the decoded payload. A body that does not parse and a lack of memory both
// end in RaiseShareFailure with kResultMalformedReply.
void CPIMProtocolCenter::ParseShareReply(uint32_t command, const std::vector<uint8_t>& body) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  try {
    switch (command) {
      case CMD_GET_SHARERS: {
        // A body under 4 bytes gives an empty list and still counts as success.
        const uint32_t n = in.Remaining() >= 4 ? in.ReadUInt32() : 0;
        SharersResult.Fire(0, ReadUserNumbers(in, n, 0));
        return;
      }
      case CMD_LIST_SHARED:
        SharedListingResult.Fire(0, DecodeSharedListing(body.data(), body.size()));
        return;
      case CMD_GET_SHARE_USERS: {
        const int32_t n = in.Remaining() >= 4 ? in.ReadInt32() : 0;
        // A negative count becomes 0 before the cast. The 4 bytes after each number are skipped.
        ShareUsersResult.Fire(0, ReadUserNumbers(in, n > 0 ? static_cast<uint32_t>(n) : 0, 4));
        return;
      }
      case CMD_SET_SHARE_USERS: {
        // Too short reads as 0, like the resume point.
        const uint32_t value = in.Remaining() >= 4 ? in.ReadUInt32() : 0;
        SetShareResult.Fire(0, value);
        return;
      }
      case CMD_PLAY_ONLINE: {
        std::string text;
        // Empty text is accepted here, whereas an empty download link counts as malformed.
        if (!ReadCountedText(in, true, &text)) {
          RaiseShareFailure(command, kResultMalformedReply);
          return;
        }
        PlayListResult.Fire(0, text);
        return;
      }
      case CMD_COPY_FROM_SHARE: {
        // FromBytes gets a pointer without a length, so the size has to be checked first.
        if (body.size() < kItemIdSize) {
          RaiseShareFailure(command, kResultMalformedReply);
          return;
        }
        CopyResult.Fire(0, ItemId::FromBytes(body.data()));
        return;
      }
      case CMD_GET_DOWNLOAD_LINK: {
        std::string text;
        if (!ReadCountedText(in, false, &text)) {
          RaiseShareFailure(command, kResultMalformedReply);
          return;
        }
        // Swapped in after the text was read whole, so a malformed reply leaves the previous link
        // in place.
        downloadLink_.swap(text);
        DownloadLinkResult.Fire(0, downloadLink_);
        return;
      }
      default:
        return;
    }
  } catch (const ByteStreamError&) {
    RaiseShareFailure(command, kResultMalformedReply);
  } catch (const std::bad_alloc&) {
    RaiseShareFailure(command, kResultMalformedReply);
  }
}

}  // namespace kx
