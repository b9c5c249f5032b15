/*
 * Pins the byte layout and length arithmetic of the 154-byte request header and the 82-byte reply
 * header. Headers are built into plain buffers or appended to a ByteStream, compared at fixed
 * offsets, and parsed back. The length field leaves out its own four bytes, so an empty request
 * carries 150 and an empty reply 78; the body length is the field minus that base. Integers are
 * big-endian on the wire and in host order once parsed.
 */
#include "protocol/headers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/bytestream.h"

namespace kx {
namespace {

TEST(RequestHeader, WithoutBodyIs154BytesAndCarries150) {
  // The eight spare bytes keep the 0xCC fill, so a write past the header shows at byte 154 and a
  // reserved byte left unwritten shows as 0xCC instead of zero.
  uint8_t buf[kRequestHeaderSize + 8];
  std::memset(buf, 0xCC, sizeof(buf));
  ASSERT_EQ(BuildRequestHeader(buf, RequestLengthField(0), 7181, "10.1.2.3"), 154u);
  // 0x96 is 150, the total of 154 minus 4; 0x1C0D is command 7181.
  const uint8_t start[] = {0x00, 0x00, 0x00, 0x96, 1, 5, 0x00, 0x00, 0x1C, 0x0D};
  EXPECT_EQ(std::memcmp(buf, start, sizeof(start)), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 10), 30), std::string("KxDisk") + std::string(24, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 40), 30), std::string("KxDisk_Client") + std::string(17, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 70), 20), std::string("10.1.2.3") + std::string(12, '\0'));
  EXPECT_EQ(buf[90], 2);
  EXPECT_EQ(buf[91], 4);
  EXPECT_EQ(buf[92], 1);
  for (size_t i = 93; i < 154; ++i) ASSERT_EQ(buf[i], 0) << "reserved byte " << i;
  EXPECT_EQ(buf[154], 0xCC) << "nothing written past the header";
}

TEST(RequestHeader, ClientAddressKeepsAtMost19Characters) {
  struct Case {
    std::string address;
    std::string field;  // all 20 bytes
  };
  // The field is 20 bytes and its last is always a terminator, so a 23-character address loses its
  // last four characters. Shorter ones are zero-filled, which the 0xCC fill makes visible.
  const Case cases[] = {
      {"", std::string(20, '\0')},
      {"255.255.255.255", "255.255.255.255" + std::string(5, '\0')},
      {"1234567890123456789", "1234567890123456789" + std::string(1, '\0')},
      {"12345678901234567890123", "1234567890123456789" + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    uint8_t buf[kRequestHeaderSize];
    std::memset(buf, 0xCC, sizeof(buf));
    BuildRequestHeader(buf, 150, 1, c.address);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 70), 20), c.field) << c.address;
    EXPECT_EQ(buf[90], 2) << "the version after the field is untouched";
  }
}

TEST(RequestHeader, StreamFormMatchesBufferFormAndParsesBack) {
  // 150 for the header plus 34 for the body gives the 184 expected below.
  const uint32_t lengthField = RequestLengthField(34);
  ByteStream s;
  s.WriteByte(0xEE);  // appended after what is already there
  EXPECT_EQ(WriteRequestHeader(s, lengthField, 7190, "127.0.0.1"), 154u);
  ASSERT_EQ(s.Length(), 155u);
  uint8_t buf[kRequestHeaderSize];
  BuildRequestHeader(buf, lengthField, 7190, "127.0.0.1");
  EXPECT_EQ(std::memcmp(s.Data() + 1, buf, sizeof(buf)), 0);

  RequestHeader h;
  ASSERT_EQ(ParseRequestHeader(buf, sizeof(buf), &h), 154u);
  EXPECT_EQ(uint32_t{h.length}, 184u);
  EXPECT_EQ(RequestBodyLength(h), 34u);
  EXPECT_EQ(uint32_t{h.command}, 7190u);
  EXPECT_EQ(h.major, 1);
  EXPECT_EQ(h.minor, 5);
  EXPECT_EQ(FieldText(h.clientAddress), "127.0.0.1");
  EXPECT_EQ(FieldText(h.clientKind), "KxDisk_Client");

  // With all 30 bytes used there is no terminator, so FieldText has to stop at the field's width
  // and not run on into the next field.
  uint8_t full[kRequestHeaderSize];
  std::memcpy(full, buf, sizeof(full));
  std::memset(full + 10, 'S', 30);  // a peer may fill a field to its width
  ASSERT_EQ(ParseRequestHeader(full, sizeof(full), &h), 154u);
  EXPECT_EQ(FieldText(h.serviceName), std::string(30, 'S'));
  EXPECT_EQ(ParseRequestHeader(buf, 153, &h), 0u) << "a short buffer needs more bytes";
}

