// The upload stream of CPIMProtocolCenter: after the 192-byte head, every send completion
// pulls the next pieces of at most 4096 bytes each from the engine and hands them to the
// transport together, so one write is in flight.
#include <algorithm>
#include <new>
#include <vector>

#include "protocol/bytestream.h"
#include "protocol/command_ids.h"
#include "protocol/protocolcenter.h"

namespace kx {

bool CPIMProtocolCenter::UploadData(const ItemId& key, uint32_t offset, uint32_t length) {
  if (uploadActive_ || !BeginRequest()) return false;
  std::vector<uint8_t> chunk;
  try {
    chunk.assign(static_cast<size_t>(kUploadChunkSize) * kUploadPiecesPerSend, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The head announces the data that the pulls will supply.
  if (!SendPacket(
          CMD_UPLOAD_DATA,
          [&](ByteStream& b) {
            WriteItemId(b, key);
            b.WriteInt32(offset);
            b.WriteInt32(length);
          },
          length)) {
    return false;
  }
  chunk_.swap(chunk);
  uploadActive_ = true;
  uploadTotal_ = length;
  uploadSent_ = 0;
  chunkLength_ = 0;
  return true;
}

void CPIMProtocolCenter::StopUploadStream() {
  uploadActive_ = false;
  uploadTotal_ = 0;
  uploadSent_ = 0;
  chunkLength_ = 0;
  chunk_.clear();
  chunk_.shrink_to_fit();
}

void CPIMProtocolCenter::OnSendComplete(int failed, int32_t) {
  if (!uploadActive_) return;
  if (failed) {
    StopUploadStream();
    UploadEnded.Fire(1);
    return;
  }
  uploadSent_ += static_cast<uint32_t>(chunkLength_);
  if (uploadSent_ >= uploadTotal_) {
    StopUploadStream();
    UploadEnded.Fire(0);
    return;
  }
  PullNextPieces();
}

void CPIMProtocolCenter::PullNextPieces() {
  chunkLength_ = 0;
  // More than the head announced would break the framing; nothing at all would never end.
  const uint32_t left = uploadTotal_ - uploadSent_;
  uint32_t pulled = 0;
  for (int32_t piece = 0; piece < kUploadPiecesPerSend && pulled < left; ++piece) {
    int32_t filled = 0;
    UploadPull.Fire(chunk_.data() + pulled, kUploadChunkSize, &filled);
    if (!uploadActive_) return;  // the listener started another request
    if (filled <= 0 || filled > kUploadChunkSize) {
      StopUploadStream();
      UploadEnded.Fire(1);
      return;
    }
    pulled += std::min(static_cast<uint32_t>(filled), left - pulled);
  }
  chunkLength_ = static_cast<int32_t>(pulled);
  if (!transport_.Send(pulled, chunk_.data())) {
    StopUploadStream();
    UploadEnded.Fire(1);
  }
}

}  // namespace kx
