// The requests of CPIMProtocolCenter: each clears the request context, builds header and
// body with a network-order ByteStream and hands the packet to the transport.
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "platform/trace.h"
#include "protocol/bytestream.h"
#include "protocol/command_ids.h"
#include "protocol/diskpassword.h"
#include "protocol/headers.h"
#include "protocol/idfields.h"
#include "protocol/itemflags.h"
#include "protocol/protocolcenter.h"
#include "protocol/replytable.h"
#include "protocol/signature.h"

namespace kx {
namespace {

// Width of the nickname in the log-in body and the most that is taken from the stored text; the
// read buffer has one byte more for the terminator.
constexpr size_t kNicknameField = 32;

// Looks at the text after the last dot and folds ASCII lower case: "a.Url" and "b.old.url" match,
// while "a.url2" fails on length and "url" fails for want of a dot.
bool IsLinkName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  const char want[] = "URL";
  for (size_t i = 0; i < 3; ++i) {
    char c = ext[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != want[i]) return false;
  }
  return true;
}

// Gives an empty string when there is no current user record or the read fails, so a missing
// nickname does not by itself stop Login.
std::string Nickname(IKxCore* core) {
  ComPtr<IKxData> user;
  if (!GetCurrentUserData(core, user.Put())) return std::string();
  char text[kNicknameField + 1] = {};
  if (FAILED(user->GetText(kKeyStrNickname, text, sizeof text))) return std::string();
  return std::string(text, strnlen(text, kNicknameField));
}

}  // namespace

void CPIMProtocolCenter::ClearRequestContext() {
  replyCommand_ = 0;
  awaitedCommand_ = 0;
  replyBuffer_.clear();
  replyBuffer_.shrink_to_fit();
  collecting_ = false;
  streamingDownload_ = false;
  request_ = RequestContext();
  StopUploadStream();
  idleSuspended_ = false;
  redirectHost_.clear();
  redirectPort_ = 0;
}

// Without an established session it returns false before clearing, so a refused call leaves the
// earlier request's state intact. Callers set their own fields after it, since the clearing would
// erase them.
bool CPIMProtocolCenter::BeginRequest() {
  if (!established_) return false;
  ClearRequestContext();
  return true;
}

