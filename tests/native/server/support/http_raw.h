// HTTP requests written as bytes, for attacks the usual client library cannot make.
#pragma once

#include <cstdint>
#include <string>

#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {

struct HttpReply {
  int status = -1;  // -1: no reply
  std::string head;
  std::string body;
};

// A whole POST /api/login with a Content-Length body.
std::string LoginRequestText(uint32_t uin, const std::string& password);
// Reads one reply: the head, then the body its Content-Length names.
bool ReadHttpReply(RawClient& client, HttpReply* reply);
// Connects from `source`, sends `text` and reads the reply.
HttpReply HttpExchange(const std::string& source, const std::string& host, uint16_t port, const std::string& text);
int HttpLoginFrom(const std::string& source, const std::string& host, uint16_t port, uint32_t uin,
                  const std::string& password);

}  // namespace kx::servertest
