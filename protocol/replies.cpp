// Reply dispatch of CPIMProtocolCenter: header events from the transport decide whether a
// body is collected, streamed or dropped; collected bodies are parsed into events.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/trace.h"
#include "protocol/bytestream.h"
#include "protocol/command_ids.h"
#include "protocol/protocolcenter.h"
#include "protocol/replytable.h"
#include "protocol/serverdirectory.h"

namespace kx {
namespace {

constexpr size_t kLoginReplyMin = 20;
constexpr size_t kCreateReplyMin = kItemIdSize + 12;
constexpr uint32_t kServiceStateNew = 0;
constexpr uint32_t kServiceStateConfirmed = 2;

// A body of fixed fields; false when it is cut short.
bool ReadStamp(const std::vector<uint8_t>& body, uint32_t* stamp) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  try {
    *stamp = in.ReadUInt32();
    return true;
  } catch (const ByteStreamError&) {
    *stamp = 0;
    return false;
  }
}

bool ReadListing(const ReplyBody& body, const RequestContext& r, DiskListing* listing) {
  *listing = DecodeDiskListing(body.data(), body.size(), r.listingFolder);
  return true;
}

bool ReadCreated(const ReplyBody& body, const RequestContext& r, CreatedItem* item) {
  if (body.size() < kCreateReplyMin) return false;
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof field);
  in.Skip(4);
  item->value = in.ReadUInt32();
  item->stamp = in.ReadUInt32();
  item->id = r.isFile ? ItemId::FromBytes(field) : ItemId::FromReplyFolder(field);
  return true;
}

bool ReadStampReply(const ReplyBody& body, const RequestContext&, uint32_t* stamp) { return ReadStamp(body, stamp); }

// The parser's value goes to the success event only when the whole body read.
template <typename T, bool (*Read)(const ReplyBody&, const RequestContext&, T*),
          void (*Raise)(CPIMProtocolCenter&, const RequestContext&, const T&)>
bool ReadThenRaise(CPIMProtocolCenter& c, const RequestContext& r, const ReplyBody& body) {
  T value{};
  try {
    if (!Read(body, r, &value)) return false;
  } catch (const ByteStreamError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  Raise(c, r, value);
  return true;
}

using E = ReplyEvents;
using F = ReplyFraming;

const ReplyRoute kReplyRoutes[] = {
    {CMD_LIST_DISK, F::kCollected, nullptr, ReadThenRaise<DiskListing, ReadListing, E::Listing>, E::ListingFailed},
    {CMD_CREATE_ITEM, F::kCollected, nullptr, ReadThenRaise<CreatedItem, ReadCreated, E::Created>, E::CreateFailed},
    {CMD_DELETE_ITEM, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStampReply, E::Deleted>, E::DeleteFailed},
    {CMD_RENAME_ITEM, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStampReply, E::Renamed>, E::RenameFailed},
    {CMD_MOVE_ITEM, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStampReply, E::Moved>, E::MoveFailed},
    {CMD_SET_REMARK, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStampReply, E::RemarkSet>, E::RemarkFailed},
};

// Every reply number the wire knows, whether or not this client parses it yet.
bool IsKnownReplyCommand(uint32_t command) {
  switch (command) {
    case CMD_HELLO:
    case CMD_KEEPALIVE:
    case CMD_REFUSED:
    case CMD_TRY_OTHER:
    case CMD_LOGIN:
    case CMD_DISK_PASSWORD:
    case CMD_GET_SERVER_LIST:
    case CMD_UPLOAD_DATA:
    case CMD_DOWNLOAD_DATA:
    case CMD_OPEN_SERVICE:
    case CMD_GET_SHARERS:
    case CMD_LIST_SHARED:
    case CMD_GET_SHARE_USERS:
    case CMD_SET_SHARE_USERS:
    case CMD_PLAY_ONLINE:
    case CMD_SEND_MAIL:
    case CMD_COPY_FROM_SHARE:
    case CMD_GET_DOWNLOAD_LINK:
    case CMD_ACTIVATE_PORTRAIT:
    case CMD_PUT_PORTRAIT:
      return true;
    default:
      return false;
  }
}

}  // namespace

const ReplyRoute* FindReplyRoute(uint32_t command) {
  for (const ReplyRoute& r : kReplyRoutes) {
    if (r.command == command) return &r;
  }
  return nullptr;
}

