// kxdisk --bwlimit RATE[:RATE]: the upload and the download limit of a run, in rclone's
// notation (a number of KiB/s, or with B, K, M or G; "off" or 0 for none). One rate is both;
// two are the upload's and the download's.
#pragma once

#include <cstdint>
#include <string>

namespace kx::cli {

bool ParseBandwidth(const std::string& text, uint64_t* upload, uint64_t* download);

}  // namespace kx::cli