bool CPIMProtocolCenter::SendPacket(uint32_t command, const BodyWriter& write, uint32_t extra) {
  try {
    ByteStream body(true);
    if (write) write(body);
    ByteStream packet(true);
    const uint64_t lengthField = uint64_t{RequestLengthField(0)} + body.Length() + extra;
    if (lengthField > 0xFFFFFFFFu) return false;
    WriteRequestHeader(packet, static_cast<uint32_t>(lengthField), command, clientAddress_);
    if (body.Length() > 0) packet.WriteBytes(body.Data(), body.Length());
    const bool sent = transport_.Send(packet.Length(), packet.Data());
    if (sent) {
      request_.command = command;
      if (AwaitsReply(command)) awaitedCommand_ = command;
    }
    // Log-in and password bodies carry the signature and ciphers: no copy is left behind.
    for (ByteStream* stream : {&body, &packet}) {
      size_t n = 0;
      std::unique_ptr<uint8_t[]> bytes = stream->TakeBuffer(&n);
      WipeBytes(bytes.get(), n);
    }
    return sent;
  } catch (const ByteStreamError&) {
    return false;  // a text too long for its field
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Goes out with a header and no body. Like other requests it clears the context first, so it stops
// an upload stream that is still running.
bool CPIMProtocolCenter::KeepAlive() { return BeginRequest() && SendPacket(CMD_KEEPALIVE, nullptr); }

// Clears the context directly instead of through BeginRequest: OnGreeting calls this during
// discovery with established_ false, and BeginRequest would refuse it.
bool CPIMProtocolCenter::GetServerList() {
  ClearRequestContext();
  return SendPacket(CMD_GET_SERVER_LIST, nullptr);
}

// The cipher has a 16-bit length in front, so the nickname field after it can be found. Without a
// password store the length is 0 and no cipher bytes follow.
bool CPIMProtocolCenter::Login() {
  if (!BeginRequest()) return false;
  uint8_t signature[kSignatureSize];
  uint8_t cipher[kPasswordCipherCapacity];
  ReadLoginSignature(core_, signature);
  const size_t cipherLength = passwords_ ? passwords_->GetCurrentCipher(cipher) : 0;
  // SendPacket runs the writer before it returns, so capturing the stack buffers by reference
  // works and they can be wiped right after.
  const bool sent = SendPacket(CMD_LOGIN, [&](ByteStream& b) {
    b.WriteInt32(GetCurrentUin(core_));
    b.WriteBytes(signature, sizeof signature);
    b.WriteInt32(0);
    b.WriteInt32(0);
    b.WriteInt32(altEdition_ ? 1 : 0);
    b.WriteInt16(static_cast<uint16_t>(cipherLength));
    b.WriteBytes(cipher, cipherLength);
    b.WriteFixedText(Nickname(core_), kNicknameField);
  });
  WipeBytes(signature, sizeof signature);
  WipeBytes(cipher, sizeof cipher);
  return sent;
}

// Makes no session check and keeps the request context, unlike the requests that start with
// BeginRequest. OnMessage uses it for the service query and the opening of the service.
bool CPIMProtocolCenter::SendServiceStep(uint32_t command, uint32_t value) {
  return SendPacket(command, [value](ByteStream& b) { b.WriteInt32(value); });
}

bool CPIMProtocolCenter::ListDisk(int32_t folder, uint32_t user) {
  if (!BeginRequest()) return false;
  const uint32_t who = user != 0 ? user : GetCurrentUin(core_);
  request_.listingFolder = folder;
  return SendPacket(CMD_LIST_DISK, [&](ByteStream& b) {
    b.WriteInt32(who);
    b.WriteInt32(static_cast<uint32_t>(folder));
    b.WriteInt32(folder == kFavoritesFolder ? kListFlagFavorites : 0);
  });
}

bool CPIMProtocolCenter::CreateFolder(uint32_t parent, const std::string& name) {
  if (!BeginRequest()) return false;
  request_.isFile = false;
  return SendPacket(CMD_CREATE_ITEM, [&](ByteStream& b) {
    b.WriteInt32(parent);
    b.WriteInt32(kCreateKindFolder);
    b.WriteInt32(0);
    b.WriteInt32(0);
    b.WriteShortString(name);
    b.WriteShortString("");
    b.WriteShortString("");
  });
}

bool CPIMProtocolCenter::CreateFile(uint32_t parent, uint32_t size, uint32_t auxSize, const std::string& name,
                                    const std::string& description, const std::string& text3) {
  if (!BeginRequest()) return false;
  request_.isFile = true;
  return SendPacket(CMD_CREATE_ITEM, [&](ByteStream& b) {
    b.WriteInt32(parent);
    b.WriteInt32(IsLinkName(name) && !description.empty() ? kCreateKindLink : 0);
    b.WriteInt32(size);
    b.WriteInt32(auxSize);
    b.WriteShortString(name);
    b.WriteShortString(description);
    b.WriteShortString(text3);
  });
}

bool CPIMProtocolCenter::DeleteItem(const ItemId& idField, uint32_t kindAndFlags) {
  if (!BeginRequest()) return false;
  const uint32_t kind = kindAndFlags & 0xFF;
  uint32_t flags = kindAndFlags >> 8;
  if (kind == 1) flags |= kItemFlagFolder;
  if (kind == 2) flags |= kItemFlagFriendFolder;
  request_.item = idField;
  return SendPacket(CMD_DELETE_ITEM, [&](ByteStream& b) {
    WriteItemId(b, idField);
    b.WriteInt32(flags);
  });
}

// Common front of rename, move and remark: item, flags, then the fields of the command. The caller
// must have run BeginRequest. `tail` is called without a test, so unlike the writer of SendPacket
// it may not be empty.
bool CPIMProtocolCenter::SendItemEdit(uint32_t command, const ItemId& item, bool isFile, uint32_t flags,
                                      const BodyWriter& tail) {
  return SendPacket(command, [&](ByteStream& b) {
    // A folder goes by its whole decimal text, as the service reads it.
    if (isFile) {
      WriteItemId(b, item);
    } else {
      WriteFolderField(b, item.FolderNumber());
    }
    b.WriteInt32(flags);
    tail(b);
  });
}

bool CPIMProtocolCenter::RenameItem(const ItemId& item, bool isFile, const std::string& newName) {
  if (!BeginRequest()) return false;
  request_.isFile = isFile;
  const uint32_t flags = !isFile ? kItemFlagFolder : (item.bytes[0] == 'F' ? kItemFlagTemporaryFile : kItemFlagFile);
  return SendItemEdit(CMD_RENAME_ITEM, item, isFile, flags, [&](ByteStream& b) { b.WriteShortString(newName); });
}

bool CPIMProtocolCenter::MoveItem(const ItemId& item, bool isFile, uint32_t fromFolder, uint32_t toFolder) {
  if (!BeginRequest()) return false;
  request_.isFile = isFile;
  return SendItemEdit(CMD_MOVE_ITEM, item, isFile, isFile ? kItemFlagFile : kItemFlagFolder, [&](ByteStream& b) {
    b.WriteInt32(fromFolder);
    b.WriteInt32(toFolder);
  });
}

bool CPIMProtocolCenter::SetRemark(const ItemId& item, bool isFile, const std::string& remark) {
  if (!BeginRequest()) return false;
  request_.isFile = isFile;
  return SendItemEdit(CMD_SET_REMARK, item, isFile, isFile ? kItemFlagFile : kItemFlagFolder,
                      [&](ByteStream& b) { b.WriteShortString(remark); });
}

bool CPIMProtocolCenter::UploadQuery(const ItemId& key) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_UPLOAD_QUERY, [&](ByteStream& b) {
    WriteItemId(b, key);
    b.WriteInt32(GetCurrentUin(core_));
  });
}

