#include "host/win32/tcpservice.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/win32/asyncsocket.h"
#include "platform/comobject.h"

namespace kx {

namespace {

// ---------------------------------------------------------------------------

class DataChannel final : public ChannelBase {
 public:
  DataChannel(std::unique_ptr<AsyncSocket> socket, std::string early)
      : ChannelBase(std::move(early)), socket_(std::move(socket)) {
    // Early bytes count as a pending read, so the first sink gets them even if the peer sends
    // nothing more.
    readPending_ = HasEarly();
    socket_->SetHandler([this](long event, int error) { OnSocket(event, error); });
    // Bytes that came before anyone listened are read once someone does, from the loop.
    sinks_.SetOnAdvise([this] {
      if (!socket_) return;
      // A pending close goes first because OnPeerClose itself hands on the early bytes and what
      // the socket still holds.
      if (closePending_) {
        socket_->PostEvent(FD_CLOSE);
      } else if (readPending_) {
        socket_->PostEvent(FD_READ);
      }
    });
  }

 private:
  ~DataChannel() override = default;

  bool IsOpen() const override { return socket_ != nullptr; }
  void CloseSocket() override { socket_.reset(); }

  // Continues from *done and advances it. True with *done below length means the socket is full
  // and the rest must be sent later; false means a real error.
  bool SendSome(const uint8_t* bytes, uint32_t length, uint32_t* done) override {
    while (*done < length) {
      // send takes an int, so a length above its range would turn negative; 3 GiB goes out in
      // pieces of at most 1 GiB.
      int chunk = static_cast<int>(std::min<uint32_t>(length - *done, 1u << 30));
      int n = ::send(socket_->Get(), reinterpret_cast<const char*>(bytes) + *done, chunk, 0);
      if (n == SOCKET_ERROR) {
        // FD_WRITE follows once the socket can take more; it becomes OnSend.
        return WSAGetLastError() == WSAEWOULDBLOCK;
      }
      *done += static_cast<uint32_t>(n);
    }
    return true;
  }

  void OnSocket(long event, int error) {
    AddRef();  // a sink may release the last other reference while we run
    switch (event) {
      case FD_READ:
        // Winsock posts the next FD_READ after each read while bytes wait, which would keep
        // input and painting out for a whole download: the read waits behind them instead
        // (no read, no further FD_READ) once the stream has had its slice.
        if (socket_ && MessageWindow::ShouldYield()) {
          socket_->PostEventFair(FD_READ);
        } else {
          ReadOnce();
        }
        break;
      case FD_WRITE:
        ReportWritable(error != 0);
        break;
      case FD_CLOSE:
        OnPeerClose(error);
        break;
      default:
        break;
    }
    Release();
  }

  // One recv for each event is enough: recv re-arms the notification, and Winsock posts another
  // FD_READ if data is left.
  void ReadOnce() {
    if (!socket_ || PeerClosed()) return;
    if (sinks_.Empty()) {
      readPending_ = true;  // left in the socket; Winsock posts no more FD_READ until recv
      return;
    }
    readPending_ = false;
    // Early bytes precede anything still in the socket, so they go first. The sink that gets them
    // may close the channel, hence the check before recv.
    if (HasEarly()) {
      DeliverEarly();
      if (!socket_) return;
    }
    uint8_t* buffer = ReadBuffer();
    int n = ::recv(socket_->Get(), reinterpret_cast<char*>(buffer), static_cast<int>(kTcpReadChunk), 0);
    if (n > 0) {
      Deliver(buffer, static_cast<uint32_t>(n));
    } else if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
      OnPeerClose(WSAGetLastError());
    }
    // n == 0: the peer's close; FD_CLOSE reports it.
  }

