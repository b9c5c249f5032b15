/*
 * Checks the adapters that let a ByteStream write to and read from an IKxStream. A fake stream
 * held in memory counts references and can cut reads short. One test writes a record through a
 * sink and reads it back through a source, checking that each adapter gives up its reference; the
 * other checks that incomplete reads become exceptions.
 */
#include "protocol/kxstream_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kx {
namespace {

// A memory stream with a reference count and a switch that makes reads come up short.
class MemoryKxStream : public IKxStream {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t KX_STDCALL AddRef() override { return ++refs; }
  // Only counts and never deletes: the tests keep the stream on the stack, and the starting count
  // of 1 stands for them.
  uint32_t KX_STDCALL Release() override { return --refs; }
  HRESULT KX_STDCALL Read(void* buffer, uint32_t count, uint32_t* read) override {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, data.size() - pos));
    // One byte is held back while the call still returns S_OK, so an adapter that looks only at
    // the result would miss it.
    if (shortReads && n > 0) --n;
    std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    *read = n;
    return S_OK;
  }
  HRESULT KX_STDCALL Write(const void* buffer, uint32_t count, uint32_t* written) override {
    // Overwrites what lies after the position and extends the data when the write runs past the
    // end: four bytes written at position 2 of 4 leave 6. The position must not be beyond the end.
    data.replace(pos, std::min<size_t>(count, data.size() - pos), static_cast<const char*>(buffer), count);
    pos += count;
    *written = count;
    return S_OK;
  }
  HRESULT KX_STDCALL Seek(int64_t offset, uint32_t, uint64_t* position) override {
    // The origin is ignored; offsets count from the start.
    pos = static_cast<size_t>(offset);
    if (position) *position = pos;
    return S_OK;
  }
  HRESULT KX_STDCALL Truncate() override {
    data.clear();
    // The position has to go back with the data, or the size minus the position in Read would
    // wrap.
    pos = 0;
    return S_OK;
  }
  HRESULT KX_STDCALL GetSize(uint64_t* size) override {
    *size = data.size();
    return S_OK;
  }
  HRESULT KX_STDCALL GetPosition(uint64_t* position) override {
    *position = pos;
    return S_OK;
  }
  HRESULT KX_STDCALL GetBackingFile(char*, uint32_t, uint32_t*) override { return E_NOTIMPL; }

  std::string data;
  size_t pos = 0;
  uint32_t refs = 1;
  bool shortReads = false;
};

TEST(KxStreamAdapter, LocalRecordWrittenAndReadBackFromItsPosition) {
  MemoryKxStream stream;
  {
    ByteStream w(false);
    w.AttachSinkStream(MakeStreamSink(&stream), false);
    EXPECT_EQ(stream.refs, 2u) << "the sink holds a reference";
    w.WriteString("C:\\file.kxt");
    w.WriteInt32(4096);
  }
  EXPECT_EQ(stream.refs, 1u);
  // A four-byte length, the 11 characters of the path, and a four-byte integer: 19 bytes.
  ASSERT_EQ(stream.data.size(), 4u + 11u + 4u);

  // Skips the length prefix, so the reader must begin at the stream's current position rather than
  // at zero.
  stream.Seek(4, 0, nullptr);
  ByteStream r(false);
  r.AttachSourceStream(MakeStreamSource(&stream), false);
  EXPECT_EQ(r.Position(), 4u);
  std::string path(11, '\0');
  r.ReadBytes(path.data(), path.size());
  EXPECT_EQ(path, "C:\\file.kxt");
  EXPECT_EQ(r.ReadUInt32(), 4096u);
  // All 19 bytes are used up; the stream answers with zero bytes and S_OK, which must still throw.
  EXPECT_THROW(r.ReadByte(), ByteStreamError);
  r.Reset();
  EXPECT_EQ(stream.refs, 1u) << "Reset lets the stream go";
}

TEST(KxStreamAdapter, ShortReadThrows) {
  MemoryKxStream stream;
  stream.data = std::string(8, 'x');
  stream.shortReads = true;
  ByteStream r(true);
  r.AttachSourceStream(MakeStreamSource(&stream), true);
  // Four bytes are asked for and three arrive.
  EXPECT_THROW(r.ReadInt32(), ByteStreamError);
  EXPECT_EQ(MakeStreamSource(nullptr), nullptr);
}

}  // namespace
}  // namespace kx
