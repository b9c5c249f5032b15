#include "server/net/session.h"

#include <sys/sendfile.h>

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/thread_pool.hpp>
#include <asio/write.hpp>
#include <cerrno>

#include "protocol/command_ids.h"
#include "protocol/results.h"
#include "server/commands/dispatch.h"
#include "server/commands/peer_log.h"
#include "server/config.h"
#include "server/log.h"
#include "server/net/endpoint.h"

namespace kx::server {
namespace {

constexpr size_t kChunkSize = 256 * 1024;
constexpr uint32_t kUploadFixedLength = kRequestHeaderSize - 4 + kUploadHeadSize;  // 188
// A refused upload of up to this much is read and dropped to keep the session; a larger one,
// or one before log-in, closes it.
constexpr uint32_t kDrainLimit = 64 * 1024;
// Bad requests in a row before the connection is closed: before log-in, any that is malformed,
// unknown or not allowed yet; after it, unknown commands.
constexpr uint32_t kMaxBadRequests = 16;
constexpr size_t kLingerBytes = 1024 * 1024;
constexpr uint32_t kLingerSeconds = 2;
// Sent in one turn of the loop at most, so that one fast download does not starve the others.
constexpr size_t kSendTurn = 4 * 1024 * 1024;
// Read at once from a content that is no local file (one ranged request of an object store).
constexpr size_t kReadPiece = 1024 * 1024;

bool IsBadRequest(bool loggedIn, uint32_t result) {
  if (loggedIn) return result == kResultUnknownCommand;
  return result == kResultBadRequest || result == kResultUnknownCommand || result == kResultNotLoggedIn ||
         result == kResultBadSignature;
}

}  // namespace

Session::Session(asio::ip::tcp::socket socket, Services& services, SessionOwner& owner, uint64_t id)
    : socket_(std::move(socket)), timer_(socket_.get_executor()), services_(services), owner_(owner), id_(id) {
  asio::error_code ec;
  // The addresses are read once, here, because a socket that has been closed can no longer report
  // them. A peer that is already gone is shown as "?".
  auto remote = socket_.remote_endpoint(ec);
  peer_ = state_.peer = ec ? "?" : EndpointText(remote);
  address_ = state_.address = ec ? "?" : remote.address().to_string();
  // Fixed once for the connection; Arm cuts each deadline before log-in down to it.
  loginBy_ = std::chrono::steady_clock::now() + std::chrono::seconds(services_.config.loginTimeout);
  auto local = socket_.local_endpoint(ec);
  state_.localAddress = ec ? "" : local.address().to_string();
  // Small replies leave at once instead of waiting to be gathered with later data. A failure to
  // set this is ignored.
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

Session::~Session() {
  // The signature keys the password cipher; it does not outlive the session in memory.
  state_.signature.fill(0);
}

// A shared_ptr must own the session before this call, since Send uses shared_from_this(). The
// greeting goes out like any reply: after kHello, AfterSend reads the first header, and after the
// other two it ends the connection.
void Session::Start(Greeting greeting) {
  uint32_t command = CMD_HELLO;
  if (greeting == Greeting::kRefused) command = CMD_REFUSED;
  if (greeting == Greeting::kTryOther) command = CMD_TRY_OTHER;
  Response r = MakeResponse(command, kResultOk);
  r.close = greeting != Greeting::kHello;
  KXD_DEBUG("%s: connected", peer_.c_str());
  Send(std::move(r));
}

void Session::Close() { End("server stopping"); }

// loginReported_ belongs to the network thread; state_ may be a worker's at this moment.
void Session::Evict() {
  if (!loginReported_) End("not logged in, closed to make room for a newer connection");
}

// A deadline for the operation now pending; a peer that is too slow or silent is cut off.
void Session::Arm(uint32_t seconds) {
  // Cancelling a timer cannot call back a handler that is already queued. The new generation lets
  // such a handler see that its deadline was replaced.
  const uint64_t generation = ++timerGeneration_;
  progress_ = std::chrono::steady_clock::now();
  auto deadline = progress_ + std::chrono::seconds(seconds);
  // Keep-alives and slow requests earn a connection that has not logged in no extra time.
  if (!state_.loggedIn && loginBy_ < deadline) deadline = loginBy_;
  // With 60 seconds asked for and 10 left until loginBy_, a connection not logged in gets 10.
  // Setting the expiry also cancels the wait still pending.
  timer_.expires_at(deadline);
  WaitDeadline(generation, seconds);
}

// Transfers do not touch the timer; they only move progress_, and the comparison is made when the
// timer fires. With a limit of 30 seconds and progress at second 20, the timer fires at 30 and is
// set again for 50.
void Session::WaitDeadline(uint64_t generation, uint32_t seconds) {
  timer_.async_wait([self = shared_from_this(), generation, seconds](const asio::error_code& ec) {
    if (ec || generation != self->timerGeneration_) return;
    const auto next = self->progress_ + std::chrono::seconds(seconds);
    // Before log-in progress earns nothing, so the first expiry ends the session.
    if (self->state_.loggedIn && next > std::chrono::steady_clock::now()) {
      self->timer_.expires_at(next);
      return self->WaitDeadline(generation, seconds);
    }
    self->End("timed out");
  });
}

void Session::ReadHeader() {
  // The read completes only with a whole header, so the idle time-out covers both the silence
  // between requests and a header that trickles in.
  Arm(services_.config.idleTimeout);
  asio::async_read(socket_, asio::buffer(header_, sizeof(header_)),
                   [self = shared_from_this()](const asio::error_code& ec, size_t) {
                     if (ec) return self->End(ec == asio::error::eof ? "closed by the peer" : "read failed");
                     self->OnHeader();
                   });
}

void Session::OnHeader() {
  heardFrom_ = true;
  ParseRequestHeader(header_, sizeof(header_), &request_.header);
  const uint32_t lengthField = request_.header.length;
  // The subtractions below are unsigned: a field of 149 would turn into a body of 4294967295
  // bytes.
  if (lengthField < kRequestHeaderSize - 4) {
    // Nothing after such a header can be framed.
    return End("length field below 150");
  }
  // A field of 1188 leaves 1000 bytes of data. Streamed data is not held to maxRequestBody, as it
  // never sits in memory whole. An upload too short for its fixed part takes the ordinary path to
  // Dispatch.
  if (request_.header.command == CMD_UPLOAD_DATA && lengthField >= kUploadFixedLength) {
    return ReadUploadHead(lengthField - kUploadFixedLength);
  }
  const uint32_t bodyLength = lengthField - (kRequestHeaderSize - 4);
  if (bodyLength > services_.config.maxRequestBody) {
    KXD_INFO("%s: request of %u bytes refused", peer_.c_str(), bodyLength);
    Response r = MakeResponse(request_.header.command, kResultBadRequest);
    // The body stays unread in the stream, so the next header could not be found after it.
    r.close = true;
    return Send(std::move(r));
  }
  ReadBody(bodyLength);
}

void Session::ReadBody(uint32_t length) {
  body_.resize(length);
  Arm(services_.config.requestTimeout);
  asio::async_read(socket_, asio::buffer(body_), [self = shared_from_this()](const asio::error_code& ec, size_t) {
    if (ec) return self->End("read failed");
    // request_ points into body_ without a copy. That holds while the command runs, because body_
    // is next resized by a later ReadBody, after the reply has gone out.
    self->request_.body = self->body_.data();
    self->request_.length = self->body_.size();
    // Until Reply is called the session reads nothing and has no timer running, so each command
    // has to answer for the connection to go on.
    self->Work([self]() {
      Dispatch(self->services_, self->state_, self->request_, [self](Response r) { self->Reply(std::move(r)); });
    });
  });
}

void Session::ReadUploadHead(uint32_t dataLength) {
  Arm(services_.config.requestTimeout);
  asio::async_read(socket_, asio::buffer(uploadHead_, sizeof(uploadHead_)),
                   [self = shared_from_this(), dataLength](const asio::error_code& ec, size_t) {
                     if (ec) return self->End("read failed");
                     self->Work([self, dataLength]() {
                       auto plan = std::make_shared<UploadPlan>();
                       // A streamed upload does not pass through Dispatch, so the gate is applied
                       // here, before BeginUpload may open anything.
                       plan->result = GateCommand(self->state_, CMD_UPLOAD_DATA, self->services_.now());
                       if (plan->result == kResultOk) {
                         *plan = BeginUpload(self->services_, self->state_, self->uploadHead_, dataLength);
                       }
                       asio::post(self->socket_.get_executor(),
                                  [self, plan, dataLength]() { self->OnUploadHead(std::move(*plan), dataLength); });
                     });
                   });
}

void Session::OnUploadHead(UploadPlan plan, uint32_t dataLength) {
  // The session ended while the worker was preparing the upload. End could not see this plan, so
  // what it holds is given back here.
  if (closed_) return FinishUpload(std::move(plan), true);
  // For a logged-in peer a refused upload of 40 KiB is drained and the session goes on, while one
  // of 100 KiB gets its reply and the connection closes. A bad signature closes it at any size.
  if (plan.result != kResultOk &&
      (!state_.loggedIn || dataLength > kDrainLimit || plan.result == kResultBadSignature)) {
    // Draining it would let the peer hold the connection as long as it likes.
    Response r = MakeResponse(CMD_UPLOAD_DATA, plan.result);
    r.close = true;
    // A refused plan may still hold a lease or an open file; with neither, this does nothing.
    FinishUpload(std::move(plan), false);
    return Answer(std::move(r));
  }
  // From here on End finds the plan in upload_ and releases its lease if the connection breaks.
  upload_ = std::move(plan);
  uploadLeft_ = dataLength;
  uploadWriteFailed_ = false;
  Arm(services_.config.requestTimeout);
  StreamUpload();
}

// Data goes to the blob as it arrives; a refused upload is read and dropped to keep the framing.
void Session::StreamUpload() {
  if (uploadLeft_ == 0) {
    ReleaseChunk();
    // Closing the blob may wait for the disk.
    auto plan = std::make_shared<UploadPlan>(std::move(upload_));
    upload_ = UploadPlan();
    return Work([self = shared_from_this(), plan, failed = uploadWriteFailed_]() {
      self->Reply(EndUpload(self->services_, *plan, failed));
    });
  }
  if (chunk_.size() < kChunkSize) chunk_.resize(kChunkSize);
  const size_t want = uploadLeft_ < kChunkSize ? uploadLeft_ : kChunkSize;
  socket_.async_read_some(asio::buffer(chunk_.data(), want),
                          [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                            if (ec) return self->End("upload broken off");
                            self->progress_ = std::chrono::steady_clock::now();
                            if (self->upload_.result == kResultOk && !self->uploadWriteFailed_) {
                              if (self->upload_.file.Write(self->chunk_.data(), n)) {
                                self->upload_.Wrote(self->chunk_.data(), n);
                              } else {
                                KXD_ERROR("%s: writing upload data failed", self->peer_.c_str());
                                self->uploadWriteFailed_ = true;
                              }
                            }
                            self->uploadLeft_ -= static_cast<uint32_t>(n);
                            self->StreamUpload();
                          });
}

void Session::Answer(Response response) {
  if (state_.loggedIn && !loginReported_) {
    loginReported_ = true;
    owner_.SessionLoggedIn(id_);
  }
  badRequests_ = IsBadRequest(state_.loggedIn, response.result) ? badRequests_ + 1 : 0;
  if (badRequests_ >= kMaxBadRequests) {
    PeerLog(services_, state_, "closed after %u bad requests in a row", badRequests_);
    response.close = true;
  }
  Send(std::move(response));
}

void Session::Send(Response response) {
  // A worker's answer may arrive after End; it is dropped here, together with any content file it
  // holds.
  if (closed_) return;
  // Kept in members because the asynchronous write and the content after it use them long after
  // this method has returned.
  reply_ = std::move(response);
  // The announced length leaves out its own 4 bytes but includes content that is sent separately:
  // a body of 10 and content of 1000 give kReplyHeaderSize + 1006.
  const uint64_t total = uint64_t{kReplyHeaderSize} - 4 + reply_.body.size() + reply_.contentLength;
  replyHead_.resize(kReplyHeaderSize);
  BuildReplyHeader(replyHead_.data(), static_cast<uint32_t>(total), reply_.command, reply_.result);
  replyHead_.insert(replyHead_.end(), reply_.body.begin(), reply_.body.end());
  contentLeft_ = reply_.contentLength;
  contentPos_ = reply_.contentOffset;
  Arm(services_.config.requestTimeout);
  asio::async_write(socket_, asio::buffer(replyHead_), [self = shared_from_this()](const asio::error_code& ec, size_t) {
    if (ec) return self->End("write failed");
    self->SendContent();
  });
}

// Download content goes from the blob to the socket in the kernel, never whole in memory.
void Session::SendContent() {
  if (contentLeft_ > 0 && (readContent_ || reply_.content.fd() < 0)) return ReadContentPiece();
  if (contentLeft_ > 0) {
    if (!SendFilePieces()) return;
    if (contentLeft_ > 0) {
      socket_.async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this()](const asio::error_code& ec) {
        if (ec) return self->End("write failed");
        self->SendContent();
      });
      return;
    }
  }
  reply_.content = BlobFile();
  readContent_.reset();
  readPiece_.reset();
  AfterSend();
}

