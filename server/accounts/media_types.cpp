/*
 * Picks the content type for served data in two independent ways: by a name's extension through a
 * fixed table, or by the first bytes of a stored blob. The first falls back to a generic download
 * type, the second to null, which callers must test for.
 */
#include "server/accounts/media_types.h"

#include <cstring>

namespace kx::server {
namespace {

struct TypeOfExtension {
  const char* extension;  // lower case
  const char* type;
};

const TypeOfExtension kTypes[] = {
    {"mp3", "audio/mpeg"},      {"wma", "audio/x-ms-wma"},  {"wav", "audio/wav"},       {"wmv", "video/x-ms-wmv"},
    {"avi", "video/x-msvideo"}, {"mp4", "video/mp4"},       {"asf", "video/x-ms-asf"},  {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},     {"png", "image/png"},       {"gif", "image/gif"},       {"bmp", "image/bmp"},
    {"txt", "text/plain"},      {"pdf", "application/pdf"}, {"zip", "application/zip"}, {"rtf", "application/rtf"},
};

}  // namespace

// Only the part after the last dot counts: "a.tar.ZIP" gives "zip" and so application/zip. A name
// ending in a dot gives an empty extension, which matches no entry.
const char* ContentTypeOfName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  std::string ext = name.substr(dot + 1);
  // Lowers ASCII letters only, so the result does not depend on the locale; the table must stay in
  // lower case to match.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const TypeOfExtension& t : kTypes) {
    if (ext == t.extension) return t.type;
  }
  return "application/octet-stream";
}

const char* ImageTypeOfBlob(const BlobStore& blobs, const std::string& blobId) {
  BlobFile f = blobs.OpenForRead(blobId);
  uint8_t head[8] = {};
  // A blob shorter than eight bytes is refused here, even if it starts like an image, so the
  // comparisons below always see a full header.
  if (!f.IsOpen() || f.Read(head, sizeof(head), 0) != static_cast<long>(sizeof(head))) return nullptr;
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
  if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "image/jpeg";
  if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) return "image/gif";
  if (head[0] == 'B' && head[1] == 'M') return "image/bmp";
  return nullptr;
}

}  // namespace kx::server
