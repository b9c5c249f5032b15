// The yardstick of the transfer benchmarks: the same bytes over a bare loopback connection.
#pragma once

#include <cstddef>

namespace kx::bench {

// Seconds to move `total` bytes over a loopback connection with nothing in between: the sender
// writes pieces of `writePiece` bytes, the receiver reads at most `readPiece` at a time.
// `toPeer`: this thread sends and the clock stops once the peer has read everything;
// otherwise this thread receives. `peerToFile` (with toPeer): the peer also writes what it reads
// to a scratch file and syncs it before it closes, as a server's upload does.
double RawLoopbackCopy(size_t total, size_t writePiece, size_t readPiece, bool toPeer, bool peerToFile = false);

}  // namespace kx::bench
