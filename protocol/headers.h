// The fixed headers at the start of every request (154 bytes) and every reply (82 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

class ByteStream;

constexpr uint8_t PROTOCOL_MAJOR = 1;
constexpr uint8_t PROTOCOL_MINOR = 5;
constexpr size_t kRequestHeaderSize = 154;
constexpr size_t kReplyHeaderSize = 82;
// Replies up to this command number skip the protocol-byte check.
constexpr uint32_t kLastSessionCommand = 1032;
constexpr size_t kClientAddressMax = 19;

#pragma pack(push, 1)
// Wire layout; after ParseRequestHeader the integers are in host order. The struct is packed:
// copy a field before binding a reference to it.
struct RequestHeader {
  uint32_t length;  // total packet length minus 4
  uint8_t major;
  uint8_t minor;
  uint32_t command;
  char serviceName[30];
  char clientKind[30];
  char clientAddress[20];
  uint8_t clientVersion[3];
  uint8_t reserved[61];
};

// Wire layout; after ParseReplyHeader the integers are in host order.
struct ReplyHeader {
  uint32_t length;  // total packet length minus 4
  uint8_t major;
  uint8_t minor;
  uint32_t command;
  uint32_t result;
  uint32_t unnamed;
  uint8_t extra[64];
};
#pragma pack(pop)
static_assert(sizeof(RequestHeader) == kRequestHeaderSize, "request header layout");
static_assert(sizeof(ReplyHeader) == kReplyHeaderSize, "reply header layout");

// The text of a zero-padded field that may fill its width without a terminator.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Client side.
size_t BuildRequestHeader(uint8_t* buffer, uint32_t lengthField, uint32_t command, std::string_view clientAddress);
size_t WriteRequestHeader(ByteStream& stream, uint32_t lengthField, uint32_t command, std::string_view clientAddress);
// 0 when fewer than 82 bytes are available.
size_t ParseReplyHeader(const uint8_t* bytes, size_t available, ReplyHeader* out);

// Server side, the mirror of the above.
// 0 when fewer than 154 bytes are available.
size_t ParseRequestHeader(const uint8_t* bytes, size_t available, RequestHeader* out);
size_t BuildReplyHeader(uint8_t* buffer, uint32_t lengthField, uint32_t command, uint32_t result);
size_t WriteReplyHeader(ByteStream& stream, uint32_t lengthField, uint32_t command, uint32_t result);

// Length field for a packet whose body has `bodyLength` bytes.
constexpr uint32_t RequestLengthField(uint32_t bodyLength) {
  return static_cast<uint32_t>(kRequestHeaderSize - 4) + bodyLength;
}
constexpr uint32_t ReplyLengthField(uint32_t bodyLength) {
  return static_cast<uint32_t>(kReplyHeaderSize - 4) + bodyLength;
}
// A length field below 78 means an empty body.
uint32_t ReplyBodyLength(const ReplyHeader& header);
// A length field below 150 means an empty body.
uint32_t RequestBodyLength(const RequestHeader& header);
// False for a reply above the session commands whose protocol bytes are not 1 and 5;
// such a packet is consumed and dropped.
bool ReplyPassesProtocolCheck(const ReplyHeader& header);

}  // namespace kx
