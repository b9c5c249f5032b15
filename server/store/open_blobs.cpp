/*
 * Picks the blob store from the settings and throws std::runtime_error when a needed one is
 * missing. The local folder needs only the data folder. For S3, OpenBlobs checks the endpoint and
 * bucket, finds the part records in the metadata backend, fills S3Settings and has ReadKeys add
 * the keys last.
 */
#include "server/store/open_blobs.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "server/store/s3_blobstore.h"

namespace kx::server {
namespace {

// A key file with CRLF line ends leaves '\r' on each line after getline, so " abc \r" becomes
// "abc". A blank line becomes empty, which ReadKeys refuses.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

void ReadKeys(const Config& config, S3Settings* s) {
  // A named key file decides alone: a fault in it throws instead of falling back to the
  // environment.
  if (!config.s3KeyFile.empty()) {
    std::ifstream in(config.s3KeyFile);
    if (!in) throw std::runtime_error(config.s3KeyFile + ": the S3 key file cannot be read");
    std::string id, secret;
    std::getline(in, id);
    std::getline(in, secret);
    s->accessKey = Trimmed(id);
    s->secretKey = Trimmed(secret);
    if (s->accessKey.empty() || s->secretKey.empty()) {
      throw std::runtime_error(config.s3KeyFile + ": needs the access key id and the secret key, one a line");
    }
    return;
  }
  const char* id = std::getenv("AWS_ACCESS_KEY_ID");
  const char* secret = std::getenv("AWS_SECRET_ACCESS_KEY");
  if (!id || !*id || !secret || !*secret) {
    throw std::runtime_error("blobs = s3 needs s3_key_file, or AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY");
  }
  s->accessKey = id;
  s->secretKey = secret;
}

}  // namespace

std::unique_ptr<BlobStore> OpenBlobs(const Config& config, MetadataStore& metadata) {
  if (config.blobs == Config::Blobs::kLocal) return std::make_unique<LocalBlobStore>(config.dataDir);
  if (config.s3Endpoint.empty() || config.s3Bucket.empty()) {
    throw std::runtime_error("blobs = s3 needs s3_endpoint and s3_bucket");
  }
  // BlobPartStore is no base of MetadataStore, so this casts sideways and succeeds only when the
  // concrete backend derives from both.
  auto* parts = dynamic_cast<BlobPartStore*>(&metadata);
  if (!parts) throw std::runtime_error("blobs = s3: this metadata store cannot record parts");
  S3Settings s;
  s.https = config.s3Endpoint.rfind("https://", 0) == 0;
  s.host = config.s3Endpoint.substr(s.https ? 8 : 7);
  while (!s.host.empty() && s.host.back() == '/') s.host.pop_back();
  s.bucket = config.s3Bucket;
  s.virtualHost = config.s3VirtualHost;
  s.partSize = config.s3PartSize;
  s.spoolDir = config.s3Spool.empty() ? config.dataDir + "/spool" : config.s3Spool;
  ReadKeys(config, &s);
  return std::make_unique<S3BlobStore>(std::move(s), *parts);
}

}  // namespace kx::server
