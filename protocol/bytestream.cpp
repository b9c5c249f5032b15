/*
 * Serialises integers, raw bytes and texts into a growing buffer or a sink stream, and reads them
 * back from a borrowed block or a source stream. Typed writers end in WriteBytes and typed readers
 * in ReadBytes, which check the bounds and choose between memory and stream. Both directions share
 * one byte-order flag, so attaching a source also changes the order of later writes. Failures
 * throw ByteStreamError, and the counters advance only after a transfer succeeds.
 */
#include "protocol/bytestream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kx {
namespace {

uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }
uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

bool HostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

}  // namespace

void ByteStream::AttachSource(const void* block, size_t length, bool networkOrder) {
  // Checked before any member changes, so an oversized block leaves the previous source attached.
  if (length > kMaxLength) throw ByteStreamError("source block too large");
  sourceStream_.reset();
  source_ = static_cast<const uint8_t*>(block);
  sourceLength_ = block ? length : 0;
  readPos_ = 0;
  SetOrder(networkOrder);
}

void ByteStream::AttachSourceStream(std::shared_ptr<StreamSource> stream, bool networkOrder) {
  // The old source goes first: after a null stream or an unusable extent nothing is attached and
  // later reads throw. Otherwise reading starts at the stream's own position, so size 100 at
  // position 40 leaves 60 bytes.
  source_ = nullptr;
  sourceStream_.reset();
  sourceLength_ = 0;
  readPos_ = 0;
  SetOrder(networkOrder);
  if (!stream) return;
  uint64_t size = 0;
  uint64_t position = 0;
  if (!stream->GetExtent(&size, &position) || position > size || size > kMaxLength) {
    throw ByteStreamError("source stream has no usable extent");
  }
  sourceStream_ = std::move(stream);
  sourceLength_ = static_cast<size_t>(size);
  readPos_ = static_cast<size_t>(position);
}

void ByteStream::AttachSinkStream(std::shared_ptr<StreamSink> stream, bool networkOrder) {
  buffer_.reset();
  capacity_ = 0;
  // From here written_ counts the bytes sent to the sink, under the same kMaxLength limit. A null
  // stream sends later writes to a fresh buffer.
  written_ = 0;
  sinkStream_ = std::move(stream);
  SetOrder(networkOrder);
}

// Capacity moves in whole kilobytes, always beyond the next kilobyte above the data, and at
// least doubles, so that building a buffer of n bytes copies O(n) bytes in all.
void ByteStream::Reserve(size_t n) {
  // written_ never exceeds kMaxLength, so the subtraction cannot wrap, while adding a huge n to
  // written_ could.
  if (n > kMaxLength - written_) throw ByteStreamError("stream too long");
  if (written_ + n <= capacity_) return;
  constexpr size_t kLargest = (kMaxLength / 1024 + 1) * 1024;
  const size_t aboveData = ((written_ + n) / 1024 + 1) * 1024;
  // With 4096 bytes filling a capacity of 4096, one more byte gives aboveData 5120, but doubling
  // wins with 8192. A first write of 1024 bytes gets 2048.
  const size_t newCapacity = std::max(aboveData, std::min(capacity_ * 2, kLargest));
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[newCapacity]);
  if (!grown) throw ByteStreamError("out of memory growing the stream");
  if (written_ > 0) std::memcpy(grown.get(), buffer_.get(), written_);
  std::memset(grown.get() + written_, 0, newCapacity - written_);
  // The old buffer is replaced only once the new one is filled, so a failed allocation leaves the
  // written data intact.
  buffer_ = std::move(grown);
  capacity_ = newCapacity;
}

void ByteStream::WriteBytes(const void* data, size_t n) {
  // Also keeps the null data pointer of an empty text away from memcpy.
  if (n == 0) return;
  if (sinkStream_) {
    if (n > kMaxLength - written_) throw ByteStreamError("stream too long");
    if (!sinkStream_->Write(data, n)) throw ByteStreamError("sink stream write failed");
    written_ += n;
    return;
  }
  Reserve(n);
  std::memcpy(buffer_.get() + written_, data, n);
  written_ += n;
}

void ByteStream::WriteInt32(uint32_t v) {
  // Bytes are swapped only when the wanted order differs from the host's. In network order a
  // little-endian host turns 0x01020304 into 0x04030201, which lies in memory as 01 02 03 04.
  if (NetworkOrder() != HostIsBigEndian()) v = Swap32(v);
  WriteBytes(&v, 4);
}

void ByteStream::WriteInt16(uint16_t v) {
  if (NetworkOrder() != HostIsBigEndian()) v = Swap16(v);
  WriteBytes(&v, 2);
}

