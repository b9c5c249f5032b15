// Input: one control byte (byte order, source kind), then bytes read as a sequence of
// fields chosen by the data itself, until a read fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "protocol/bytestream.h"
#include "protocol/headers.h"
#include "protocol/itemid.h"

namespace {

// Serves the input through the stream interface, so that ReadFields also runs over a source that
// is asked for its data. The bytes are borrowed and must outlive the object.
class BlockSource : public kx::StreamSource {
 public:
  BlockSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Read(void* dst, size_t n) override {
    // pos_ never exceeds size_, so the subtraction cannot wrap, whereas pos_ + n could. A request
    // that is too long fails whole and moves nothing.
    if (n > size_ - pos_) return false;
    std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool GetExtent(uint64_t* size, uint64_t* position) override {
    *size = size_;
    *position = pos_;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The loop has no end condition of its own: only a ByteStreamError leaves it. A selector byte of
// 12 gives 12 % 9 = 3 and reads a string.
void ReadFields(kx::ByteStream& s) {
  try {
    for (;;) {
      const size_t before = s.Position();
      switch (s.ReadByte() % 9) {
        case 0:
          s.ReadInt32();
          break;
        case 1:
          s.ReadUInt32();
          break;
        case 2:
          s.ReadInt16();
          break;
        case 3:
          s.ReadString();
          break;
        case 4:
          s.ReadShortString();
          break;
        case 5:
          s.ReadFixedText(s.ReadByte());
          break;
        case 6:
          kx::ReadItemId(s);
          break;
        case 7:
          s.Skip(s.ReadByte());
          break;
        default: {
          uint8_t buf[64];
          // The modulo keeps the length within 0 to 63, inside buf.
          s.ReadBytes(buf, s.ReadByte() % sizeof(buf));
        }
      }
      // Each round consumes at least its selector byte, so a position that stands still or passes
      // the end is a reader error.
      if (s.Position() <= before || s.Position() > s.SourceLength()) std::abort();
    }
  } catch (const kx::ByteStreamError&) {
  }
  // Checked again because the failing read skips the check in the loop.
  if (s.Position() > s.SourceLength()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Bit 0 picks the byte order and bit 1 adds the stream pass, so 3 does both.
  const bool networkOrder = data[0] & 1;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;

  kx::ByteStream block;
  block.AttachSource(body, length, networkOrder);
  ReadFields(block);

  if (data[0] & 2) {
    kx::ByteStream stream;
    stream.AttachSourceStream(std::make_shared<BlockSource>(body, length), networkOrder);
    ReadFields(stream);
  }

  kx::ReplyHeader reply;
  if (kx::ParseReplyHeader(body, length, &reply) != 0) {
    (void)kx::ReplyBodyLength(reply);
    (void)kx::ReplyPassesProtocolCheck(reply);
  }
  kx::RequestHeader request;
  if (kx::ParseRequestHeader(body, length, &request) != 0) (void)kx::RequestBodyLength(request);
  if (length >= kx::kItemIdSize) {
    const kx::ItemId id = kx::ItemId::FromReplyFolder(body);
    (void)id.IsTemporary();
  }

  // Whatever was read must write back through the writers and read again the same.
  kx::ByteStream w(networkOrder);
  const std::string text(reinterpret_cast<const char*>(body), length);
  w.WriteString(text);
  // Longer texts skip the short form, and the read below repeats the condition so that it never
  // looks for a field that was not written.
  if (length <= 0xFFFF) w.WriteShortString(text);
  kx::ByteStream r;
  r.AttachSource(w.Data(), w.Length(), networkOrder);
  if (r.ReadString() != text) std::abort();
  if (length <= 0xFFFF && r.ReadShortString() != text) std::abort();
  return 0;
}
