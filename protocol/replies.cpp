// Reply dispatch of CPIMProtocolCenter: each header is looked up in the reply table, which
// says whether the header alone is the answer, or the body is collected and parsed, or the
// session or the download stream takes it.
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

// Covers the five 4-byte reads in OnLoginReply, which has no catch of its own.
constexpr size_t kLoginReplyMin = 20;
// The id field plus three 4-byte words: one skipped, then the value and the stamp. The create case
// in ParseReply catches nothing, so this check must cover each of its reads.
constexpr size_t kCreateReplyMin = kItemIdSize + 12;
constexpr uint32_t kServiceStateNew = 0;
constexpr uint32_t kServiceStateConfirmed = 2;

bool ReadLogin(const ReplyBody& body, const RequestContext&, LoginInfo* info) {
  if (body.size() < kLoginReplyMin) return false;
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  info->diskStamp = in.ReadUInt32();
  info->capacity = in.ReadUInt32();
  info->usedSpace = in.ReadUInt32();
  info->accountLevel = in.ReadUInt32();
  info->passwordProtected = in.ReadUInt32();
  return true;
}

bool ReadServiceInfo(const ReplyBody& body, const RequestContext&, ServiceInfo* info) {
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  info->state = in.ReadUInt32();
  // A negative length reads as one past any body, so it fails like a length that runs past.
  info->notice = in.ReadString();
  const int32_t m = in.ReadInt32();
  if (m > 0) {
    // Bounds before the allocation: a length field alone must not claim memory.
    if (static_cast<size_t>(m) > in.Remaining()) return false;
    info->bulletin.resize(static_cast<size_t>(m));
    in.ReadBytes(&info->bulletin[0], info->bulletin.size());
  }
  return true;
}

