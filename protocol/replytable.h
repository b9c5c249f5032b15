// The client's reply table: for each command the wire knows, how its reply is framed, which
// parser reads its body and which events end its request. A new command is one entry, its
// parser and its events.
#pragma once

#include <cstdint>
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
  void (*onHeader)(CPIMProtocolCenter&, uint32_t result, int32_t bodyLength);
  // kCollected: parses the body and raises the success event; false when the body does not
  // read (the failure event then follows).
  bool (*onBody)(CPIMProtocolCenter&, const RequestContext&, const ReplyBody&);
  // kCollected: the failure event; kHeaderOnly: the event, whatever the result.
  void (*onFailure)(CPIMProtocolCenter&, const RequestContext&, uint32_t result);
};

// Null for a number outside the wire's vocabulary.
const ReplyRoute* FindReplyRoute(uint32_t command);
// Whether a request of `command` waits for a reply that the table judges (collected or
// header only), so that a stray reply can end it.
bool AwaitsReply(uint32_t command);

// The entries' events; a friend of the center, for the state a reply moves on.
struct ReplyEvents {
  static void Listing(CPIMProtocolCenter& c, const RequestContext& r, const DiskListing& listing);
  static void ListingFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result);
  static void Created(CPIMProtocolCenter& c, const RequestContext& r, const CreatedItem& item);
  static void CreateFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result);
  static void Deleted(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp);
  static void DeleteFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result);
  static void Renamed(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp);
  static void RenameFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result);
  static void Moved(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp);
  static void MoveFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result);
  static void RemarkSet(CPIMProtocolCenter& c, const RequestContext& r, const uint32_t& stamp);
  static void RemarkFailed(CPIMProtocolCenter& c, const RequestContext& r, uint32_t result);
};

}  // namespace kx
