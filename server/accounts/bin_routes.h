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
#pragma once

#include <cstdint>
#include <functional>

namespace kx::server {

class BlobStore;
class DiskStore;
class HttpServer;
class TokenService;

struct BinRouteServices {
  DiskStore& disk;
  BlobStore& blobs;
  TokenService& tokens;
  std::function<int64_t()> now;
};

// The services must outlive the server.
void InstallBinRoutes(HttpServer& server, const BinRouteServices& services);

}  // namespace kx::server