bool AwaitsReply(uint32_t command) {
  const ReplyRoute* r = FindReplyRoute(command);
  return r && (r->framing == ReplyFraming::kCollected || r->framing == ReplyFraming::kHeaderOnly);
}

void ReplyEvents::Listing(CPIMProtocolCenter& c, const RequestContext&, const DiskListing& listing) {
  c.ListingResult.Fire(0, listing);
}
void ReplyEvents::ListingFailed(CPIMProtocolCenter& c, const RequestContext&, uint32_t result) {
  static const DiskListing kNoListing;
  c.ListingResult.Fire(result, kNoListing);
}
void ReplyEvents::Created(CPIMProtocolCenter& c, const RequestContext& r, const CreatedItem& item) {
  c.CreateResult.Fire(0, r.isFile, item.id, item.value, item.stamp);
}
void ReplyEvents::CreateFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result) {
  static const ItemId kNoId;
  c.CreateResult.Fire(result, r.isFile, kNoId, 0, 0);
}
void ReplyEvents::Deleted(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp) {
  c.DeleteResult.Fire(0, r.item, stamp);
}
void ReplyEvents::DeleteFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result) {
  c.DeleteResult.Fire(result, r.item, 0);
}
void ReplyEvents::Renamed(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp) {
  c.RenameResult.Fire(0, r.isFile, stamp);
}
void ReplyEvents::RenameFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result) {
  c.RenameResult.Fire(result, r.isFile, 0);
}
void ReplyEvents::Moved(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp) {
  c.MoveResult.Fire(0, r.isFile, stamp);
}
void ReplyEvents::MoveFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result) {
  c.MoveResult.Fire(result, r.isFile, 0);
}
void ReplyEvents::RemarkSet(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp) {
  c.RemarkResult.Fire(0, r.isFile, stamp);
}
void ReplyEvents::RemarkFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result) {
  c.RemarkResult.Fire(result, r.isFile, 0);
}

const RequestContext& CPIMProtocolCenter::ContextFor(uint32_t command) const {
  static const RequestContext kBlank;
  return request_.command == command ? request_ : kBlank;
}

bool CPIMProtocolCenter::HasBodyToCollect(uint32_t command) const {
  switch (command) {
    case CMD_LOGIN:
    case CMD_GET_SERVER_LIST:
    case CMD_UPLOAD_QUERY:
    case CMD_UPLOAD_FINISH:
    case CMD_GET_SERVICE_INFO:
    case CMD_GET_DOWNLOAD_SERVER:
    case CMD_GET_SHARERS:
    case CMD_LIST_SHARED:
    case CMD_GET_SHARE_USERS:
    case CMD_SET_SHARE_USERS:
    case CMD_PLAY_ONLINE:
    case CMD_COPY_FROM_SHARE:
    case CMD_GET_DOWNLOAD_LINK:
      return true;
    default:
      return false;
  }
}

