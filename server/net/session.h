// One client connection: framing of requests, streamed upload and download bodies, time-outs.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <vector>

#include "protocol/headers.h"
#include "server/commands/context.h"
#include "server/commands/upload.h"

namespace kx::server {

class SessionOwner {
 public:
  virtual ~SessionOwner() = default;
  virtual void SessionEnded(class Session* session) = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  enum class Greeting { kHello, kRefused, kTryOther };

  Session(asio::ip::tcp::socket socket, Services& services, SessionOwner& owner);
  ~Session();

  void Start(Greeting greeting);
  // Ends the connection at once (server shutdown).
  void Close();

 private:
  void Arm(uint32_t seconds);
  void ReadHeader();
  void OnHeader();
  void ReadBody(uint32_t length);
  void ReadUploadHead(uint32_t dataLength);
  void StreamUpload();
  void Send(Response response);
  void SendContent();
  void AfterSend();
  void End(const char* why);

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  Services& services_;
  SessionOwner& owner_;
  SessionState state_;
  uint64_t timerGeneration_ = 0;
  bool closed_ = false;

  uint8_t header_[kRequestHeaderSize] = {};
  Request request_;
  std::vector<uint8_t> body_;

  uint8_t uploadHead_[kUploadHeadSize] = {};
  UploadPlan upload_;
  uint32_t uploadLeft_ = 0;
  bool uploadWriteFailed_ = false;

  Response reply_;
  std::vector<uint8_t> replyHead_;
  uint64_t contentLeft_ = 0;
  uint64_t contentPos_ = 0;
  // One buffer for streamed upload and download data.
  std::vector<uint8_t> chunk_;
};

}  // namespace kx::server