void Session::ReadContentPiece() {
  if (!readContent_) {
    readContent_ = std::make_shared<BlobFile>(std::move(reply_.content));
    readPiece_ = std::make_shared<std::vector<uint8_t>>(kReadPiece);
  }
  const size_t want = contentLeft_ < kReadPiece ? static_cast<size_t>(contentLeft_) : kReadPiece;
  asio::post(services_.workers, [self = shared_from_this(), content = readContent_, piece = readPiece_,
                                 at = contentPos_, want]() {
    const long n = content->Read(piece->data(), want, at);
    asio::post(self->socket_.get_executor(), [self, n]() { self->OnContentPiece(n); });
  });
}

void Session::OnContentPiece(long n) {
  if (closed_) return;
  if (n <= 0) {
    // The reply announced bytes that cannot be read; the framing cannot be kept.
    KXD_ERROR("%s: content shorter than its record", peer_.c_str());
    return End("content read failed");
  }
  progress_ = std::chrono::steady_clock::now();
  asio::async_write(socket_, asio::buffer(readPiece_->data(), static_cast<size_t>(n)),
                    [self = shared_from_this(), piece = readPiece_](const asio::error_code& ec, size_t written) {
                      if (ec) return self->End("write failed");
                      self->contentPos_ += written;
                      self->contentLeft_ -= written;
                      self->progress_ = std::chrono::steady_clock::now();
                      self->SendContent();
                    });
}

