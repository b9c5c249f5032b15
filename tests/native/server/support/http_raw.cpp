/*
 * Writes HTTP requests as plain text over a RawClient and parses just enough of the reply for a
 * test: status, head and body. HttpExchange makes one connection per request, and HttpLoginFrom
 * uses it with a ready log-in request.
 */
#include "tests/native/server/support/http_raw.h"

#include <cstdlib>

namespace kx::servertest {

// The password goes into the JSON unescaped, so it must not contain quotes, backslashes or control
// characters.
std::string LoginRequestText(uint32_t uin, const std::string& password) {
  const std::string body = "{\"uin\":" + std::to_string(uin) + ",\"password\":\"" + password + "\"}";
  return "POST /api/login HTTP/1.1\r\nHost: kxdiskd\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool ReadHttpReply(RawClient& client, HttpReply* reply) {
  reply->head.clear();
  Bytes byte;
  while (reply->head.size() < 4 || reply->head.compare(reply->head.size() - 4, 4, "\r\n\r\n") != 0) {
    // Reading single bytes stops exactly at the blank line, so the body is left for the read
    // below. The size check ends a head that never finishes.
    if (reply->head.size() > 16384 || !client.ReadExact(1, &byte)) return false;
    reply->head += static_cast<char>(byte[0]);
  }
  if (reply->head.compare(0, 9, "HTTP/1.1 ") != 0) return false;
  reply->status = std::atoi(reply->head.c_str() + 9);
  size_t length = 0;
  const size_t at = reply->head.find("Content-Length: ");
  // 16 is the length of "Content-Length: ". The name is matched in exactly this spelling; without
  // it the body counts as empty.
  if (at != std::string::npos) length = std::strtoul(reply->head.c_str() + at + 16, nullptr, 10);
  Bytes body;
  if (!client.ReadExact(length, &body)) return false;
  reply->body.assign(body.begin(), body.end());
  return true;
}

HttpReply HttpExchange(const std::string& source, const std::string& host, uint16_t port, const std::string& text) {
  HttpReply reply;
  RawClient client;
  if (!client.Connect(host, port, source) || !client.Send(Bytes(text.begin(), text.end()))) return reply;
  // The status may already be set when the body breaks off, so it is put back to -1.
  if (!ReadHttpReply(client, &reply)) reply.status = -1;
  return reply;
}

int HttpLoginFrom(const std::string& source, const std::string& host, uint16_t port, uint32_t uin,
                  const std::string& password) {
  return HttpExchange(source, host, port, LoginRequestText(uin, password)).status;
}

}  // namespace kx::servertest
