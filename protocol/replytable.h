// The client's reply table: for each command the wire knows, how its reply is framed, which
// parser reads its body and which events end its request. A new command is one entry, its
// parser and its events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocolcenter.h"

namespace kx {

using ReplyBody = std::vector<uint8_t>;

// A create reply: the new item's id (in the client's form for a folder), value and stamp.
struct CreatedItem {
  ItemId id;
  uint32_t value = 0;
  uint32_t stamp = 0;
};

// A service-info reply: the service's state for this user, its notice and a bulletin.
struct ServiceInfo {
  uint32_t state = 0;
  std::string notice;
  std::string bulletin;
};

struct DownloadServer {
  std::string address;
  int32_t port = 0;
};

enum class ReplyFraming : uint8_t {
  kNoEvent,     // answered by the next request (upload data)
  kSession,     // taken at its header by the session or the download stream
  kHeaderOnly,  // the header's result is the answer; a body is dropped
  kCollected,   // the body is collected, then parsed
};

struct ReplyRoute {
  uint32_t command;
  ReplyFraming framing;
  // kSession: acts on the header.
  void (*onHeader)(CPIMProtocolCenter&, const RequestContext&, ResultCode result, int32_t bodyLength);
  // kCollected: parses the body and raises the success event; false when the body does not
  // read (the failure event then follows).
  bool (*onBody)(CPIMProtocolCenter&, const RequestContext&, const ReplyBody&);
  // kCollected: the failure event; kHeaderOnly: the event, whatever the result.
  void (*onFailure)(CPIMProtocolCenter&, const RequestContext&, ResultCode result);
};

// Null for a number outside the wire's vocabulary.
const ReplyRoute* FindReplyRoute(uint32_t command);
// Whether a request of `command` waits for a reply that the table judges (collected or
// header only), so that a stray reply can end it.
bool AwaitsReply(uint32_t command);

// Parsers of the sharing replies; each false when the body does not read.
bool ReadSharers(const ReplyBody& body, const RequestContext& r, std::vector<uint32_t>* sharers);
bool ReadSharedListing(const ReplyBody& body, const RequestContext& r, DiskListing* listing);
bool ReadShareUsers(const ReplyBody& body, const RequestContext& r, std::vector<uint32_t>* users);
bool ReadShareValue(const ReplyBody& body, const RequestContext& r, uint32_t* value);
bool ReadPlayList(const ReplyBody& body, const RequestContext& r, std::string* text);
bool ReadCopy(const ReplyBody& body, const RequestContext& r, ItemId* key);
bool ReadLink(const ReplyBody& body, const RequestContext& r, std::string* text);

// The entries' events: success events take the parsed value, failure events the result. A
// friend of the center, for the session state that a reply moves on.
struct ReplyEvents {
  using C = CPIMProtocolCenter;
  using R = RequestContext;
  // Session.
  static void Greeted(C& c, const R& r, ResultCode result, int32_t bodyLength);
  static void KeepAliveEchoed(C& c, const R& r, ResultCode result, int32_t bodyLength);
  static void Refused(C& c, const R& r, ResultCode result, int32_t bodyLength);
  static void SentElsewhere(C& c, const R& r, ResultCode result, int32_t bodyLength);
  static void ServersListed(C& c, const R& r, const std::vector<std::string>& servers);
  static void ServerListFailed(C& c, const R& r, ResultCode result);
  // Log-in, service and password.
  static void LoggedIn(C& c, const R& r, const LoginInfo& info);
  static void LoginFailed(C& c, const R& r, ResultCode result);
  static void ServiceQueried(C& c, const R& r, const ServiceInfo& info);
  static void ServiceQueryFailed(C& c, const R& r, ResultCode result);
  static void ServiceOpened(C& c, const R& r, ResultCode result, int32_t bodyLength);
  static void PasswordAnswered(C& c, const R& r, ResultCode result, int32_t bodyLength);
  // Directory.
  static void Listing(C& c, const R& r, const DiskListing& listing);
  static void ListingFailed(C& c, const R& r, ResultCode result);
  static void Created(C& c, const R& r, const CreatedItem& item);
  static void CreateFailed(C& c, const R& r, ResultCode result);
  static void Deleted(C& c, const R& r, const uint32_t& stamp);
  static void DeleteFailed(C& c, const R& r, ResultCode result);
  static void Renamed(C& c, const R& r, const uint32_t& stamp);
  static void RenameFailed(C& c, const R& r, ResultCode result);
  static void Moved(C& c, const R& r, const uint32_t& stamp);
  static void MoveFailed(C& c, const R& r, ResultCode result);
  static void RemarkSet(C& c, const R& r, const uint32_t& stamp);
  static void RemarkFailed(C& c, const R& r, ResultCode result);
  // Transfers.
  static void DownloadStarted(C& c, const R& r, ResultCode result, int32_t bodyLength);
  static void UploadQueried(C& c, const R& r, const int32_t& stored);
  static void UploadQueryFailed(C& c, const R& r, ResultCode result);
  static void UploadFinished(C& c, const R& r, const uint32_t& stamp);
  static void UploadFinishFailed(C& c, const R& r, ResultCode result);
  static void DownloadServerFound(C& c, const R& r, const DownloadServer& server);
  static void DownloadServerFailed(C& c, const R& r, ResultCode result);
  // Sharing, play, mail, links and portraits.
  static void SharersListed(C& c, const R& r, const std::vector<uint32_t>& sharers);
  static void SharersFailed(C& c, const R& r, ResultCode result);
  static void SharedListed(C& c, const R& r, const DiskListing& listing);
  static void SharedListingFailed(C& c, const R& r, ResultCode result);
  static void ShareUsersListed(C& c, const R& r, const std::vector<uint32_t>& users);
  static void ShareUsersFailed(C& c, const R& r, ResultCode result);
  static void ShareSet(C& c, const R& r, const uint32_t& value);
  static void ShareSetFailed(C& c, const R& r, ResultCode result);
  static void PlayListed(C& c, const R& r, const std::string& asx);
  static void PlayListFailed(C& c, const R& r, ResultCode result);
  static void Copied(C& c, const R& r, const ItemId& key);
  static void CopyFailed(C& c, const R& r, ResultCode result);
  static void LinkMade(C& c, const R& r, const std::string& link);
  static void LinkFailed(C& c, const R& r, ResultCode result);
  static void MailAnswered(C& c, const R& r, ResultCode result);
  static void PortraitPut(C& c, const R& r, ResultCode result);
  static void PortraitActivated(C& c, const R& r, ResultCode result);
};

}  // namespace kx