bool Session::SendFilePieces() {
  asio::error_code ec;
  // sendfile bypasses asio, so the descriptor itself must not block; otherwise one full socket
  // would hold up every session on this loop.
  socket_.native_non_blocking(true, ec);
  if (ec) {
    End("write failed");
    return false;
  }
  size_t sent = 0;
  while (contentLeft_ > 0 && sent < kSendTurn) {
    // sendfile advances this copy and leaves the file's own position alone. contentPos_ moves by
    // the count returned, which may be less than asked.
    off_t offset = static_cast<off_t>(contentPos_);
    const size_t want = contentLeft_ < kSendTurn ? static_cast<size_t>(contentLeft_) : kSendTurn;
    const ssize_t n = sendfile(socket_.native_handle(), reply_.content.fd(), &offset, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n == 0) {
      // The reply announced bytes that are gone; the framing cannot be kept.
      KXD_ERROR("%s: content shorter than its record", peer_.c_str());
      End("content read failed");
      return false;
    }
    if (n < 0) {
      End("write failed");
      return false;
    }
    contentPos_ += static_cast<uint64_t>(n);
    contentLeft_ -= static_cast<uint64_t>(n);
    sent += static_cast<size_t>(n);
  }
  // Only bytes the socket has taken count as progress, so a peer that stops reading runs into the
  // deadline.
  if (sent > 0) progress_ = std::chrono::steady_clock::now();
  return true;
}