TEST(ReplyHeader, ParsesFourIntegersToHostOrder) {
  // Length 100 means 104 bytes in all, and 104 - 82 leaves a body of 22. 0x041C is result 1052.
  uint8_t raw[kReplyHeaderSize + 1] = {0, 0, 0, 100, 1, 5, 0, 0, 0x1C, 0x0C, 0, 0, 0x04, 0x1C, 0xDE, 0xAD, 0xBE, 0xEF};
  // Byte 81 is the header's last and lands in extra[63], which pins the width of that tail.
  raw[81] = 0x77;
  ReplyHeader h;
  ASSERT_EQ(ParseReplyHeader(raw, sizeof(raw), &h), 82u);
  EXPECT_EQ(uint32_t{h.length}, 100u);
  EXPECT_EQ(uint32_t{h.command}, 7180u);
  EXPECT_EQ(uint32_t{h.result}, 1052u);
  EXPECT_EQ(uint32_t{h.unnamed}, 0xDEADBEEFu);
  EXPECT_EQ(h.extra[63], 0x77);
  EXPECT_EQ(ReplyBodyLength(h), 22u);
  EXPECT_EQ(ParseReplyHeader(raw, 81, &h), 0u) << "a short buffer needs more bytes";
}

TEST(ReplyHeader, BodyLengthIsZeroBelow78) {
  // The field is unsigned, so 77 - 78 would wrap to almost 4 GiB if small values were not clamped
  // to zero.
  const uint32_t cases[][2] = {{0, 0}, {77, 0}, {78, 0}, {79, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu - 78}};
  for (const auto& c : cases) {
    ReplyHeader h{};
    h.length = c[0];
    EXPECT_EQ(ReplyBodyLength(h), c[1]) << c[0];
  }
}

TEST(ReplyHeader, ProtocolBytesAreCheckedOnlyAbove1032) {
  struct Case {
    uint32_t command;
    uint8_t major, minor;
    bool passes;
  };
  // Up to 1032 any version passes, even 0.0; from 1033 on it must be 1.5. The 5.1 row catches
  // swapped bytes.
  const Case cases[] = {
      {7180, 1, 4, false}, {1025, 1, 4, true}, {1032, 0, 0, true}, {1033, 1, 5, true},
      {1033, 5, 1, false}, {7180, 1, 5, true}, {0, 9, 9, true},
  };
  for (const Case& c : cases) {
    uint8_t buf[kReplyHeaderSize];
    BuildReplyHeader(buf, ReplyLengthField(0), c.command, 0);
    buf[4] = c.major;
    buf[5] = c.minor;
    ReplyHeader h;
    ParseReplyHeader(buf, sizeof(buf), &h);
    EXPECT_EQ(ReplyPassesProtocolCheck(h), c.passes) << c.command << " " << int{c.major} << "." << int{c.minor};
  }
}

TEST(ReplyHeader, ServerBuildsWhatTheClientParses) {
  ByteStream s;
  EXPECT_EQ(WriteReplyHeader(s, ReplyLengthField(4), 7182, 3), 82u);
  s.WriteInt32(42);
  ASSERT_EQ(s.Length(), 86u);
  EXPECT_EQ(s.Data()[3], 82) << "length field = total minus 4";
  ReplyHeader h;
  ASSERT_EQ(ParseReplyHeader(s.Data(), s.Length(), &h), 82u);
  EXPECT_EQ(uint32_t{h.command}, 7182u);
  EXPECT_EQ(uint32_t{h.result}, 3u);
  EXPECT_EQ(ReplyBodyLength(h), 4u);
  EXPECT_TRUE(ReplyPassesProtocolCheck(h));
  // Bytes 14 to 81 are the unnamed integer and the extra bytes, which the builder must zero.
  for (size_t i = 14; i < 82; ++i) ASSERT_EQ(s.Data()[i], 0) << i;
}

}  // namespace
}  // namespace kx
