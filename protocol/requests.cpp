// The requests of CPIMProtocolCenter: each clears the request context, builds header and
// body with a network-order ByteStream and hands the packet to the transport.
#include <cstring>
#include <new>

#include "protocol/bytestream.h"
#include "protocol/command_ids.h"
#include "protocol/diskpassword.h"
#include "protocol/headers.h"
#include "protocol/idfields.h"
#include "protocol/protocolcenter.h"
#include "protocol/signature.h"
#include "protocol/trace.h"

namespace kx {
namespace {

constexpr size_t kNicknameField = 32;
constexpr uint32_t kFolderFlag = 1;
constexpr uint32_t kFileFlag = 0;
constexpr uint32_t kTemporaryFileFlag = 0x80;
constexpr uint32_t kFriendFolderFlag = 0x40;
constexpr uint32_t kLinkFileKind = 0x80;
constexpr uint32_t kFolderKind = 1;
constexpr uint32_t kFavoritesListFlag = 128;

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
  replyBuffer_.clear();
  replyBuffer_.shrink_to_fit();
  collecting_ = false;
  streamingDownload_ = false;
  createIsFile_ = false;
  lastItemId_ = ItemId();
  moveIsFile_ = false;
  renameIsFile_ = false;
  StopUploadStream();
  idleSuspended_ = false;
  redirectHost_.clear();
  redirectPort_ = 0;
}

bool CPIMProtocolCenter::SendPacket(uint32_t command, const ByteStream& body, uint32_t extra) {
  try {
    ByteStream packet(true);
    const uint64_t lengthField = uint64_t{RequestLengthField(0)} + body.Length() + extra;
    if (lengthField > 0xFFFFFFFFu) return false;
    WriteRequestHeader(packet, static_cast<uint32_t>(lengthField), command, clientAddress_);
    if (body.Length() > 0) packet.WriteBytes(body.Data(), body.Length());
    const bool sent = transport_.Send(packet.Length(), packet.Data());
    // Password requests carry ciphers: leave nothing of them in freed memory.
    if (command == CMD_DISK_PASSWORD || command == CMD_LOGIN)
      WipeBytes(const_cast<uint8_t*>(packet.Data()), packet.Length());
    return sent;
  } catch (const ByteStreamError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CPIMProtocolCenter::SendHeaderOnly(uint32_t command) {
  ByteStream empty(true);
  return SendPacket(command, empty);
}

bool CPIMProtocolCenter::KeepAlive() {
  if (!established_) return false;
  ClearRequestContext();
  return SendHeaderOnly(CMD_KEEPALIVE);
}

bool CPIMProtocolCenter::GetServerList() {
  ClearRequestContext();
  return SendHeaderOnly(CMD_GET_SERVER_LIST);
}

bool CPIMProtocolCenter::Login() {
  if (!established_) return false;
  ClearRequestContext();
  uint8_t signature[kSignatureSize];
  uint8_t cipher[kPasswordCipherCapacity];
  ReadLoginSignature(core_, signature);
  const size_t cipherLength = passwords_ ? passwords_->GetCurrentCipher(cipher) : 0;
  bool sent = false;
  try {
    ByteStream body(true);
    body.WriteInt32(GetCurrentUin(core_));
    body.WriteBytes(signature, sizeof signature);
    body.WriteInt32(0);
    body.WriteInt32(0);
    body.WriteInt32(altEdition_ ? 1 : 0);
    body.WriteInt16(static_cast<uint16_t>(cipherLength));
    body.WriteBytes(cipher, cipherLength);
    body.WriteFixedText(Nickname(core_), kNicknameField);
    sent = SendPacket(CMD_LOGIN, body);
    WipeBytes(const_cast<uint8_t*>(body.Data()), body.Length());
  } catch (const ByteStreamError&) {
  } catch (const std::bad_alloc&) {
  }
  WipeBytes(signature, sizeof signature);
  WipeBytes(cipher, sizeof cipher);
  return sent;
}

bool CPIMProtocolCenter::SendServiceStep(uint32_t command, uint32_t value) {
  ByteStream body(true);
  try {
    body.WriteInt32(value);
  } catch (const ByteStreamError&) {
    return false;
  }
  return SendPacket(command, body);
}

bool CPIMProtocolCenter::ListDisk(int32_t folder, uint32_t user) {
  if (!established_) return false;
  ClearRequestContext();
  try {
    ByteStream body(true);
    body.WriteInt32(user != 0 ? user : GetCurrentUin(core_));
    body.WriteInt32(static_cast<uint32_t>(folder));
    body.WriteInt32(folder == kFavoritesFolder ? kFavoritesListFlag : 0);
    if (!SendPacket(CMD_LIST_DISK, body)) return false;
  } catch (const ByteStreamError&) {
    return false;
  }
  listingFolder_ = folder;
  return true;
}

bool CPIMProtocolCenter::CreateFolder(uint32_t parent, const std::string& name) {
  if (!established_) return false;
  ClearRequestContext();
  try {
    ByteStream body(true);
    body.WriteInt32(parent);
    body.WriteInt32(kFolderKind);
    body.WriteInt32(0);
    body.WriteInt32(0);
    body.WriteShortString(name);
    body.WriteShortString("");
    body.WriteShortString("");
    createIsFile_ = false;
    return SendPacket(CMD_CREATE_ITEM, body);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::CreateFile(uint32_t parent, uint32_t size, uint32_t auxSize, const std::string& name,
                                    const std::string& description, const std::string& text3) {
  if (!established_) return false;
  ClearRequestContext();
  try {
    ByteStream body(true);
    body.WriteInt32(parent);
    body.WriteInt32(IsLinkName(name) && !description.empty() ? kLinkFileKind : 0);
    body.WriteInt32(size);
    body.WriteInt32(auxSize);
    body.WriteShortString(name);
    body.WriteShortString(description);
    body.WriteShortString(text3);
    createIsFile_ = true;
    return SendPacket(CMD_CREATE_ITEM, body);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::DeleteItem(const ItemId& idField, uint32_t kindAndFlags) {
  if (!established_) return false;
  ClearRequestContext();
  const uint32_t kind = kindAndFlags & 0xFF;
  uint32_t flags = kindAndFlags >> 8;
  if (kind == 1) flags |= kFolderFlag;
  if (kind == 2) flags |= kFriendFolderFlag;
  try {
    ByteStream body(true);
    WriteItemId(body, idField);
    body.WriteInt32(flags);
    lastItemId_ = idField;
    return SendPacket(CMD_DELETE_ITEM, body);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::SendItemEdit(uint32_t command, const ItemId& item, bool isFile, uint32_t flags,
                                      const ByteStream& tail) {
  try {
    ByteStream body(true);
    // A folder goes by its whole decimal text, as the service reads it.
    if (isFile) {
      WriteItemId(body, item);
    } else {
      WriteFolderField(body, item.FolderNumber());
    }
    body.WriteInt32(flags);
    if (tail.Length() > 0) body.WriteBytes(tail.Data(), tail.Length());
    return SendPacket(command, body);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::RenameItem(const ItemId& item, bool isFile, const std::string& newName) {
  if (!established_) return false;
  ClearRequestContext();
  renameIsFile_ = isFile;
  const uint32_t flags = !isFile ? kFolderFlag : (item.bytes[0] == 'F' ? kTemporaryFileFlag : kFileFlag);
  try {
    ByteStream tail(true);
    tail.WriteShortString(newName);
    return SendItemEdit(CMD_RENAME_ITEM, item, isFile, flags, tail);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::MoveItem(const ItemId& item, bool isFile, uint32_t fromFolder, uint32_t toFolder) {
  if (!established_) return false;
  ClearRequestContext();
  moveIsFile_ = isFile;
  try {
    ByteStream tail(true);
    tail.WriteInt32(fromFolder);
    tail.WriteInt32(toFolder);
    return SendItemEdit(CMD_MOVE_ITEM, item, isFile, isFile ? kFileFlag : kFolderFlag, tail);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::SetRemark(const ItemId& item, bool isFile, const std::string& remark) {
  if (!established_) return false;
  ClearRequestContext();
  renameIsFile_ = isFile;
  try {
    ByteStream tail(true);
    tail.WriteShortString(remark);
    return SendItemEdit(CMD_SET_REMARK, item, isFile, isFile ? kFileFlag : kFolderFlag, tail);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::UploadQuery(const ItemId& key) {
  if (!established_) return false;
  ClearRequestContext();
  try {
    ByteStream body(true);
    WriteItemId(body, key);
    body.WriteInt32(GetCurrentUin(core_));
    return SendPacket(CMD_UPLOAD_QUERY, body);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::UploadFinish(const ItemId& key) {
  if (!established_) return false;
  ClearRequestContext();
  try {
    ByteStream body(true);
    WriteItemId(body, key);
    lastItemId_ = key;
    return SendPacket(CMD_UPLOAD_FINISH, body);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::GetDownloadServer(const ItemId& key, uint32_t owner) {
  if (!established_) return false;
  ClearRequestContext();
  try {
    ByteStream body(true);
    WriteItemId(body, key);
    body.WriteInt32(owner);
    return SendPacket(CMD_GET_DOWNLOAD_SERVER, body);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::DownloadRange(const ItemId& key, uint32_t owner, uint32_t offset, uint32_t length) {
  if (!established_) return false;
  ClearRequestContext();
  try {
    ByteStream body(true);
    body.WriteInt32(owner);
    WriteItemId(body, key);
    body.WriteInt32(offset);
    body.WriteInt32(length);
    return SendPacket(CMD_DOWNLOAD_DATA, body);
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CPIMProtocolCenter::VerifyPassword() {
  if (!established_) return StartSession(), true;
  ClearRequestContext();
  return SendPassword(kPasswordVerify);
}

bool CPIMProtocolCenter::ChangePassword() {
  if (!established_) return false;
  ClearRequestContext();
  uint8_t probe[kPasswordCipherCapacity];
  const bool removal = passwords_ == nullptr || passwords_->GetNewCipher(probe) == 0;
  WipeBytes(probe, sizeof probe);
  ProtocolTrace(removal ? "Cancel Pswd!" : "Modify Pswd!");
  return SendPassword(removal ? kPasswordRemove : kPasswordChange);
}

bool CPIMProtocolCenter::SendPassword(int operation) {
  uint8_t current[kPasswordCipherCapacity];
  uint8_t next[kPasswordCipherCapacity];
  const size_t n = passwords_ ? passwords_->GetCurrentCipher(current) : 0;
  const size_t m = passwords_ && operation == kPasswordChange ? passwords_->GetNewCipher(next) : 0;
  bool sent = false;
  try {
    ByteStream body(true);
    body.WriteInt32(GetCurrentUin(core_));
    body.WriteInt32(static_cast<uint32_t>(operation));
    body.WriteInt16(static_cast<uint16_t>(n));
    body.WriteBytes(current, n);
    body.WriteInt16(static_cast<uint16_t>(m));
    body.WriteBytes(next, m);
    passwordOperation_ = operation;
    sent = SendPacket(CMD_DISK_PASSWORD, body);
    WipeBytes(const_cast<uint8_t*>(body.Data()), body.Length());
  } catch (const ByteStreamError&) {
  } catch (const std::bad_alloc&) {
  }
  WipeBytes(current, sizeof current);
  WipeBytes(next, sizeof next);
  return sent;
}

}  // namespace kx