void Session::AfterSend() {
  // A write that completed just before the session was ended starts nothing more.
  if (closed_) return;
  // heardFrom_ is set by the first whole header. A closing greeting goes out before that and skips
  // the linger.
  if (reply_.close) return heardFrom_ ? Linger() : End("closed after the greeting");
  ReadHeader();
}

void Session::Linger() {
  if (lingered_ == 0) {
    // One deadline for all of it, however slowly the peer sends.
    asio::error_code ec;
    // Only the sending side is shut: the peer sees the end of the reply while its remaining data
    // can still be read.
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (chunk_.empty()) chunk_.resize(16 * 1024);
    // Makes the deadline of the finished send void, leaving the linger's own.
    ++timerGeneration_;
    timer_.expires_after(std::chrono::seconds(kLingerSeconds));
    timer_.async_wait([self = shared_from_this(), generation = timerGeneration_](const asio::error_code& e) {
      if (e || generation != self->timerGeneration_) return;
      self->End("closed after the reply");
    });
  }
  socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const asio::error_code& e, size_t n) {
    // The extra 1 makes lingered_ non-zero after the first read, so the set-up above runs once. It
    // also makes tiny reads count for more: 1000 reads of one byte add 2000.
    self->lingered_ += n + 1;
    if (e || self->lingered_ >= kLingerBytes) return self->End("closed after the reply");
    self->Linger();
  });
}

