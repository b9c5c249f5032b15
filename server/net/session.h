// One client connection: framing of requests, streamed upload and download bodies, time-outs.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/headers.h"
#include "server/commands/context.h"
#include "server/commands/upload.h"

namespace kx::server {

class SessionOwner {
 public:
  virtual ~SessionOwner() = default;
  // On the session's own thread, with the id it was made with; the session may be gone soon
  // after, and another may take its memory.
  virtual void SessionEnded(uint64_t id, const std::string& address) = 0;
  // On the session's own thread, before the log-in's reply goes out.
  virtual void SessionLoggedIn(uint64_t id) = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  enum class Greeting { kHello, kRefused, kTryOther };

  // The socket's loop runs all of the session's handlers.
  Session(asio::ip::tcp::socket socket, Services& services, SessionOwner& owner, uint64_t id);
  ~Session();

  void Start(Greeting greeting);
  // Ends the connection at once (server shutdown).
  void Close();
  // Ends a connection that has not logged in, to make room for a newer one.
  void Evict();
  asio::any_io_executor executor() { return socket_.get_executor(); }
  // The peer's address without its port.
  const std::string& address() const { return address_; }

 private:
  // One deadline per request; a streamed body that moves on keeps putting it off.
  void Arm(uint32_t seconds);
  void WaitDeadline(uint64_t generation, uint32_t seconds);
  void ReadHeader();
  void OnHeader();
  void ReadBody(uint32_t length);
  void ReadUploadHead(uint32_t dataLength);
  void OnUploadHead(UploadPlan plan, uint32_t dataLength);
  void StreamUpload();
  // A handler's reply; a peer that sends nothing but bad requests is closed after it.
  void Answer(Response response);
  void Send(Response response);
  void SendContent();
  // Sends what the socket takes now; false when the connection ended.
  bool SendFilePieces();
  // Contents that are no local file: a piece read on a worker, then written.
  void ReadContentPiece();
  void OnContentPiece(long n);
  void AfterSend();
  // After a reply that closes: stop sending, read what the peer still sends for a moment, so
  // that the reply is not lost to a reset, then end.
  void Linger();
  void ReleaseChunk();
  void End(const char* why);
  // Runs blocking work on a worker thread. One request is in flight per session, so the
  // session's order holds; its time-out waits meanwhile, the peer being no longer the slow one.
  void Work(std::function<void()> job);
  // From a worker: the reply, answered on the network thread.
  void Reply(Response response);
  // Closes an upload's blob and releases its file on a worker.
  void FinishUpload(UploadPlan plan, bool broken);

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  Services& services_;
  SessionOwner& owner_;
  const uint64_t id_;
  // Touched by a worker only while the session waits for its work.
  SessionState state_;
  // Copies for the network thread, which may log or end the session while a worker runs.
  std::string peer_;
  std::string address_;
  uint64_t timerGeneration_ = 0;
  std::chrono::steady_clock::time_point progress_;
  bool closed_ = false;
  // Until it logs in, a connection has this long in all, whatever it sends.
  std::chrono::steady_clock::time_point loginBy_;
  uint32_t badRequests_ = 0;  // in a row
  size_t lingered_ = 0;
  bool heardFrom_ = false;  // a request has come in
  bool loginReported_ = false;  // the owner was told of the log-in (network thread)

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
  // Shared with the worker that reads the next piece, which may outlive the session's end.
  std::shared_ptr<BlobFile> readContent_;
  std::shared_ptr<std::vector<uint8_t>> readPiece_;
  // Streamed upload and download data; held only while a transfer runs.
  std::vector<uint8_t> chunk_;
};

}  // namespace kx::server
