// Replies of sharing, online play, mail, download links and portraits. Counts on the wire
// are never trusted for memory: lists grow only with the numbers that are really there.
#include "protocol/bytestream.h"
#include "protocol/command_ids.h"
#include "protocol/protocolcenter.h"
#include "protocol/replytable.h"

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

bool ReadSharers(const ReplyBody& body, const RequestContext&, std::vector<uint32_t>* sharers) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  const uint32_t n = in.Remaining() >= 4 ? in.ReadUInt32() : 0;
  *sharers = ReadUserNumbers(in, n, 0);
  return true;
}

bool ReadSharedListing(const ReplyBody& body, const RequestContext&, DiskListing* listing) {
  *listing = DecodeSharedListing(body.data(), body.size());
  return true;
}

bool ReadShareUsers(const ReplyBody& body, const RequestContext&, std::vector<uint32_t>* users) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  const int32_t n = in.Remaining() >= 4 ? in.ReadInt32() : 0;
  *users = ReadUserNumbers(in, n > 0 ? static_cast<uint32_t>(n) : 0, 4);
  return true;
}

// Too short reads as 0, like the resume point.
bool ReadShareValue(const ReplyBody& body, const RequestContext&, uint32_t* value) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  *value = in.Remaining() >= 4 ? in.ReadUInt32() : 0;
  return true;
}

bool ReadPlayList(const ReplyBody& body, const RequestContext&, std::string* text) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  return ReadCountedText(in, true, text);
}

bool ReadCopy(const ReplyBody& body, const RequestContext&, ItemId* key) {
  if (body.size() < kItemIdSize) return false;
  *key = ItemId::FromBytes(body.data());
  return true;
}

bool ReadLink(const ReplyBody& body, const RequestContext&, std::string* text) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  return ReadCountedText(in, false, text);
}

namespace {
const std::vector<uint32_t> kNoNumbers;
const std::string kNoText;
}  // namespace

void ReplyEvents::SharersListed(CPIMProtocolCenter& c, const RequestContext&, const std::vector<uint32_t>& sharers) {
  c.SharersResult.Fire(0, sharers);
}
void ReplyEvents::SharersFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.SharersResult.Fire(result, kNoNumbers);
}
void ReplyEvents::SharedListed(CPIMProtocolCenter& c, const RequestContext&, const DiskListing& listing) {
  c.SharedListingResult.Fire(0, listing);
}
void ReplyEvents::SharedListingFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  static const DiskListing kNoListing;
  c.SharedListingResult.Fire(result, kNoListing);
}
void ReplyEvents::ShareUsersListed(CPIMProtocolCenter& c, const RequestContext&, const std::vector<uint32_t>& users) {
  c.ShareUsersResult.Fire(0, users);
}
void ReplyEvents::ShareUsersFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.ShareUsersResult.Fire(result, kNoNumbers);
}
void ReplyEvents::ShareSet(CPIMProtocolCenter& c, const RequestContext&, const uint32_t& value) {
  c.SetShareResult.Fire(0, value);
}
void ReplyEvents::ShareSetFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.SetShareResult.Fire(result, 0);
}
void ReplyEvents::PlayListed(CPIMProtocolCenter& c, const RequestContext&, const std::string& asx) {
  c.PlayListResult.Fire(0, asx);
}
void ReplyEvents::PlayListFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.PlayListResult.Fire(result, kNoText);
}
void ReplyEvents::Copied(CPIMProtocolCenter& c, const RequestContext&, const ItemId& key) { c.CopyResult.Fire(0, key); }
void ReplyEvents::CopyFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  static const ItemId kNoId;
  c.CopyResult.Fire(result, kNoId);
}
void ReplyEvents::LinkMade(CPIMProtocolCenter& c, const RequestContext&, const std::string& link) {
  c.downloadLink_ = link;  // the event's text lives until the next link reply
  c.DownloadLinkResult.Fire(0, c.downloadLink_);
}
void ReplyEvents::LinkFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.DownloadLinkResult.Fire(result, kNoText);
}
void ReplyEvents::MailAnswered(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.MailResult.Fire(result);
}
void ReplyEvents::PortraitPut(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.PortraitResult.Fire(result);
}
void ReplyEvents::PortraitActivated(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.PortraitResult.Fire(result | kPortraitActivated);
}

}  // namespace kx
