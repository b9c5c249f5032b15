// ByteStream sources and sinks over the host's storage streams; each holds a reference.
#pragma once

#include <memory>

#include "platform/com.h"
#include "platform/hostapi.h"
#include "protocol/bytestream.h"

namespace kx {

class KxStreamSource : public StreamSource {
 public:
  explicit KxStreamSource(IKxStream* stream);
  bool Read(void* dst, size_t n) override;
  bool GetExtent(uint64_t* size, uint64_t* position) override;

 private:
  ComPtr<IKxStream> stream_;
};

class KxStreamSink : public StreamSink {
 public:
  explicit KxStreamSink(IKxStream* stream);
  bool Write(const void* data, size_t n) override;

 private:
  ComPtr<IKxStream> stream_;
};

// Null when `stream` is null.
std::shared_ptr<StreamSource> MakeStreamSource(IKxStream* stream);
std::shared_ptr<StreamSink> MakeStreamSink(IKxStream* stream);

}  // namespace kx
