// The HTTP routes of the recycle bin, the versions of a file and the checksums of contents,
// all under the bearer of the value-added signature. Paths are UTF-8 names from below the
// root joined by '/', as kxdisk writes them ("我的文档/a.txt").
//
//   GET  /api/trash                 {"trash": [{"id", "path", "folder", "deleted", "size"}]}, newest first
//   POST /api/trash/restore         {"path"} or {"id"}: the newest deleted item of that path
//   POST /api/trash/purge           {"path"} (every entry of it, versions too) or {"all": true}
//   POST /api/versions              {"path"}: {"versions": [{"version", "time", "size", "sha256", "current"}]}
//   POST /api/versions/restore      {"path", "version"}
//   GET  /api/checksums             {"files": [{"path", "key", "size", "sha256"}]}, complete files only
//   POST /api/links                 {"path", "expire" (seconds), "password", "max_downloads"}: {"url", "expires"}
#pragma once

#include <cstdint>
#include <functional>

namespace kx::server {

class BlobStore;
class ContentLinks;
class DiskStore;
class HttpServer;
class TokenService;

struct BinRouteServices {
  DiskStore& disk;
  BlobStore& blobs;
  TokenService& tokens;
  std::function<int64_t()> now;
  ContentLinks& links;
  uint32_t hashIterations = 200000;
  uint32_t linkTtl = 7 * 86400;  // when a link names no expiry
  // Whether the user's level has links, as the module's link command asks.
  std::function<bool(uint32_t)> mayLink;
};

// The services must outlive the server.
void InstallBinRoutes(HttpServer& server, const BinRouteServices& services);

}  // namespace kx::server