bool CPIMProtocolCenter::UploadFinish(const ItemId& key) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_UPLOAD_FINISH, [&](ByteStream& b) { WriteItemId(b, key); });
}

bool CPIMProtocolCenter::GetDownloadServer(const ItemId& key, uint32_t owner) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_GET_DOWNLOAD_SERVER, [&](ByteStream& b) {
    WriteItemId(b, key);
    b.WriteInt32(owner);
  });
}

// The owner comes before the item id here, the reverse of GetDownloadServer, so the two writers
// cannot be merged as they are.
bool CPIMProtocolCenter::DownloadRange(const ItemId& key, uint32_t owner, uint32_t offset, uint32_t length) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_DOWNLOAD_DATA, [&](ByteStream& b) {
    b.WriteInt32(owner);
    WriteItemId(b, key);
    b.WriteInt32(offset);
    b.WriteInt32(length);
  });
}

bool CPIMProtocolCenter::VerifyPassword() {
  if (!established_) {
    // The greeting of the new session leads the engine to log in, which carries the cipher.
    StartSession();
    return true;
  }
  ClearRequestContext();
  return SendPassword(kPasswordVerify);
}

// Whether a new cipher exists decides the operation: length 0 or no password store means removal.
// The probe serves for its length alone; SendPassword fetches the cipher again.
bool CPIMProtocolCenter::ChangePassword() {
  if (!BeginRequest()) return false;
  uint8_t probe[kPasswordCipherCapacity];
  const bool removal = passwords_ == nullptr || passwords_->GetNewCipher(probe) == 0;
  WipeBytes(probe, sizeof probe);
  Trace(removal ? "Cancel Pswd!" : "Modify Pswd!");
  return SendPassword(removal ? kPasswordRemove : kPasswordChange);
}

bool CPIMProtocolCenter::SendPassword(int operation) {
  uint8_t current[kPasswordCipherCapacity];
  uint8_t next[kPasswordCipherCapacity];
  const size_t n = passwords_ ? passwords_->GetCurrentCipher(current) : 0;
  const size_t m = passwords_ && operation == kPasswordChange ? passwords_->GetNewCipher(next) : 0;
  request_.passwordOperation = operation;
  const bool sent = SendPacket(CMD_DISK_PASSWORD, [&](ByteStream& b) {
    b.WriteInt32(GetCurrentUin(core_));
    b.WriteInt32(static_cast<uint32_t>(operation));
    b.WriteInt16(static_cast<uint16_t>(n));
    b.WriteBytes(current, n);
    b.WriteInt16(static_cast<uint16_t>(m));
    b.WriteBytes(next, m);
  });
  WipeBytes(current, sizeof current);
  WipeBytes(next, sizeof next);
  return sent;
}

}  // namespace kx
