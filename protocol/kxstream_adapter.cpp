/*
 * Moves bytes between the ByteStream interfaces and a host IKxStream. Read and Write walk the
 * caller's buffer piece by piece and give up at the first failed or short transfer, so true means
 * all `n` bytes moved and false may leave part of them done. The Make functions turn a null stream
 * into a null result, because the methods use `stream_` without a check.
 */
#include "protocol/kxstream_adapter.h"

#include <cstdint>

namespace kx {

KxStreamSource::KxStreamSource(IKxStream* stream) : stream_(stream) {
  if (stream) stream->AddRef();
}

// Streams read in 32-bit counts; larger requests go in pieces.
bool KxStreamSource::Read(void* dst, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    // A request of 0x90000000 bytes goes out as 0x40000000, 0x40000000 and 0x10000000. Zero bytes
    // succeed without touching the stream.
    const uint32_t piece = n > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(n);
    uint32_t got = 0;
    if (FAILED(stream_->Read(out, piece, &got)) || got != piece) return false;
    out += piece;
    n -= piece;
  }
  return true;
}

bool KxStreamSource::GetExtent(uint64_t* size, uint64_t* position) {
  // The position is asked for only after the size call succeeded, so a false return may leave
  // either output unset.
  return SUCCEEDED(stream_->GetSize(size)) && SUCCEEDED(stream_->GetPosition(position));
}

KxStreamSink::KxStreamSink(IKxStream* stream) : stream_(stream) {
  if (stream) stream->AddRef();
}

bool KxStreamSink::Write(const void* data, size_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const uint32_t piece = n > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(n);
    uint32_t written = 0;
    if (FAILED(stream_->Write(in, piece, &written)) || written != piece) return false;
    in += piece;
    n -= piece;
  }
  return true;
}

std::shared_ptr<StreamSource> MakeStreamSource(IKxStream* stream) {
  if (!stream) return nullptr;
  return std::make_shared<KxStreamSource>(stream);
}

std::shared_ptr<StreamSink> MakeStreamSink(IKxStream* stream) {
  if (!stream) return nullptr;
  return std::make_shared<KxStreamSink>(stream);
}

}  // namespace kx