void ByteStream::WriteByte(uint8_t v) { WriteBytes(&v, 1); }

void ByteStream::WriteString(std::string_view text) {
  if (text.size() > kMaxLength) throw ByteStreamError("text too long");
  WriteInt32(static_cast<uint32_t>(text.size()));
  WriteBytes(text.data(), text.size());
}

void ByteStream::WriteShortString(std::string_view text) {
  if (text.size() > 0xFFFF) throw ByteStreamError("text too long for a short string");
  WriteInt16(static_cast<uint16_t>(text.size()));
  WriteBytes(text.data(), text.size());
}

void ByteStream::WriteFixedText(std::string_view text, size_t width) {
  const size_t used = text.size() < width ? text.size() : width;
  WriteBytes(text.data(), used);
  static const uint8_t kZeros[64] = {};
  // Padding goes out in pieces of at most 64 bytes: a 10-byte text in a width of 100 is followed
  // by 64 and then 26 zeros.
  for (size_t left = width - used; left > 0;) {
    const size_t piece = left < sizeof(kZeros) ? left : sizeof(kZeros);
    WriteBytes(kZeros, piece);
    left -= piece;
  }
}

void ByteStream::CheckRead(size_t n) const {
  if (!source_ && !sourceStream_) throw ByteStreamError("no source to read from");
  // readPos_ never passes sourceLength_, so this difference is what remains and cannot wrap,
  // whatever n a packet claims.
  if (n > sourceLength_ - readPos_) throw ByteStreamError("read past the end");
}

void ByteStream::ReadBytes(void* dst, size_t n) {
  CheckRead(n);
  if (n == 0) return;
  if (sourceStream_) {
    if (!sourceStream_->Read(dst, n)) throw ByteStreamError("source stream read failed");
  } else {
    std::memcpy(dst, source_ + readPos_, n);
  }
  readPos_ += n;
}

uint32_t ByteStream::ReadUInt32() {
  uint32_t v;
  ReadBytes(&v, 4);
  return NetworkOrder() != HostIsBigEndian() ? Swap32(v) : v;
}

int32_t ByteStream::ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }

uint16_t ByteStream::ReadUInt16() {
  uint16_t v;
  ReadBytes(&v, 2);
  return NetworkOrder() != HostIsBigEndian() ? Swap16(v) : v;
}

int16_t ByteStream::ReadInt16() { return static_cast<int16_t>(ReadUInt16()); }

uint8_t ByteStream::ReadByte() {
  uint8_t v;
  ReadBytes(&v, 1);
  return v;
}

// The length is checked against what is left before anything is allocated.
std::string ByteStream::ReadString() {
  const uint32_t n = ReadUInt32();
  // When this throws, readPos_ already stands past the length field.
  CheckRead(n);
  std::string text(n, '\0');
  ReadBytes(text.data(), n);
  return text;
}

std::string ByteStream::ReadShortString() {
  const uint16_t n = ReadUInt16();
  CheckRead(n);
  std::string text(n, '\0');
  ReadBytes(text.data(), n);
  return text;
}

std::string ByteStream::ReadFixedText(size_t width) {
  CheckRead(width);
  std::string text(width, '\0');
  ReadBytes(text.data(), width);
  // The full width is consumed wherever the text ends, which keeps the next field aligned; without
  // a zero byte the whole width is the text.
  const size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

void ByteStream::Skip(size_t n) {
  CheckRead(n);
  // A stream source has no seek, so its bytes are read and discarded: skipping 600 takes pieces of
  // 256, 256 and 88.
  if (sourceStream_) {
    uint8_t scratch[256];
    for (size_t left = n; left > 0;) {
      const size_t piece = left < sizeof(scratch) ? left : sizeof(scratch);
      ReadBytes(scratch, piece);
      left -= piece;
    }
    return;
  }
  readPos_ += n;
}

std::unique_ptr<uint8_t[]> ByteStream::TakeBuffer(size_t* length) {
  if (length) *length = written_;
  // Zero capacity makes the next buffered write allocate anew instead of writing through the
  // pointer given away.
  written_ = 0;
  capacity_ = 0;
  return std::move(buffer_);
}

// The byte order is kept; it changes only through the attach calls.
void ByteStream::Reset() {
  source_ = nullptr;
  sourceStream_.reset();
  sinkStream_.reset();
  buffer_.reset();
  readPos_ = 0;
  written_ = 0;
  sourceLength_ = 0;
  capacity_ = 0;
}

}  // namespace kx
