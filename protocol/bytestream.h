// A growable byte buffer with writers and bounds-checked readers, for packet bodies
// (network byte order) and local records (host byte order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kx {

// Thrown by a read past the end, a failed stream, a failed allocation or a text too long
// for its form. Parsers catch it and treat the packet or record as malformed.
class ByteStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A sequential source read instead of a memory block (a local store stream, a file).
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Copies exactly n bytes; false on a short or failed read.
  virtual bool Read(void* dst, size_t n) = 0;
  // Total size and current position of the stream.
  virtual bool GetExtent(uint64_t* size, uint64_t* position) = 0;
};

// A sequential sink written instead of the buffer.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Writes all n bytes; false on failure.
  virtual bool Write(const void* data, size_t n) = 0;
};

class ByteStream {
 public:
  // Largest number of bytes a stream holds or reads, as its counters are 32-bit signed.
  static constexpr size_t kMaxLength = 0x7FFFFFFF;

  explicit ByteStream(bool networkOrder = true) : flags_(networkOrder ? kNetworkOrder : 0) {}
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Reads from a borrowed block from position 0; the block must outlive the reads.
  void AttachSource(const void* block, size_t length, bool networkOrder);
  // Reads from a stream; length and start position come from the stream.
  void AttachSourceStream(std::shared_ptr<StreamSource> stream, bool networkOrder);
  // Drops the write buffer; later writes go to the stream.
  void AttachSinkStream(std::shared_ptr<StreamSink> stream, bool networkOrder);

  void WriteBytes(const void* data, size_t n);
  void WriteInt32(uint32_t v);
  void WriteInt16(uint16_t v);
  void WriteByte(uint8_t v);
  // uint32 length, then the bytes, no terminator.
  void WriteString(std::string_view text);
  // uint16 length, then the bytes; a text over 65535 bytes throws.
  void WriteShortString(std::string_view text);
  // Exactly `width` bytes: the text zero-padded, or cut to the width without terminator.
  void WriteFixedText(std::string_view text, size_t width);

  void ReadBytes(void* dst, size_t n);
  int32_t ReadInt32();
  uint32_t ReadUInt32();
  int16_t ReadInt16();
  uint16_t ReadUInt16();
  uint8_t ReadByte();
  std::string ReadString();
  std::string ReadShortString();
  // `width` bytes; the text ends at the first zero byte.
  std::string ReadFixedText(size_t width);
  void Skip(size_t n);

  // The written bytes; valid until the next write or Reset.
  const uint8_t* Data() const { return buffer_.get(); }
  size_t Length() const { return written_; }
  size_t Capacity() const { return capacity_; }
  // Hands the write buffer to the caller and forgets it; *length gets the written length.
  std::unique_ptr<uint8_t[]> TakeBuffer(size_t* length);

  size_t Position() const { return readPos_; }
  size_t SourceLength() const { return sourceLength_; }
  size_t Remaining() const { return sourceLength_ - readPos_; }
  bool NetworkOrder() const { return (flags_ & kNetworkOrder) != 0; }

  // Drops source, sink and buffer and clears every counter.
  void Reset();

 private:
  static constexpr uint32_t kNetworkOrder = 1;

  void SetOrder(bool networkOrder) { flags_ = networkOrder ? (flags_ | kNetworkOrder) : (flags_ & ~kNetworkOrder); }
  void Reserve(size_t n);
  void CheckRead(size_t n) const;

  const uint8_t* source_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t readPos_ = 0;
  size_t written_ = 0;
  size_t sourceLength_ = 0;
  size_t capacity_ = 0;
  uint32_t flags_;
  std::shared_ptr<StreamSource> sourceStream_;
  std::shared_ptr<StreamSink> sinkStream_;
};

}  // namespace kx
