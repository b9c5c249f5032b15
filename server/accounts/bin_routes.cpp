/*
 * Answers JSON requests about a user's recycle bin, file versions, links and checksums with calls
 * on the disk store. Each handler first turns the bearer signature into a user and stops there on
 * a 401. Handlers that take a body then parse it without exceptions and convert the path to GBK.
 * The store knows files by parent id, so paths are rebuilt from the folder list on each request
 * and compared case-folded. Nothing is kept between requests, so version numbers are positions in
 * a freshly built list. Purges delete the store's entries first and the blobs afterwards.
 */
#include "server/accounts/bin_routes.h"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/textcodec.h"
#include "server/accounts/bearer.h"
#include "server/accounts/content_links.h"
#include "server/accounts/http_server.h"
#include "server/security/secrets.h"
#include "server/blob_cleanup.h"
#include "server/log.h"
#include "server/security/sha256.h"
#include "server/store/disk_store.h"
#include "util/text.h"

namespace kx::server {
namespace {

using nlohmann::json;

void Reply(HttpResponse& res, int status, const json& body) {
  res.status = status;
  // With the default handler dump throws on text that is not valid UTF-8; replace writes a
  // substitute character instead.
  res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Error(HttpResponse& res, int status, const std::string& message) { Reply(res, status, json{{"error", message}}); }

// A name that will not convert is passed on as its raw bytes, which Reply can still write because
// of its replace handler.
std::string Utf8Path(const std::string& gbk) {
  std::string utf8;
  return GbkToUtf8(gbk, &utf8) ? utf8 : gbk;
}

// The GBK path of a request's "path", without leading or trailing slashes; false when it is
// missing or has a character GBK lacks.
bool RequestPath(const json& in, std::string* gbk) {
  // A body that failed to parse arrives as a discarded value, which is no object, so bad JSON ends
  // here too.
  if (!in.is_object() || !in.contains("path") || !in["path"].is_string()) return false;
  std::string utf8 = in["path"].get<std::string>();
  while (!utf8.empty() && utf8.front() == '/') utf8.erase(0, 1);
  while (!utf8.empty() && utf8.back() == '/') utf8.pop_back();
  // A path of slashes alone is empty by now and is refused, so a request cannot name the root.
  return !utf8.empty() && Utf8ToGbk(utf8, gbk);
}

bool SamePath(const std::string& a, const std::string& b) { return FoldCase(a) == FoldCase(b); }

// The user's listed files by path (GBK), complete ones only.
struct DiskPaths {
  std::vector<std::pair<std::string, FileRecord>> files;

  // Lists the whole disk once and joins each file's name to the path of its folder. Folder paths
  // are cached by id, so files of one folder share a single walk up the parents. If the listing
  // fails, files stays empty and callers answer as if the user had no files.
  explicit DiskPaths(DiskStore& disk, uint32_t uin) {
    std::vector<FolderRecord> folders;
    std::vector<FileRecord> list;
    if (disk.List(uin, kWholeDisk, &folders, &list) != StoreStatus::kOk) return;
    std::map<uint32_t, const FolderRecord*> byId;
    // The map points into folders, which must not change while the map is in use.
    for (const FolderRecord& f : folders) byId[f.id] = &f;
    std::map<uint32_t, std::string> pathOf;
    auto folderPath = [&](uint32_t id) {
      std::vector<uint32_t> chain;
      std::string path;
      // Id 0 is the root and ends the walk. The depth limit ends it too when parents form a loop,
      // such as 5 under 7 under 5, which the self-parent test below does not catch.
      for (int depth = 0; id != 0 && depth < 100000; ++depth) {
        auto it = byId.find(id);
        if (it == byId.end()) break;
        chain.push_back(id);
        if (it->second->parent == id) break;
        id = it->second->parent;
      }
      // The chain runs from the file's folder upwards, so it is read backwards: ids for "b" then
      // "a" give "a/b/". A file in the root gets an empty prefix.
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += byId[*it]->name + "/";
      return path;
    };
    for (FileRecord& f : list) {
      // Unfinished files and link entries are left out, so the version, link and checksum routes
      // cannot find them by path.
      if ((f.attributes & ATTR_PARTIAL) != 0 || f.link) continue;
      auto it = pathOf.find(f.parent);
      if (it == pathOf.end()) it = pathOf.emplace(f.parent, folderPath(f.parent)).first;
      // The joined name is built before emplace_back moves the record, so f.name is still whole
      // when it is read.
      files.emplace_back(it->second + f.name, std::move(f));
    }
  }

  // The pointer goes into files, so it is valid only while this object lives and files is
  // unchanged.
  const FileRecord* Find(const std::string& path) const {
    for (const auto& [p, f] : files) {
      if (SamePath(p, path)) return &f;
    }
    return nullptr;
  }
};

// The stored checksum, or one made now from the blob for contents stored before sums were kept.
std::string ChecksumOf(DiskStore& disk, BlobStore& blobs, const std::string& blobId) {
  if (blobId.empty()) return std::string();
  if (std::optional<std::string> kept = disk.Checksum(blobId)) return *kept;
  BlobFile file = blobs.OpenForRead(blobId);
  if (!file.IsOpen()) return std::string();
  Sha256 digest;
  std::vector<char> buffer(256 * 1024);
  // Reads in blocks of 256 KiB until a read returns 0, so a large blob never has to fit in memory.
  for (uint64_t at = 0;;) {
    const long n = file.Read(buffer.data(), buffer.size(), at);
    // A failed read returns before PutChecksum, so the sum of a half-read blob is never kept and a
    // later call tries again.
    if (n < 0) return std::string();
    if (n == 0) break;
    digest.Update(buffer.data(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  std::string sum = digest.FinishHex();
  disk.PutChecksum(blobId, sum);
  return sum;
}

struct Version {
  int64_t entry = 0;  // 0: the current content
  // The modify time for the current content, the time of deletion for a bin entry.
  int64_t time = 0;
  uint64_t size = 0;
  std::string blobId;
};

// Newest first: the current content, then the files of that path in the bin.
std::vector<Version> VersionsOf(DiskStore& disk, uint32_t uin, const std::string& path) {
  std::vector<Version> out;
  DiskPaths paths(disk, uin);
  if (const FileRecord* current = paths.Find(path)) {
    out.push_back(Version{0, current->modifyTime, current->size, current->blobId});
  }
  // Nothing is sorted here: the order after the current content is the one ListBin gives. Replaced
  // entries count as well as deleted ones.
  for (const BinEntry& e : disk.ListBin(uin)) {
    if (!e.isFolder && SamePath(e.path, path)) out.push_back(Version{e.id, e.deleted, e.size, e.blobId});
  }
  return out;
}

}  // namespace

void InstallBinRoutes(HttpServer& server, const BinRouteServices& services) {
  // The handlers share this copy, so the caller's struct may go away after the call. The stores in
  // it are references and must stay.
  auto s = std::make_shared<BinRouteServices>(services);
  // On failure the 401 is already written, so a handler only has to return.
  auto bearer = [s](const HttpRequest& req, HttpResponse& res, uint32_t* uin) {
    const std::optional<uint32_t> who = BearerUser(req.Header("authorization"), s->tokens, s->now());
    if (!who) {
      Error(res, 401, "missing, unknown or expired signature");
      return false;
    }
    *uin = *who;
    return true;
  };

  server.Route("GET", "/api/trash", [s, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    json out = json::array();
    for (const BinEntry& e : s->disk.ListBin(uin)) {
      // Replaced entries are older contents of a path; they show up through the version routes
      // instead.
      if (e.replaced) continue;
      out.push_back(json{{"id", e.id},
                         {"path", Utf8Path(e.path)},
                         {"folder", e.isFolder},
                         {"deleted", e.deleted},
                         {"size", e.size}});
    }
    Reply(res, 200, json{{"trash", out}});
  });

  server.Route("POST", "/api/trash/restore", [s, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    const json in = json::parse(req.body, nullptr, false);
    std::string path;
    int64_t entry = 0;
    // An id wins over a path when both are given.
    if (in.is_object() && in.contains("id") && in["id"].is_number_integer()) {
      entry = in["id"].get<int64_t>();
    } else if (RequestPath(in, &path)) {
      for (const BinEntry& e : s->disk.ListBin(uin)) {
        // The first match in ListBin's order is taken. With no match entry stays 0, which becomes
        // the 404 below rather than a 400.
        if (!e.replaced && SamePath(e.path, path)) {
          entry = e.id;
          break;
        }
      }
    } else {
      Error(res, 400, "expected {\"path\": text} or {\"id\": number}");
      return;
    }
    std::string restored;
    uint32_t stamp = 0;
    const StoreStatus status =
        entry == 0 ? StoreStatus::kNotFound : s->disk.RestoreBin(uin, entry, false, s->now(), &restored, &stamp);
    if (status == StoreStatus::kNotFound) return Error(res, 404, "no such item in the recycle bin");
    if (status != StoreStatus::kOk) return Error(res, 409, "the item cannot be put back");
    Reply(res, 200, json{{"restored", Utf8Path(restored)}, {"stamp", stamp}});
  });

  server.Route("POST", "/api/trash/purge", [s, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    const json in = json::parse(req.body, nullptr, false);
    std::vector<int64_t> entries;
    std::string path;
    const bool all = in.is_object() && in.value("all", false) == true;
    if (all) {
      // A single entry 0 stands for the whole bin, so the reply says true instead of a count.
      entries.push_back(0);
    } else if (RequestPath(in, &path)) {
      for (const BinEntry& e : s->disk.ListBin(uin)) {
        if (SamePath(e.path, path)) entries.push_back(e.id);
      }
      if (entries.empty()) return Error(res, 404, "no such item in the recycle bin");
    } else {
      return Error(res, 400, "expected {\"path\": text} or {\"all\": true}");
    }
    size_t purged = 0;
    for (int64_t entry : entries) {
      // A fresh list for each entry, so RemoveBlobs gets just the ids that this purge reported.
      std::vector<std::string> gone;
      if (s->disk.PurgeBin(uin, entry, &gone) == StoreStatus::kOk) ++purged;
      RemoveBlobs(s->blobs, gone);
    }
    Reply(res, 200, json{{"purged", all ? json(true) : json(purged)}});
  });

  server.Route("POST", "/api/versions", [s, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    std::string path;
    if (!RequestPath(json::parse(req.body, nullptr, false), &path)) return Error(res, 400, "expected {\"path\": text}");
    const std::vector<Version> versions = VersionsOf(s->disk, uin, path);
    if (versions.empty()) return Error(res, 404, "no such file");
    json out = json::array();
    // Numbers start at 1. With a current file and two bin entries the versions are 1, 2 and 3, and
    // 1 is current; without a current file, 1 is the first bin entry and none is current.
    for (size_t i = 0; i < versions.size(); ++i) {
      const Version& v = versions[i];
      out.push_back(json{{"version", i + 1},
                         {"time", v.time},
                         {"size", v.size},
                         {"sha256", ChecksumOf(s->disk, s->blobs, v.blobId)},
                         {"current", v.entry == 0}});
    }
    Reply(res, 200, json{{"path", Utf8Path(path)}, {"versions", out}});
  });

  server.Route("POST", "/api/versions/restore", [s, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    const json in = json::parse(req.body, nullptr, false);
    std::string path;
    // RequestPath succeeds only for an object, so looking up "version" is valid after it. A
    // negative number is not unsigned and gets the 400.
    if (!RequestPath(in, &path) || !in.contains("version") || !in["version"].is_number_unsigned()) {
      return Error(res, 400, "expected {\"path\": text, \"version\": number}");
    }
    const uint64_t n = in["version"].get<uint64_t>();
    const std::vector<Version> versions = VersionsOf(s->disk, uin, path);
    // Zero must be refused before the index is formed, since n - 1 would wrap round.
    if (n == 0 || n > versions.size()) return Error(res, 404, "no such version");
    const Version& v = versions[n - 1];
    // The current content is already in place, so the store is left alone and no stamp is sent.
    if (v.entry == 0) {
      Reply(res, 200, json{{"restored", Utf8Path(path)}, {"unchanged", true}});
      return;
    }
    std::string restored;
    uint32_t stamp = 0;
    const StoreStatus status = s->disk.RestoreBin(uin, v.entry, true, s->now(), &restored, &stamp);
    if (status == StoreStatus::kNotFound) return Error(res, 404, "no such version");
    if (status != StoreStatus::kOk) return Error(res, 409, "the version cannot be put back");
    Reply(res, 200, json{{"restored", Utf8Path(restored)}, {"stamp", stamp}});
  });

  server.Route("POST", "/api/links", [s, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    const json in = json::parse(req.body, nullptr, false);
    std::string path;
    if (!RequestPath(in, &path)) return Error(res, 400, "expected {\"path\": text}");
    // 31536000 seconds, which fits the uint32_t that the link's lifetime is cast to below.
    constexpr uint64_t kMaxExpire = 365ull * 86400;
    uint64_t expire = s->linkTtl;
    if (in.contains("expire")) {
      if (!in["expire"].is_number_unsigned() || in["expire"].get<uint64_t>() == 0 ||
          in["expire"].get<uint64_t>() > kMaxExpire) {
        return Error(res, 400, "expire is a number of seconds from 1 to a year");
      }
      expire = in["expire"].get<uint64_t>();
    }
    LinkRule rule;
    if (in.contains("max_downloads")) {
      if (!in["max_downloads"].is_number_unsigned() || in["max_downloads"].get<uint64_t>() == 0 ||
          in["max_downloads"].get<uint64_t>() > 1000000) {
        return Error(res, 400, "max_downloads is a number from 1");
      }
      rule.maxDownloads = static_cast<uint32_t>(in["max_downloads"].get<uint64_t>());
    }
    if (in.contains("password")) {
      if (!in["password"].is_string() || in["password"].get<std::string>().empty()) {
        return Error(res, 400, "password is a non-empty text");
      }
      rule.passwordHash = HashSecret(in["password"].get<std::string>(), s->hashIterations);
      // An empty hash means no password to ContentService::Link, so going on here would make an
      // open link.
      if (rule.passwordHash.empty()) return Error(res, 500, "the password could not be hashed");
    }
    if (!s->mayLink(uin)) return Error(res, 403, "the account's level has no links");
    DiskPaths paths(s->disk, uin);
    const FileRecord* f = paths.Find(path);
    if (!f) return Error(res, 404, "no such file");
    // One reading of the clock serves both the token and the "expires" of the reply.
    const int64_t now = s->now();
    // The user is both viewer and owner, so opening the link needs no share. f points into paths,
    // which must live until this call.
    const std::string url =
        s->links.ProtectedFileUrl(uin, uin, f->key, now, static_cast<uint32_t>(expire), rule);
    if (url.empty()) return Error(res, 503, "links cannot be served");
    KXD_INFO("http: %u made a link%s", uin, rule.passwordHash.empty() ? "" : " with a password");
    Reply(res, 200, json{{"url", url}, {"expires", now + static_cast<int64_t>(expire)}});
  });

  server.Route("GET", "/api/checksums", [s, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    json out = json::array();
    DiskPaths paths(s->disk, uin);
    // A blob without a kept sum is read in full here, so the first call over a large disk takes
    // longest.
    for (const auto& [path, f] : paths.files) {
      out.push_back(json{{"path", Utf8Path(path)},
                         {"key", f.key},
                         {"size", f.size},
                         {"sha256", ChecksumOf(s->disk, s->blobs, f.blobId)}});
    }
    Reply(res, 200, json{{"files", out}});
  });
}

}  // namespace kx::server