// clear() would keep the capacity; swapping with an empty vector gives the memory back.
void Session::ReleaseChunk() { std::vector<uint8_t>().swap(chunk_); }

void Session::End(const char* why) {
  if (closed_) return;
  closed_ = true;
  KXD_DEBUG("%s: session ended: %s", peer_.c_str(), why);
  if (upload_.leased) {
    // What arrived stays in the blob; the resume query reports it.
    FinishUpload(std::move(upload_), true);
    upload_ = UploadPlan();
  }
  reply_.content = BlobFile();
  readContent_.reset();
  readPiece_.reset();
  ReleaseChunk();
  asio::error_code ec;
  timer_.cancel();
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  owner_.SessionEnded(id_, address_);
}

void Session::Work(std::function<void()> job) {
  // Both steps are needed: cancel() stops a wait still pending, and the new generation disarms a
  // handler already queued.
  ++timerGeneration_;
  timer_.cancel();
  asio::post(services_.workers, std::move(job));
}

// Returns to the session's loop, so that Answer and Send use the socket and counters without a
// lock.
void Session::Reply(Response response) {
  auto reply = std::make_shared<Response>(std::move(response));
  asio::post(socket_.get_executor(), [self = shared_from_this(), reply]() { self->Answer(std::move(*reply)); });
}

void Session::FinishUpload(UploadPlan plan, bool broken) {
  if (!plan.leased && !plan.file.IsOpen()) return;
  auto held = std::make_shared<UploadPlan>(std::move(plan));
  // The job holds the services but not the session, so the session may be destroyed before the
  // blob is closed.
  asio::post(services_.workers, [&services = services_, held, broken]() { EndUpload(services, *held, broken); });
}

}  // namespace kx::server
