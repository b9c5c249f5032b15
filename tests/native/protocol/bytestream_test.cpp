/*
 * Exercises the byte buffer that packs and unpacks packets, over memory and over attached streams.
 * Writes append to a zero-filled block whose capacity is a multiple of 1024, or go to a sink;
 * reads advance a position through an attached block or source stream. One flag picks network or
 * host order for integers. The tests compare exact bytes and check that reads beyond the data
 * throw ByteStreamError.
 */
#include "protocol/bytestream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kx {
namespace {

// Copies what has been written, up to Length() and without the spare capacity; an empty stream
// gives an empty vector.
std::vector<uint8_t> Bytes(const ByteStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Length()); }

TEST(ByteStreamGrowth, BytesOutAreTheBytesInWhateverTheWrites) {
  struct Case {
    const char* what;
    std::vector<size_t> writes;
  };
  // Each case lists write sizes. The first 1024 bytes bring the capacity to 2048, so a further
  // 1025 makes 2049, one more than fits; 70000 writes of 4 make 280000 bytes over several growths.
  const Case cases[] = {
      {"nothing", {}},
      {"one byte", {1}},
      {"just below a kilobyte", {1023}},
      {"a kilobyte", {1024}},
      {"reaching the capacity exactly", {1, 1023}},
      {"one byte past it", {1024, 1025}},
      {"one large write", {(1u << 20) + 1}},
      {"small writes across many growths", std::vector<size_t>(70000, 4)},
      {"mixed", {3, 1500, 1, 5000, 7, 70000, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteStream s;
    std::vector<uint8_t> expected;
    uint8_t next = 1;
    for (size_t n : c.writes) {
      std::vector<uint8_t> piece(n);
      // The pattern runs on across the pieces and wraps after 255, so lost or repeated bytes show
      // up in the comparison.
      for (uint8_t& b : piece) b = next++;
      const size_t before = s.Capacity();
      s.WriteBytes(piece.data(), piece.size());
      expected.insert(expected.end(), piece.begin(), piece.end());
      if (s.Capacity() != before) {
        // Geometric: a growth at least doubles, so the copies stay linear in the data.
        ASSERT_GE(s.Capacity(), 2 * before);
      }
      ASSERT_GE(s.Capacity(), s.Length());
      ASSERT_EQ(s.Capacity() % 1024, 0u);
    }
    EXPECT_EQ(Bytes(s), expected);
    // The spare bytes are read directly, because the zero fill is part of what the block promises
    // beyond Length().
    for (size_t i = s.Length(); i < s.Capacity(); ++i) ASSERT_EQ(s.Data()[i], 0) << "tail is zero-filled";
  }
}

TEST(ByteStreamGrowth, AKilobyteIntoAnEmptyStreamGivesTwo) {
  // A mere fit is never enough from empty; callers see this capacity.
  ByteStream s;
  std::vector<uint8_t> block(1024, 7);
  s.WriteBytes(block.data(), block.size());
  EXPECT_EQ(s.Capacity(), 2048u);
  ByteStream one;
  one.WriteByte(1);
  EXPECT_EQ(one.Capacity(), 1024u);
}

// With the flag set the most significant byte goes first, so 0x01020304 becomes 1, 2, 3, 4.
// Without it the bytes are those the host keeps in memory, which is why the expected value is
// built with memcpy and not written out.
TEST(ByteStreamOrder, IntegersFollowTheFlag) {
  ByteStream net(true);
  net.WriteInt32(0x01020304);
  net.WriteInt16(0x0506);
  net.WriteByte(0x07);
  EXPECT_EQ(Bytes(net), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));

  ByteStream local(false);
  local.WriteInt32(0x01020304);
  local.WriteInt16(0x0506);
  uint32_t v32 = 0x01020304;
  uint16_t v16 = 0x0506;
  std::vector<uint8_t> host(6);
  std::memcpy(host.data(), &v32, 4);
  std::memcpy(host.data() + 4, &v16, 2);
  EXPECT_EQ(Bytes(local), host);

  // A round trip in both orders: writer and reader must be given the same flag. The integers have
  // their top bit set, so 0xFFFFFFFE must come back as -2.
  for (bool order : {true, false}) {
    ByteStream w(order);
    w.WriteInt32(0xFFFFFFFEu);
    w.WriteInt16(0x8001);
    w.WriteByte(0xAB);
    w.WriteString("abc");
    w.WriteShortString("de");
    ByteStream r;
    r.AttachSource(w.Data(), w.Length(), order);
    EXPECT_EQ(r.ReadInt32(), -2);
    EXPECT_EQ(r.ReadInt16(), static_cast<int16_t>(0x8001));
    EXPECT_EQ(r.ReadByte(), 0xAB);
    EXPECT_EQ(r.ReadString(), "abc");
    EXPECT_EQ(r.ReadShortString(), "de");
    EXPECT_EQ(r.Remaining(), 0u);
  }
}

TEST(ByteStreamText, ThreeFormsOnTheWire) {
  struct Case {
    const char* name;
    void (*write)(ByteStream&);
    std::vector<uint8_t> bytes;
  };
  // Short strings carry a 2-byte length and long ones a 4-byte length. Fixed text has none: both
  // sides must know the width, and zeros fill what the text leaves.
  const Case cases[] = {
      {"empty short string", [](ByteStream& s) { s.WriteShortString(""); }, {0, 0}},
      {"short string", [](ByteStream& s) { s.WriteShortString("ab"); }, {0, 2, 'a', 'b'}},
      {"long string", [](ByteStream& s) { s.WriteString("ab"); }, {0, 0, 0, 2, 'a', 'b'}},
      {"fixed, padded", [](ByteStream& s) { s.WriteFixedText("ab", 4); }, {'a', 'b', 0, 0}},
      {"fixed, full width has no terminator", [](ByteStream& s) { s.WriteFixedText("abcd", 4); }, {'a', 'b', 'c', 'd'}},
      {"fixed, cut", [](ByteStream& s) { s.WriteFixedText("abcdef", 4); }, {'a', 'b', 'c', 'd'}},
  };
  for (const Case& c : cases) {
    ByteStream s;
    c.write(s);
    EXPECT_EQ(Bytes(s), c.bytes) << c.name;
  }

  const uint8_t fixed[] = {'x', 'y', 0, 'z', 'a', 'b', 'c', 'd'};
  ByteStream r;
  r.AttachSource(fixed, sizeof(fixed), true);
  // The first field holds x, y, 0, z. The text stops at the zero, but all four bytes are consumed,
  // so the next read starts at a.
  EXPECT_EQ(r.ReadFixedText(4), "xy") << "ends at the first zero";
  EXPECT_EQ(r.ReadFixedText(4), "abcd") << "a full field has no terminator";
}

TEST(ByteStreamText, TooLongForShortStringThrowsAndWritesNothing) {
  ByteStream s;
  // 0x10000 does not fit the 16-bit length. 0xFFFF is the largest that does, and with its two
  // length bytes it gives 0x10001.
  EXPECT_THROW(s.WriteShortString(std::string(0x10000, 'a')), ByteStreamError);
  EXPECT_EQ(s.Length(), 0u);
  s.WriteShortString(std::string(0xFFFF, 'a'));
  EXPECT_EQ(s.Length(), 0x10001u);
}

TEST(ByteStreamBounds, ReadPastTheEndThrowsAndKeepsPosition) {
  const uint8_t three[] = {1, 2, 3};
  struct Case {
    const char* name;
    void (*read)(ByteStream&);
  };
  // Each read wants four bytes where three are left. A read that consumed some of them before
  // failing would move the position off 0, and the ReadByte that follows would not give 1.
  const Case cases[] = {
      {"int32", [](ByteStream& s) { s.ReadInt32(); }},
      {"uint32", [](ByteStream& s) { s.ReadUInt32(); }},
      {"bytes",
       [](ByteStream& s) {
         uint8_t d[4];
         s.ReadBytes(d, 4);
       }},
      {"fixed text", [](ByteStream& s) { s.ReadFixedText(4); }},
      {"skip", [](ByteStream& s) { s.Skip(4); }},
  };
  for (const Case& c : cases) {
    ByteStream s;
    s.AttachSource(three, sizeof(three), true);
    EXPECT_THROW(c.read(s), ByteStreamError) << c.name;
    EXPECT_EQ(s.Position(), 0u) << c.name;
    EXPECT_EQ(s.ReadByte(), 1) << c.name << ": the stream still reads";
  }

  ByteStream none;
  EXPECT_THROW(none.ReadByte(), ByteStreamError) << "no source attached";
  ByteStream empty;
  empty.AttachSource(three, 0, true);
  EXPECT_THROW(empty.ReadByte(), ByteStreamError);
  uint8_t d;
  // A read of zero bytes is within bounds even at the end of the data.
  EXPECT_NO_THROW(empty.ReadBytes(&d, 0));
}

TEST(ByteStreamBounds, StringLengthBeyondThePacketThrowsBeforeAllocating) {
  // The prefix announces 0xFFFFFFF0 bytes while two follow, so the length must be compared with
  // what remains before a string of that size is made.
  const uint8_t longLen[] = {0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b'};
  ByteStream s;
  s.AttachSource(longLen, sizeof(longLen), true);
  EXPECT_THROW(s.ReadString(), ByteStreamError);

  const uint8_t shortLen[] = {0, 3, 'a', 'b'};
  s.AttachSource(shortLen, sizeof(shortLen), true);
  EXPECT_THROW(s.ReadShortString(), ByteStreamError);
}

// An in-memory source for the stream tests. The start position must not exceed the data size, as
// the remainder is an unsigned subtraction. A refused read copies nothing and leaves the position
// where it was.
class MemorySource : public StreamSource {
 public:
  MemorySource(std::string data, size_t position) : data_(std::move(data)), pos_(position) {}
  bool Read(void* dst, size_t n) override {
    if (failReads || n > data_.size() - pos_) return false;
    std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // Reports the whole size and the current position, not the number of bytes left.
  bool GetExtent(uint64_t* size, uint64_t* position) override {
    *size = data_.size();
    *position = pos_;
    return true;
  }
  bool failReads = false;

 private:
  std::string data_;
  size_t pos_;
};

// Collects what the stream writes; with fail set it refuses and leaves out as it was.
class MemorySink : public StreamSink {
 public:
  bool Write(const void* data, size_t n) override {
    if (fail) return false;
    out.append(static_cast<const char*>(data), n);
    return true;
  }
  std::string out;
  bool fail = false;
};

TEST(ByteStreamStreams, SourceStreamStartsAtItsPositionAndIsBounded) {
  // Six bytes with the position at 2 leave 00 00 00 07, which reads as 7 and ends exactly at the
  // bound.
  auto src = std::make_shared<MemorySource>(std::string("\x01\x02\x00\x00\x00\x07", 6), 2);
  ByteStream s;
  s.AttachSourceStream(src, true);
  EXPECT_EQ(s.Position(), 2u);
  EXPECT_EQ(s.SourceLength(), 6u);
  EXPECT_EQ(s.ReadUInt32(), 7u);
  EXPECT_THROW(s.ReadByte(), ByteStreamError);

  auto failing = std::make_shared<MemorySource>(std::string(8, 'x'), 0);
  // Eight bytes are on offer, so the bounds allow the read and the exception comes from the
  // source's own refusal.
  failing->failReads = true;
  s.AttachSourceStream(failing, true);
  EXPECT_THROW(s.ReadInt32(), ByteStreamError);
}

TEST(ByteStreamStreams, SinkStreamReceivesWritesAndItsFailureThrows) {
  auto sink = std::make_shared<MemorySink>();
  ByteStream s;
  s.WriteBytes("old", 3);
  s.AttachSinkStream(sink, true);
  EXPECT_EQ(s.Capacity(), 0u) << "the write buffer is discarded";
  s.WriteInt16(0x4142);
  s.WriteString("c");
  // The earlier "old" does not reach the sink. The rest is 2 bytes for 0x4142, 4 for the length
  // and 1 for c; the explicit 7 is needed because of the zeros.
  EXPECT_EQ(sink->out, std::string("AB\0\0\0\1c", 7));
  sink->fail = true;
  EXPECT_THROW(s.WriteByte(1), ByteStreamError);
}

TEST(ByteStreamBuffer, TakeBufferDetachesAndResetClearsEverything) {
  ByteStream s;
  s.WriteString("hello");
  size_t length = 0;
  std::unique_ptr<uint8_t[]> block = s.TakeBuffer(&length);
  ASSERT_TRUE(block);
  // Four length bytes and five of text. Ownership moves to block, so the stream is left without
  // data and the next write starts a new buffer.
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(std::memcmp(block.get() + 4, "hello", 5), 0);
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_EQ(s.Data(), nullptr);
  s.WriteByte(1);
  EXPECT_EQ(s.Length(), 1u);

  const uint8_t src[] = {1, 2};
  s.AttachSource(src, 2, true);
  s.ReadByte();
  // Reset drops the source along with the write buffer, so the read below fails although one byte
  // of src was still unread.
  s.Reset();
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_EQ(s.Capacity(), 0u);
  EXPECT_EQ(s.Position(), 0u);
  EXPECT_THROW(s.ReadByte(), ByteStreamError);
}

}  // namespace
}  // namespace kx
