// A disk-protocol client that speaks bytes itself, written from the packet layouts, so that a
// mistake shared with the server's own encoder cannot hide.
#pragma once

#include <cstdint>
#include <string>

#include "tests/native/server/support/bytes.h"

namespace kx::servertest {

constexpr uint32_t kHello = 0, kKeepAlive = 1, kRefused = 3, kTryOther = 4, kLogin = 1025, kDiskPassword = 1026,
                   kServerList = 1033, kListDisk = 7180, kCreateItem = 7181, kDeleteItem = 7182, kRenameItem = 7183,
                   kMoveItem = 7184, kSetRemark = 7186, kUploadData = 7190, kDownloadData = 7191, kUploadQuery = 7192,
                   kUploadFinish = 7194, kServiceInfo = 7195, kOpenService = 7196, kDownloadServer = 7197;

// Result codes the server answers refusals with.
constexpr uint32_t kBadRequest = 1001, kUnknownCommand = 1002, kNotLoggedIn = 1003, kBadSignature = 1004,
                   kOtherUser = 1005, kNotFound = 1006, kWrongPassword = 1007, kPasswordFirst = 1008,
                   kNotOffered = 1010, kIncomplete = 1011, kRefusedItem = 1012, kOutOfRange = 1015, kServerError = 1014,
                   kNoDownloadRight = 1052;

// 154-byte header (length field = 150 + body + extra) followed by the body.
Bytes Request(uint32_t command, const Bytes& body, uint32_t extra = 0);

struct Reply {
  Bytes header;  // 82 bytes as received
  Bytes body;
  uint32_t length = 0;
  uint32_t command = 0;
  uint32_t result = 0;
  Bytes All() const;
};

// The file key of a create reply: its first 30 bytes up to the first zero.
std::string KeyOf(const Reply& create);

class RawClient {
 public:
  RawClient() = default;
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // From `source` (a 127.x.y.z of the test's own) when one is given.
  bool Connect(const std::string& host, uint16_t port, const std::string& source = "");
  bool Send(const Bytes& bytes);
  // One reply: the header, then the body its length field announces.
  bool Read(Reply* reply);
  bool ReadExact(size_t n, Bytes* out);
  // True once the server has closed the connection; bytes that arrive first are dropped.
  bool WaitClosed();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Connect, greeting, log-in and requests on one connection.
class DiskClient : public RawClient {
 public:
  // Connects and reads the greeting, which must be CMD_HELLO with result 0.
  bool Open(const std::string& host, uint16_t port, const std::string& source = "");
  Reply Call(uint32_t command, const Bytes& body);
  // Result of the log-in; *reply gets the whole reply.
  uint32_t Login(uint32_t uin, const Bytes& signature, const Bytes& cipher = {}, Reply* reply = nullptr);
};

// Request bodies as the client builds them.
Bytes LoginBody(uint32_t uin, const Bytes& signature, const Bytes& cipher);
Bytes ListBody(uint32_t uin, int32_t folder);
Bytes CreateBody(uint32_t parent, uint32_t kind, uint32_t size, const std::string& name,
                 const std::string& description = "");
// The 30-byte id field of a folder: its whole decimal text.
Bytes FolderField(uint32_t folder);
Bytes KeyField(const std::string& key);
Bytes UploadRequest(const std::string& key, uint32_t offset, const Bytes& data);

}  // namespace kx::servertest
