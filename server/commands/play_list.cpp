/*
 * Builds an ASX document from name and URL pairs, turning each GBK string into UTF-8, then into
 * code points, and writing those as escaped ASCII.
 */
#include "server/commands/play_list.h"

#include "platform/textcodec.h"

namespace kx::server {
namespace {

// The code points of valid UTF-8 text.
std::vector<uint32_t> CodePoints(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The lead byte gives the length and the top bits, each following byte six more. The bytes E4
    // B8 AD give 4, then 0x138, then 0x4E2D, which XmlText writes as the character reference
    // 20013.
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace

std::string XmlText(const std::string& gbk) {
  std::string utf8;
  // A failed conversion replaces the whole text by a single U+FFFD, not only the bytes at fault.
  if (!GbkToUtf8(gbk, &utf8)) utf8 = "\xEF\xBF\xBD";
  std::string out;
  for (uint32_t cp : CodePoints(utf8)) {
    if (cp == '&') {
      out += "&amp;";
    } else if (cp == '<') {
      out += "&lt;";
    } else if (cp == '>') {
      out += "&gt;";
    } else if (cp == '"') {
      out += "&quot;";
    } else if (cp < 0x20) {
      out += ' ';  // no control characters in XML text
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      out += "&#" + std::to_string(cp) + ";";
    }
  }
  return out;
}

std::string AsxPlayList(const std::vector<PlayEntry>& entries) {
  std::string out = "<asx version=\"3.0\">\r\n";
  for (const PlayEntry& e : entries) {
    out += "  <entry>\r\n    <title>" + XmlText(e.name) + "</title>\r\n    <ref href=\"" + XmlText(e.url) +
           "\"/>\r\n  </entry>\r\n";
  }
  out += "</asx>\r\n";
  return out;
}

}  // namespace kx::server
