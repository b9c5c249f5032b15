/*
 * Builds disk-protocol requests byte by byte and exchanges them over a blocking TCP socket.
 * RawClient owns the descriptor and moves exact byte counts; DiskClient adds the greeting, the
 * log-in and a call that pairs one request with one reply. Open must come before Call, since the
 * server's greeting would otherwise be read as the first answer. Replies carry no request number
 * that is checked here, so after a bare Send the caller must Read before the next Call.
 */
#include "tests/native/server/support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kx::servertest {
namespace {
// Only a safety net: a healthy server answers in milliseconds.
constexpr int kSafetyMs = 20000;
}  // namespace

Bytes Request(uint32_t command, const Bytes& body, uint32_t extra) {
  Bytes b;
  // The length leaves out its own 4 bytes, hence 150 for a 154-byte header: a 46-byte body gives
  // 196. A non-zero extra announces bytes that are not in the returned packet; the caller sends
  // them later or leaves the request unfinished on purpose.
  PutBE32(b, static_cast<uint32_t>(150 + body.size() + extra));
  b.push_back(1);
  b.push_back(5);
  PutBE32(b, command);
  PutField(b, "KxDisk", 30);
  PutField(b, "KxDisk_Client", 30);
  PutField(b, "127.0.0.1", 20);
  b.push_back(2);
  b.push_back(4);
  b.push_back(1);
  // The fields so far take 4+1+1+4+30+30+20+3 = 93 bytes; 61 zeros complete the 154-byte header.
  b.insert(b.end(), 61, 0);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes Reply::All() const {
  Bytes all = header;
  all.insert(all.end(), body.begin(), body.end());
  return all;
}

RawClient::~RawClient() { Close(); }

bool RawClient::Connect(const std::string& host, uint16_t port, const std::string& source) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (!source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The local port stays 0, so the kernel picks a free one on the given source address.
    if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      Close();
      return false;
    }
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1 ||
      connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    Close();
    return false;
  }
  int one = 1;
  // Small packets leave at once instead of waiting for earlier data to be acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return true;
}

bool RawClient::Send(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end the
    // whole test program. send may also take only part of the data, hence the loop.
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool RawClient::ReadExact(size_t n, Bytes* out) {
  out->resize(n);
  size_t got = 0;
  while (got < n) {
    pollfd p{fd_, POLLIN, 0};
    // The time limit applies to each wait for more data, not to the whole read.
    if (poll(&p, 1, kSafetyMs) <= 0) return false;
    ssize_t r = recv(fd_, out->data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool RawClient::Read(Reply* reply) {
  if (fd_ < 0 || !ReadExact(82, &reply->header)) return false;
  reply->length = GetBE32(reply->header, 0);
  reply->command = GetBE32(reply->header, 6);
  reply->result = GetBE32(reply->header, 10);
  // The reply length also omits its own 4 bytes, so 82 header bytes count as 78: a length of 81
  // means a 3-byte body. Smaller values than 78 are taken as no body, which keeps the subtraction
  // from wrapping.
  const size_t body = reply->length >= 78 ? reply->length - 78 : 0;
  return ReadExact(body, &reply->body);
}

bool RawClient::WaitClosed() {
  uint8_t scratch[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kSafetyMs) <= 0) return false;
    ssize_t r = recv(fd_, scratch, sizeof(scratch), 0);
    if (r < 0 && errno == EINTR) continue;
    // A reset connection counts as closed just like an orderly end; only silence until the time
    // limit gives false.
    if (r <= 0) return true;
  }
}

void RawClient::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a second Close harmless, such as the destructor's after an explicit one; the number may
  // belong to another descriptor by then.
  fd_ = -1;
}

bool DiskClient::Open(const std::string& host, uint16_t port, const std::string& source) {
  Reply greeting;
  return Connect(host, port, source) && Read(&greeting) && greeting.command == kHello && greeting.result == 0;
}

Reply DiskClient::Call(uint32_t command, const Bytes& body) {
  Reply r;
  r.result = 0xFFFFFFFFu;  // no answer at all
  // Read fills in the result before it fetches the body, so a connection lost in between could
  // leave a 0 there; the failure value is therefore set again.
  if (!Send(Request(command, body)) || !Read(&r)) r.result = 0xFFFFFFFFu;
  return r;
}

uint32_t DiskClient::Login(uint32_t uin, const Bytes& signature, const Bytes& cipher, Reply* reply) {
  Reply r = Call(kLogin, LoginBody(uin, signature, cipher));
  if (reply) *reply = r;
  return r.result;
}

Bytes LoginBody(uint32_t uin, const Bytes& signature, const Bytes& cipher) {
  Bytes b;
  PutBE32(b, uin);
  // The signature field is fixed at 24 bytes: a shorter one is filled with zeros, a longer one is
  // cut.
  for (size_t i = 0; i < 24; ++i) b.push_back(i < signature.size() ? signature[i] : 0);
  b.insert(b.end(), 12, 0);  // two zero words and the edition flag
  PutBE16(b, static_cast<uint16_t>(cipher.size()));
  b.insert(b.end(), cipher.begin(), cipher.end());
  PutField(b, "tester", 32);
  return b;
}

Bytes ListBody(uint32_t uin, int32_t folder) {
  Bytes b;
  PutBE32(b, uin);
  // Folder -1 travels as 0xFFFFFFFF.
  PutBE32(b, static_cast<uint32_t>(folder));
  PutBE32(b, folder == 18 ? 128 : 0);
  return b;
}

Bytes CreateBody(uint32_t parent, uint32_t kind, uint32_t size, const std::string& name,
                 const std::string& description) {
  Bytes b;
  PutBE32(b, parent);
  PutBE32(b, kind);
  PutBE32(b, size);
  PutBE32(b, size);
  PutShort(b, name);
  PutShort(b, description);
  PutShort(b, "");
  return b;
}

Bytes FolderField(uint32_t folder) {
  Bytes b;
  PutField(b, std::to_string(folder), 30);
  return b;
}

Bytes KeyField(const std::string& key) {
  Bytes b;
  PutField(b, key, 30);
  return b;
}

Bytes UploadRequest(const std::string& key, uint32_t offset, const Bytes& data) {
  Bytes body = KeyField(key);
  PutBE32(body, offset);
  PutBE32(body, static_cast<uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  return Request(kUploadData, body);
}

std::string KeyOf(const Reply& create) {
  if (create.body.size() < 30) return std::string();
  std::string key(create.body.begin(), create.body.begin() + 30);
  // Without a zero byte find gives npos, and substr then keeps the full 30 bytes.
  return key.substr(0, key.find('\0'));
}

}  // namespace kx::servertest
