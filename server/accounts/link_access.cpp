/*
 * Extracts a link's password from a Basic authorization header or from a posted form, and builds
 * the page that asks for one. Both readers are plain functions without shared state: they cut out
 * the relevant part, decode it with the local Base64 or URL decoder, and return false when it is
 * absent or malformed.
 */
#include "server/accounts/link_access.h"

#include <cstdint>

namespace kx::server {
namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Gathers 6 bits per character and emits a byte whenever 8 are there. "TWE=" gives 'M' after two
// characters with 4 bits left, then 'a' with 2 left, which are dropped. Missing padding is
// accepted.
bool Base64Decode(const std::string& text, std::string* out) {
  out->clear();
  uint32_t bits = 0;
  int count = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    const int v = Base64Value(text[i]);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out->push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // After the first '=' nothing but '=' may follow.
  for (; i < text.size(); ++i) {
    if (text[i] != '=') return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool UrlDecode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out->push_back(' ');
    } else if (text[i] == '%') {
      // Both hex digits must be present: "%41" gives 'A', while "%4" fails here before the reads
      // below can pass the end.
      if (i + 2 >= text.size()) return false;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out->push_back(text[i]);
    }
  }
  return true;
}

}  // namespace

bool BasicPassword(const std::string& authorization, std::string* password) {
  if (authorization.size() < 6 || (authorization.compare(0, 6, "Basic ") != 0 && authorization.compare(0, 6, "basic ") != 0)) {
    return false;
  }
  size_t start = 6;
  while (start < authorization.size() && authorization[start] == ' ') ++start;
  std::string decoded;
  if (!Base64Decode(authorization.substr(start), &decoded)) return false;
  // Splits at the first colon, so a password may hold colons itself: "u:a:b" gives "a:b".
  const size_t colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  *password = decoded.substr(colon + 1);
  return true;
}

bool FormPassword(const std::string& body, std::string* password) {
  size_t start = 0;
  // The last field sets start to size + 1, which ends the loop; an empty body is read as one empty
  // field.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string field = body.substr(start, end - start);
    // The first field of that name decides, even if its decoding fails. The '=' in the comparison
    // keeps a name such as "password2" from matching.
    if (field.compare(0, 9, "password=") == 0) return UrlDecode(field.substr(9), password);
    start = end + 1;
  }
  return false;
}

// The form has no action, so the browser posts it back to the address the page came from.
std::string PasswordPage(bool wrong) {
  return std::string(
             "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Password</title></head><body>\n"
             "<form method=\"post\"><p>") +
         (wrong ? "The password is not right. " : "") +
         "This download asks for a password.</p>\n"
         "<p><input type=\"password\" name=\"password\" autofocus> <button type=\"submit\">Download</button></p>"
         "</form>\n</body></html>\n";
}

}  // namespace kx::server