  // What is still buffered goes to the sinks before the close does.
  void OnPeerClose(int error) {
    if (!socket_ || PeerClosed()) return;
    if (sinks_.Empty()) {
      closePending_ = true;  // reported, with what is left to read, once someone listens
      closeError_ = error;
      return;
    }
    // The replayed FD_CLOSE was posted without the first one's error, so the saved value replaces
    // it.
    if (closePending_) {
      closePending_ = false;
      error = closeError_;
    }
    if (HasEarly()) ReadOnce();  // hands on the proxy's early bytes first
    if (!socket_) return;
    uint8_t* buffer = ReadBuffer();
    // No further FD_READ can be counted on after the close, so this reads until recv returns 0 or
    // fails. A close that came with an error skips the loop.
    while (error == 0 && socket_ && !sinks_.Empty()) {
      int n = ::recv(socket_->Get(), reinterpret_cast<char*>(buffer), static_cast<int>(kTcpReadChunk), 0);
      if (n <= 0) {
        if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) error = WSAGetLastError();
        break;
      }
      Deliver(buffer, static_cast<uint32_t>(n));
    }
    if (!socket_) return;  // a sink closed the channel meanwhile
    ReportPeerClosed(error != 0);
  }

  std::unique_ptr<AsyncSocket> socket_;
  // Set when there is something to read but no sink; the advise callback then posts FD_READ.
  bool readPending_ = false;
  bool closePending_ = false;
  // Meaningful only while closePending_ is set.
  int closeError_ = 0;
};

// ---------------------------------------------------------------------------

class Connection final : public ConnectionBase {
 public:
  explicit Connection(const TcpSettings& settings) : ConnectionBase(settings, &SystemResolve) {}

  static HRESULT Make(const TcpSettings& settings, IKxConnection** out) {
    return NewComObject<Connection>(out, settings);
  }

 private:
  ~Connection() override = default;

  bool StartNetwork() override { return StartWinsock(); }
  void CloseSocket() override { socket_.reset(); }

  // False means this address failed at once; true means the result comes later as FD_CONNECT. The
  // socket stays local until then, so a failed attempt closes it on return.
  bool BeginConnect(const SocketAddress& a) override {
    auto socket = std::make_unique<AsyncSocket>();
    if (!socket->Open(a.family)) {
      TraceConnectError("socket", WSAGetLastError());
      return false;
    }
    int rc =
        ::connect(socket->Get(), reinterpret_cast<const sockaddr*>(a.bytes.data()), static_cast<int>(a.bytes.size()));
    // WSAEWOULDBLOCK is the normal answer here: the connect is under way.
    if (rc != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
      TraceConnectError("connect", WSAGetLastError());
      return false;
    }
    socket->SetHandler([this](long event, int error) { OnSocketEvent(event, error); });
    socket_ = std::move(socket);
    if (rc == 0) socket_->PostEvent(FD_CONNECT);  // reported from the loop all the same
    return true;
  }

  // Events count only in their own phase: FD_CONNECT while connecting, reads and closes while
  // tunnelling. Others are dropped.
  void OnSocketEvent(long event, int error) {
    if (event == FD_CONNECT && Connecting()) {
      ConnectFinished(error);
    } else if (Tunnelling() && (event == FD_READ || event == FD_CLOSE)) {
      TunnelReadable(event == FD_CLOSE || error != 0);
    }
  }

  // A partial send counts as failure: if 60 of 100 bytes are taken, the result is false and the
  // rest is not retried.
  bool SendNow(const std::string& bytes) override {
    int n = ::send(socket_->Get(), bytes.data(), static_cast<int>(bytes.size()), 0);
    return n == static_cast<int>(bytes.size());
  }

  ReadResult ReadSome(char* buffer, size_t capacity, size_t* length) override {
    int n = ::recv(socket_->Get(), buffer, static_cast<int>(capacity), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return ReadResult::kWouldBlock;
    // An orderly close (0) and a socket error both end the input; *length is set only with kData.
    if (n <= 0) return ReadResult::kEnd;
    *length = static_cast<size_t>(n);
    return ReadResult::kData;
  }

  // The socket changes owner here: once the channel has it, socket_ is null and this object's
  // CloseSocket no longer affects the connection. The channel's constructor installs its own
  // handler.
  ChannelBase* MakeChannel(std::string early) override {
    DataChannel* channel = nullptr;
    if (FAILED(NewComObject<DataChannel>(&channel, std::move(socket_), std::move(early)))) return nullptr;
    return channel;
  }

  std::unique_ptr<AsyncSocket> socket_;
};

}  // namespace

HRESULT CreateWinTcpService(const TcpSettings& settings, IKxTcpService** out) {
  return CreateTcpServiceWith(settings, &Connection::Make, out);
}

}  // namespace kx
