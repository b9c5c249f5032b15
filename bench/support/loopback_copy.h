// The yardstick of the transfer benchmarks: the same bytes over a bare loopback connection.
#pragma once

#include <cstddef>

namespace kx::bench {

// What the receiving side does with the bytes it reads.
enum class RawReceiver {
  kDrop,        // nothing: the bare socket copy
  kFile,        // writes the pieces to a new scratch file in blocks of 1 MiB, as a download does
  kSyncedFile,  // the same, and syncs the file before it is done, as a server's upload does
};

// Seconds to move `total` bytes over a loopback connection with nothing in between: the sender
// writes pieces of `writePiece` bytes, the receiver reads at most `readPiece` at a time.
// `toPeer`: this thread sends and the clock stops once the peer has received (and stored)
// everything; otherwise this thread receives (and stores) and the clock stops when it is done.
double RawLoopbackCopy(size_t total, size_t writePiece, size_t readPiece, bool toPeer,
                       RawReceiver receiver = RawReceiver::kDrop);

}  // namespace kx::bench
