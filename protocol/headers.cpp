/*
 * Lays out and reads the fixed packet headers field by field, so integers go out big-endian
 * whatever the host's byte order. The Build functions zero the buffer and then place each value at
 * its packed struct offset; the Write functions build on the stack and append the result to a
 * stream. The Parse functions go the other way and leave the integers in host order, from which
 * the body length functions subtract the header's share. No buffer size is passed to Build, so the
 * caller must provide room for a whole header.
 */
#include "protocol/headers.h"

#include <cstring>

#include "protocol/bytestream.h"

namespace kx {
namespace {

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Cuts longer text at maxChars and writes no terminator; the rest of the field is zero only
// because the buffer was cleared beforehand.
void PutText(uint8_t* field, size_t maxChars, std::string_view text) {
  std::memcpy(field, text.data(), text.size() < maxChars ? text.size() : maxChars);
}

}  // namespace

size_t BuildRequestHeader(uint8_t* buffer, uint32_t lengthField, uint32_t command, std::string_view clientAddress) {
  std::memset(buffer, 0, kRequestHeaderSize);
  PutBE32(buffer + offsetof(RequestHeader, length), lengthField);
  buffer[offsetof(RequestHeader, major)] = PROTOCOL_MAJOR;
  buffer[offsetof(RequestHeader, minor)] = PROTOCOL_MINOR;
  PutBE32(buffer + offsetof(RequestHeader, command), command);
  PutText(buffer + offsetof(RequestHeader, serviceName), 30, "KxDisk");
  PutText(buffer + offsetof(RequestHeader, clientKind), 30, "KxDisk_Client");
  // The last byte of the address field always stays zero.
  PutText(buffer + offsetof(RequestHeader, clientAddress), kClientAddressMax, clientAddress);
  uint8_t* version = buffer + offsetof(RequestHeader, clientVersion);
  version[0] = 2;
  version[1] = 4;
  version[2] = 1;
  return kRequestHeaderSize;
}

size_t WriteRequestHeader(ByteStream& stream, uint32_t lengthField, uint32_t command, std::string_view clientAddress) {
  uint8_t header[kRequestHeaderSize];
  BuildRequestHeader(header, lengthField, command, clientAddress);
  stream.WriteBytes(header, sizeof(header));
  return kRequestHeaderSize;
}

size_t ParseReplyHeader(const uint8_t* bytes, size_t available, ReplyHeader* out) {
  if (!bytes || available < kReplyHeaderSize) return 0;
  // The plain copy brings over the bytes and text, then the integers are replaced from the wire
  // bytes: a command of 00 00 04 08 becomes 1032. A short input has already returned, leaving
  // `out` untouched.
  std::memcpy(out, bytes, kReplyHeaderSize);
  out->length = GetBE32(bytes + offsetof(ReplyHeader, length));
  out->command = GetBE32(bytes + offsetof(ReplyHeader, command));
  out->result = GetBE32(bytes + offsetof(ReplyHeader, result));
  out->unnamed = GetBE32(bytes + offsetof(ReplyHeader, unnamed));
  return kReplyHeaderSize;
}

size_t ParseRequestHeader(const uint8_t* bytes, size_t available, RequestHeader* out) {
  if (!bytes || available < kRequestHeaderSize) return 0;
  std::memcpy(out, bytes, kRequestHeaderSize);
  out->length = GetBE32(bytes + offsetof(RequestHeader, length));
  out->command = GetBE32(bytes + offsetof(RequestHeader, command));
  return kRequestHeaderSize;
}

size_t BuildReplyHeader(uint8_t* buffer, uint32_t lengthField, uint32_t command, uint32_t result) {
  // The fields not set below, unnamed and extra, go out as zeros.
  std::memset(buffer, 0, kReplyHeaderSize);
  PutBE32(buffer + offsetof(ReplyHeader, length), lengthField);
  buffer[offsetof(ReplyHeader, major)] = PROTOCOL_MAJOR;
  buffer[offsetof(ReplyHeader, minor)] = PROTOCOL_MINOR;
  PutBE32(buffer + offsetof(ReplyHeader, command), command);
  PutBE32(buffer + offsetof(ReplyHeader, result), result);
  return kReplyHeaderSize;
}

size_t WriteReplyHeader(ByteStream& stream, uint32_t lengthField, uint32_t command, uint32_t result) {
  uint8_t header[kReplyHeaderSize];
  BuildReplyHeader(header, lengthField, command, result);
  stream.WriteBytes(header, sizeof(header));
  return kReplyHeaderSize;
}

uint32_t ReplyBodyLength(const ReplyHeader& header) {
  // The length field does not count its own 4 bytes, so a bare reply carries 82 - 4 = 78 and a
  // value of 100 means 22 body bytes. Smaller values need the test, as the unsigned subtraction
  // would wrap to a huge length.
  const uint32_t fixed = kReplyHeaderSize - 4;
  return header.length < fixed ? 0 : header.length - fixed;
}

uint32_t RequestBodyLength(const RequestHeader& header) {
  const uint32_t fixed = kRequestHeaderSize - 4;
  return header.length < fixed ? 0 : header.length - fixed;
}

bool ReplyPassesProtocolCheck(const ReplyHeader& header) {
  if (header.command <= kLastSessionCommand) return true;
  return header.major == PROTOCOL_MAJOR && header.minor == PROTOCOL_MINOR;
}

}  // namespace kx