void CPIMProtocolCenter::OnReplyHeader(uint32_t command, uint32_t result, int32_t bodyLength) {
  idleTicks_ = -1;
  replyCommand_ = command;
  replyBuffer_.clear();
  collecting_ = false;
  streamingDownload_ = false;

  switch (command) {
    case CMD_HELLO:
      OnGreeting(result);
      return;
    case CMD_KEEPALIVE:
      if (!established_) {
        Post(WM_PC_NEXT_SERVER);
      } else {
        SessionStatus.Fire(kStatusKeepAliveEcho);
      }
      return;
    case CMD_REFUSED:
      established_ = false;
      attempts_ = 0;
      Finish(kSessionRefused);
      return;
    case CMD_TRY_OTHER:
      established_ = false;
      Post(WM_PC_NEXT_SERVER);
      return;
    case CMD_DISK_PASSWORD:
      OnPasswordReply(result);
      return;
    case CMD_OPEN_SERVICE:
      if (result != 0) {
        LoginResult.Fire(kLoginOpenServiceFailed, loginInfo_);
      } else if (!Login()) {
        LoginResult.Fire(kLoginFailed, loginInfo_);
      }
      return;
    case CMD_DOWNLOAD_DATA:
      // Streamed to the engine piece by piece; never collected here.
      streamingDownload_ = result == 0 && bodyLength > 0;
      DownloadHeader.Fire(result, bodyLength);
      return;
    default:
      break;
  }
  if (IsHeaderOnlyReply(command)) {
    if (command == awaitedCommand_) awaitedCommand_ = 0;
    RaiseHeaderOnlyReply(command, result);
    return;
  }
  const ReplyRoute* route = FindReplyRoute(command);
  if (!HasBodyToCollect(command) && !(route && route->framing == ReplyFraming::kCollected)) {
    // A number outside the wire's vocabulary cannot be the awaited answer: end that request
    // now instead of leaving it to the idle alarm.
    if (!IsKnownReplyCommand(command) && !route && awaitedCommand_ != 0) {
      const uint32_t awaited = awaitedCommand_;
      awaitedCommand_ = 0;
      RaiseFailure(awaited, kResultMalformedReply);
    }
    return;  // no event (upload data) or not parsed by this client
  }
  if (command == awaitedCommand_) awaitedCommand_ = 0;
  if (result != 0) {
    RaiseFailure(command, result);
    return;
  }
  if (bodyLength > kMaxCollectedReply) {
    RaiseFailure(command, kResultMalformedReply);
    return;
  }
  try {
    replyBuffer_.reserve(static_cast<size_t>(bodyLength));
  } catch (const std::bad_alloc&) {
    RaiseFailure(command, kResultMalformedReply);
    return;
  }
  if (bodyLength <= 0) {
    ParseReply(command, {});  // no body piece will follow; the parsers judge an empty body
    return;
  }
  collecting_ = true;
}

void CPIMProtocolCenter::OnReplyBody(int last, int32_t length, const uint8_t* bytes) {
  idleTicks_ = -1;
  if (streamingDownload_) {
    if (last) streamingDownload_ = false;
    DownloadData.Fire(last, length, bytes);
    return;
  }
  if (!collecting_) return;
  replyBuffer_.insert(replyBuffer_.end(), bytes, bytes + length);
  if (!last) return;
  collecting_ = false;
  std::vector<uint8_t> body;
  body.swap(replyBuffer_);  // a listener may start the next request from the event
  ParseReply(replyCommand_, body);
}

void CPIMProtocolCenter::RaiseFailure(uint32_t command, uint32_t result) {
  if (const ReplyRoute* route = FindReplyRoute(command)) {
    const RequestContext context = ContextFor(command);  // a listener may start the next request
    route->onFailure(*this, context, result);
    return;
  }
  switch (command) {
    case CMD_LOGIN:
      LoginResult.Fire(static_cast<int>(result), loginInfo_);
      break;
    case CMD_GET_SERVICE_INFO:
      LoginResult.Fire(kLoginFailed, loginInfo_);
      break;
    case CMD_GET_SERVER_LIST:
      Post(WM_PC_RECONNECT);
      break;
    case CMD_UPLOAD_QUERY:
      UploadQueryResult.Fire(result, 0);
      break;
    case CMD_UPLOAD_FINISH:
      UploadFinishResult.Fire(result, 0);
      break;
    case CMD_GET_DOWNLOAD_SERVER:
      DownloadServerResult.Fire(result, std::string(), 0);
      break;
    default:
      RaiseShareFailure(command, result);
      break;
  }
}

void CPIMProtocolCenter::ParseReply(uint32_t command, const std::vector<uint8_t>& body) {
  if (const ReplyRoute* route = FindReplyRoute(command)) {
    const RequestContext context = ContextFor(command);
    if (!route->onBody(*this, context, body)) RaiseFailure(command, kResultMalformedReply);
    return;
  }
  uint32_t stamp = 0;
  switch (command) {
    case CMD_LOGIN:
      OnLoginReply(body);
      return;
    case CMD_GET_SERVICE_INFO:
      OnServiceInfoReply(body);
      return;
    case CMD_GET_SERVER_LIST:
      OnServerListReply(body);
      return;
    case CMD_UPLOAD_FINISH:
      if (!ReadStamp(body, &stamp)) {
        RaiseFailure(command, kResultMalformedReply);
      } else {
        UploadFinishResult.Fire(0, stamp);
      }
      return;
    case CMD_UPLOAD_QUERY: {
      // Too short reads as nothing stored yet.
      ReadStamp(body, &stamp);
      UploadQueryResult.Fire(0, static_cast<int32_t>(stamp));
      return;
    }
    case CMD_GET_DOWNLOAD_SERVER: {
      std::string address;
      int32_t port = 0;
      const size_t n = std::min(body.size(), kServerAddressField);
      address.assign(reinterpret_cast<const char*>(body.data()), n);
      address.resize(strnlen(address.c_str(), n));
      // The port is unsigned on the wire: a signed read would turn ports above 32767 negative.
      if (body.size() >= kServerAddressField + 2) {
        port = (int32_t{body[kServerAddressField]} << 8) | body[kServerAddressField + 1];
      }
      DownloadServerResult.Fire(0, address, port);
      return;
    }
    default:
      ParseShareReply(command, body);
      return;
  }
}