bool ReadServerList(const ReplyBody& body, const RequestContext&, std::vector<std::string>* servers) {
  *servers = DecodeServerList(body.data(), body.size());
  return true;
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

// A body of one stamp; false when it is cut short.
bool ReadStamp(const ReplyBody& body, const RequestContext&, uint32_t* stamp) {
  if (body.size() < 4) return false;
  ByteStream in;
  in.AttachSource(body.data(), body.size(), true);
  *stamp = in.ReadUInt32();
  return true;
}

// Too short reads as nothing stored yet.
bool ReadResumePoint(const ReplyBody& body, const RequestContext& r, int32_t* stored) {
  uint32_t value = 0;
  ReadStamp(body, r, &value);
  *stored = static_cast<int32_t>(value);
  return true;
}

bool ReadDownloadServer(const ReplyBody& body, const RequestContext&, DownloadServer* server) {
  const size_t n = std::min(body.size(), kServerAddressField);
  server->address.assign(reinterpret_cast<const char*>(body.data()), n);
  server->address.resize(strnlen(server->address.c_str(), n));
  // The port is unsigned on the wire: a signed read would turn ports above 32767 negative.
  if (body.size() >= kServerAddressField + 2) {
    server->port = (int32_t{body[kServerAddressField]} << 8) | body[kServerAddressField + 1];
  }
  return true;
}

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
using Sharers = std::vector<uint32_t>;

// Every reply number the wire knows, whether or not this client raises an event for it.
const ReplyRoute kReplyRoutes[] = {
    // Session.
    {CMD_HELLO, F::kSession, E::Greeted, nullptr, nullptr},
    {CMD_KEEPALIVE, F::kSession, E::KeepAliveEchoed, nullptr, nullptr},
    {CMD_REFUSED, F::kSession, E::Refused, nullptr, nullptr},
    {CMD_TRY_OTHER, F::kSession, E::SentElsewhere, nullptr, nullptr},
    {CMD_GET_SERVER_LIST, F::kCollected, nullptr,
     ReadThenRaise<std::vector<std::string>, ReadServerList, E::ServersListed>, E::ServerListFailed},
    // Log-in, service and password.
    {CMD_LOGIN, F::kCollected, nullptr, ReadThenRaise<LoginInfo, ReadLogin, E::LoggedIn>, E::LoginFailed},
    {CMD_GET_SERVICE_INFO, F::kCollected, nullptr, ReadThenRaise<ServiceInfo, ReadServiceInfo, E::ServiceQueried>,
     E::ServiceQueryFailed},
    {CMD_OPEN_SERVICE, F::kSession, E::ServiceOpened, nullptr, nullptr},
    {CMD_DISK_PASSWORD, F::kSession, E::PasswordAnswered, nullptr, nullptr},
    // Directory.
    {CMD_LIST_DISK, F::kCollected, nullptr, ReadThenRaise<DiskListing, ReadListing, E::Listing>, E::ListingFailed},
    {CMD_CREATE_ITEM, F::kCollected, nullptr, ReadThenRaise<CreatedItem, ReadCreated, E::Created>, E::CreateFailed},
    {CMD_DELETE_ITEM, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStamp, E::Deleted>, E::DeleteFailed},
    {CMD_RENAME_ITEM, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStamp, E::Renamed>, E::RenameFailed},
    {CMD_MOVE_ITEM, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStamp, E::Moved>, E::MoveFailed},
    {CMD_SET_REMARK, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStamp, E::RemarkSet>, E::RemarkFailed},
    // Transfers.
    {CMD_UPLOAD_DATA, F::kNoEvent, nullptr, nullptr, nullptr},
    {CMD_DOWNLOAD_DATA, F::kSession, E::DownloadStarted, nullptr, nullptr},
    {CMD_UPLOAD_QUERY, F::kCollected, nullptr, ReadThenRaise<int32_t, ReadResumePoint, E::UploadQueried>,
     E::UploadQueryFailed},
    {CMD_UPLOAD_FINISH, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadStamp, E::UploadFinished>,
     E::UploadFinishFailed},
    {CMD_GET_DOWNLOAD_SERVER, F::kCollected, nullptr,
     ReadThenRaise<DownloadServer, ReadDownloadServer, E::DownloadServerFound>, E::DownloadServerFailed},
    // Sharing, play, mail, links and portraits.
    {CMD_GET_SHARERS, F::kCollected, nullptr, ReadThenRaise<Sharers, ReadSharers, E::SharersListed>, E::SharersFailed},
    {CMD_LIST_SHARED, F::kCollected, nullptr, ReadThenRaise<DiskListing, ReadSharedListing, E::SharedListed>,
     E::SharedListingFailed},
    {CMD_GET_SHARE_USERS, F::kCollected, nullptr, ReadThenRaise<Sharers, ReadShareUsers, E::ShareUsersListed>,
     E::ShareUsersFailed},
    {CMD_SET_SHARE_USERS, F::kCollected, nullptr, ReadThenRaise<uint32_t, ReadShareValue, E::ShareSet>,
     E::ShareSetFailed},
    {CMD_PLAY_ONLINE, F::kCollected, nullptr, ReadThenRaise<std::string, ReadPlayList, E::PlayListed>,
     E::PlayListFailed},
    {CMD_SEND_MAIL, F::kHeaderOnly, nullptr, nullptr, E::MailAnswered},
    {CMD_COPY_FROM_SHARE, F::kCollected, nullptr, ReadThenRaise<ItemId, ReadCopy, E::Copied>, E::CopyFailed},
    {CMD_GET_DOWNLOAD_LINK, F::kCollected, nullptr, ReadThenRaise<std::string, ReadLink, E::LinkMade>, E::LinkFailed},
    {CMD_ACTIVATE_PORTRAIT, F::kHeaderOnly, nullptr, nullptr, E::PortraitActivated},
    {CMD_PUT_PORTRAIT, F::kHeaderOnly, nullptr, nullptr, E::PortraitPut},
};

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

const RequestContext& CPIMProtocolCenter::ContextFor(uint32_t command) const {
  static const RequestContext kBlank;
  return request_.command == command ? request_ : kBlank;
}

void CPIMProtocolCenter::OnReplyHeader(uint32_t command, ResultCode result, int32_t bodyLength) {
  idleTicks_ = -1;
  replyCommand_ = command;
  replyBuffer_.clear();
  collecting_ = false;
  streamingDownload_ = false;

  const ReplyRoute* route = FindReplyRoute(command);
  if (!route) {
    // A number outside the wire's vocabulary cannot be the awaited answer: end that request
    // now instead of leaving it to the idle alarm.
    if (awaitedCommand_ != 0) {
      const uint32_t awaited = awaitedCommand_;
      awaitedCommand_ = 0;
      RaiseFailure(awaited, kResultMalformedReply);
    }
    return;
  }
  switch (route->framing) {
    case ReplyFraming::kNoEvent:
      return;
    case ReplyFraming::kSession: {
      const RequestContext context = ContextFor(command);
      route->onHeader(*this, context, result, bodyLength);
      return;
    }
    case ReplyFraming::kHeaderOnly:
      if (command == awaitedCommand_) awaitedCommand_ = 0;
      RaiseFailure(command, result);  // the header-only event, whatever the result
      return;
    case ReplyFraming::kCollected:
      break;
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

// Each piece goes one of three ways: straight to DownloadData, onto the end of `replyBuffer_`, or
// nowhere when OnReplyHeader chose neither. The parser runs once, on the last piece.
void CPIMProtocolCenter::OnReplyBody(int last, int32_t length, const uint8_t* bytes) {
  idleTicks_ = -1;
  if (streamingDownload_) {
    // Cleared before the event, so nothing is written here after the listener has run.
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

void CPIMProtocolCenter::RaiseFailure(uint32_t command, ResultCode result) {
  const ReplyRoute* route = FindReplyRoute(command);
  if (!route || !route->onFailure) return;
  const RequestContext context = ContextFor(command);  // a listener may start the next request
  route->onFailure(*this, context, result);
}

void CPIMProtocolCenter::ParseReply(uint32_t command, const std::vector<uint8_t>& body) {
  const ReplyRoute* route = FindReplyRoute(command);
  if (!route || !route->onBody) return;
  const RequestContext context = ContextFor(command);
  if (!route->onBody(*this, context, body)) RaiseFailure(command, kResultMalformedReply);
}

// --- Session -------------------------------------------------------------------------------

void ReplyEvents::Greeted(CPIMProtocolCenter& c, const RequestContext&, ResultCode result, int32_t) {
  c.OnGreeting(result);
}

void ReplyEvents::KeepAliveEchoed(CPIMProtocolCenter& c, const RequestContext&, uint32_t, int32_t) {
  if (!c.established_) {
    c.Post(WM_PC_NEXT_SERVER);
  } else {
    c.SessionStatus.Fire(kStatusKeepAliveEcho);
  }
}

void ReplyEvents::Refused(CPIMProtocolCenter& c, const RequestContext&, uint32_t, int32_t) {
  c.established_ = false;
  c.attempts_ = 0;
  c.Finish(kSessionRefused);
}

void ReplyEvents::SentElsewhere(CPIMProtocolCenter& c, const RequestContext&, uint32_t, int32_t) {
  c.established_ = false;
  c.Post(WM_PC_NEXT_SERVER);
}

void ReplyEvents::ServersListed(CPIMProtocolCenter& c, const RequestContext&, const std::vector<std::string>& servers) {
  ServerDirectory& directory = ProcessServerDirectory();
  directory.servers = servers;
  directory.serverCount = static_cast<int32_t>(directory.servers.size());
  c.servers_ = ShuffleServers(directory.servers, directory.serverCount);
  c.Post(WM_PC_RECONNECT);
}

void ReplyEvents::ServerListFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode) {
  c.Post(WM_PC_RECONNECT);
}

// --- Log-in, service and password ----------------------------------------------------------

void ReplyEvents::LoggedIn(CPIMProtocolCenter& c, const RequestContext&, const LoginInfo& info) {
  c.loginInfo_ = info;
  if (info.accountLevel == 0) {
    c.Post(WM_PC_QUERY_SERVICE, 0, 0);
  } else if (!ProcessServerDirectory().serviceConfirmed) {
    c.Post(WM_PC_QUERY_SERVICE, 0, 2);
  } else {
    c.LoginResult.Fire(0, c.loginInfo_);
  }
}

void ReplyEvents::LoginFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.LoginResult.Fire(result, c.loginInfo_);
}

void ReplyEvents::ServiceQueried(CPIMProtocolCenter& c, const RequestContext&, const ServiceInfo& info) {
  int proceed = 1;
  if (info.state == kServiceStateNew) {
    c.idleSuspended_ = true;
    proceed = 0;
  } else if (info.state == kServiceStateConfirmed) {
    ProcessServerDirectory().serviceConfirmed = true;
  }
  c.ServiceNotice.Fire(info.state, info.notice, &proceed);
  if (info.state == kServiceStateNew) {
    c.idleSuspended_ = false;
    if (proceed) {
      c.Post(WM_PC_OPEN_SERVICE, 0, 0);
    } else {
      c.LoginResult.Fire(kLoginFailed, c.loginInfo_);
    }
  } else {
    c.LoginResult.Fire(0, c.loginInfo_);
  }
  if (!info.bulletin.empty()) c.ServiceBulletin.Fire(info.bulletin);
}

void ReplyEvents::ServiceQueryFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode) {
  c.LoginResult.Fire(kLoginFailed, c.loginInfo_);
}

void ReplyEvents::ServiceOpened(CPIMProtocolCenter& c, const RequestContext&, ResultCode result, int32_t) {
  if (result != 0) {
    c.LoginResult.Fire(kLoginOpenServiceFailed, c.loginInfo_);
  } else if (!c.Login()) {
    c.LoginResult.Fire(kLoginFailed, c.loginInfo_);
  }
}

void ReplyEvents::PasswordAnswered(CPIMProtocolCenter& c, const RequestContext& r, ResultCode result, int32_t) {
  if (r.passwordOperation == kPasswordVerify) {
    Trace(result != 0 ? "Verify Pswd ERROR!" : "Verify Pswd SUCCEED!");
    c.PasswordVerifyResult.Fire(result, c.loginInfo_);
    return;
  }
  const std::string op = std::to_string(r.passwordOperation);
  Trace(result != 0 ? "Modify Pswd ERROR--[" + op + "]!" : "Modify Pswd SUCCEED--[" + op + "]!");
  c.PasswordChangeResult.Fire(result, r.passwordOperation);
}

// --- Directory -----------------------------------------------------------------------------

void ReplyEvents::Listing(CPIMProtocolCenter& c, const RequestContext&, const DiskListing& listing) {
  c.ListingResult.Fire(0, listing);
}
void ReplyEvents::ListingFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  static const DiskListing kNoListing;
  c.ListingResult.Fire(result, kNoListing);
}
void ReplyEvents::Created(CPIMProtocolCenter& c, const RequestContext& r, const CreatedItem& item) {
  c.CreateResult.Fire(0, r.isFile, item.id, item.value, item.stamp);
}
void ReplyEvents::CreateFailed(CPIMProtocolCenter& c, const RequestContext& r, ResultCode result) {
  static const ItemId kNoId;
  c.CreateResult.Fire(result, r.isFile, kNoId, 0, 0);
}
void ReplyEvents::Deleted(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp) {
  c.DeleteResult.Fire(0, r.item, stamp);
}
void ReplyEvents::DeleteFailed(CPIMProtocolCenter& c, const RequestContext& r, ResultCode result) {
  c.DeleteResult.Fire(result, r.item, 0);
}
void ReplyEvents::Renamed(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp) {
  c.RenameResult.Fire(0, r.isFile, stamp);
}
void ReplyEvents::RenameFailed(CPIMProtocolCenter& c, const RequestContext& r, ResultCode result) {
  c.RenameResult.Fire(result, r.isFile, 0);
}
void ReplyEvents::Moved(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp) {
  c.MoveResult.Fire(0, r.isFile, stamp);
}
void ReplyEvents::MoveFailed(CPIMProtocolCenter& c, const RequestContext& r, ResultCode result) {
  c.MoveResult.Fire(result, r.isFile, 0);
}
void ReplyEvents::RemarkSet(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp) {
  c.RemarkResult.Fire(0, r.isFile, stamp);
}
void ReplyEvents::RemarkFailed(CPIMProtocolCenter& c, const RequestContext& r, ResultCode result) {
  c.RemarkResult.Fire(result, r.isFile, 0);
}

// --- Transfers -----------------------------------------------------------------------------

void ReplyEvents::DownloadStarted(CPIMProtocolCenter& c, const RequestContext&, ResultCode result, int32_t bodyLength) {
  // Streamed to the engine piece by piece; never collected here.
  c.streamingDownload_ = result == 0 && bodyLength > 0;
  c.DownloadHeader.Fire(result, bodyLength);
}
void ReplyEvents::UploadQueried(CPIMProtocolCenter& c, const RequestContext&, const int32_t& stored) {
  c.UploadQueryResult.Fire(0, stored);
}
void ReplyEvents::UploadQueryFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.UploadQueryResult.Fire(result, 0);
}
void ReplyEvents::UploadFinished(CPIMProtocolCenter& c, const RequestContext&, const uint32_t& stamp) {
  c.UploadFinishResult.Fire(0, stamp);
}
void ReplyEvents::UploadFinishFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.UploadFinishResult.Fire(result, 0);
}
void ReplyEvents::DownloadServerFound(CPIMProtocolCenter& c, const RequestContext&, const DownloadServer& server) {
  c.DownloadServerResult.Fire(0, server.address, server.port);
}
void ReplyEvents::DownloadServerFailed(CPIMProtocolCenter& c, const RequestContext&, ResultCode result) {
  c.DownloadServerResult.Fire(result, std::string(), 0);
}

}  // namespace kx