void CPIMProtocolCenter::OnLoginReply(const std::vector<uint8_t>& body) {
  if (body.size() < kLoginReplyMin) {
    LoginResult.Fire(kLoginFailed, loginInfo_);
    return;
  }
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  LoginInfo info;
  info.diskStamp = in.ReadUInt32();
  info.capacity = in.ReadUInt32();
  info.usedSpace = in.ReadUInt32();
  info.accountLevel = in.ReadUInt32();
  info.passwordProtected = in.ReadUInt32();
  loginInfo_ = info;
  if (info.accountLevel == 0) {
    Post(WM_PC_QUERY_SERVICE, 0, 0);
  } else if (!ProcessServerDirectory().serviceConfirmed) {
    Post(WM_PC_QUERY_SERVICE, 0, 2);
  } else {
    LoginResult.Fire(0, loginInfo_);
  }
}

void CPIMProtocolCenter::OnServiceInfoReply(const std::vector<uint8_t>& body) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  uint32_t state = 0;
  std::string notice, second;
  try {
    state = in.ReadUInt32();
    // A negative length reads as one past any body, so it fails like a length that runs past.
    notice = in.ReadString();
    const int32_t m = in.ReadInt32();
    if (m > 0) {
      // Bounds before the allocation: a length field alone must not claim memory.
      if (static_cast<size_t>(m) > in.Remaining()) throw ByteStreamError("second text runs past the body");
      second.resize(static_cast<size_t>(m));
      in.ReadBytes(&second[0], second.size());
    }
  } catch (const ByteStreamError&) {
    LoginResult.Fire(kLoginFailed, loginInfo_);
    return;
  } catch (const std::bad_alloc&) {
    LoginResult.Fire(kLoginFailed, loginInfo_);
    return;
  }

  int proceed = 1;
  if (state == kServiceStateNew) {
    idleSuspended_ = true;
    proceed = 0;
  } else if (state == kServiceStateConfirmed) {
    ProcessServerDirectory().serviceConfirmed = true;
  }
  ServiceNotice.Fire(state, notice, &proceed);
  if (state == kServiceStateNew) {
    idleSuspended_ = false;
    if (proceed) {
      Post(WM_PC_OPEN_SERVICE, 0, 0);
    } else {
      LoginResult.Fire(kLoginFailed, loginInfo_);
    }
  } else {
    LoginResult.Fire(0, loginInfo_);
  }
  if (!second.empty()) ServiceBulletin.Fire(second);
}

void CPIMProtocolCenter::OnServerListReply(const std::vector<uint8_t>& body) {
  ServerDirectory& directory = ProcessServerDirectory();
  directory.servers = DecodeServerList(body.data(), body.size());
  directory.serverCount = static_cast<int32_t>(directory.servers.size());
  servers_ = ShuffleServers(directory.servers, directory.serverCount);
  Post(WM_PC_RECONNECT);
}

void CPIMProtocolCenter::OnPasswordReply(uint32_t result) {
  if (passwordOperation_ == kPasswordVerify) {
    if (result != 0) {
      Trace("Verify Pswd ERROR!");
      PasswordVerifyResult.Fire(result, loginInfo_);
    } else {
      Trace("Verify Pswd SUCCEED!");
      PasswordVerifyResult.Fire(0, loginInfo_);
    }
    return;
  }
  const std::string op = std::to_string(passwordOperation_);
  Trace(result != 0 ? "Modify Pswd ERROR--[" + op + "]!" : "Modify Pswd SUCCEED--[" + op + "]!");
  PasswordChangeResult.Fire(result, passwordOperation_);
}

}  // namespace kx
