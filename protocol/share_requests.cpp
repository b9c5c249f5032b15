// The requests of sharing, online play, mail, download links and portraits.
#include "protocol/bytestream.h"
#include "protocol/command_ids.h"
#include "protocol/protocolcenter.h"

namespace kx {
namespace {

// The mode applies to the whole request and the user value to one entry. Both use 1 and 9, but
// they go into different fields.
constexpr uint32_t kShareModeSet = 1;
constexpr uint32_t kShareModeCancel = 9;
constexpr uint32_t kShareUserAdded = 1;
constexpr uint32_t kShareUserRemoved = 9;

}  // namespace

bool CPIMProtocolCenter::GetSharers() {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_GET_SHARERS, [&](ByteStream& b) { b.WriteInt32(GetCurrentUin(core_)); });
}

bool CPIMProtocolCenter::ListShared(uint32_t friendUin) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_LIST_SHARED, [&](ByteStream& b) { b.WriteInt32(friendUin); });
}

// The folder goes before the user number, and a zero field closes the body.
bool CPIMProtocolCenter::GetShareUsers(uint32_t folder) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_GET_SHARE_USERS, [&](ByteStream& b) {
    b.WriteInt32(folder);
    b.WriteInt32(GetCurrentUin(core_));
    b.WriteInt32(0);
  });
}

// Both lists go under one count, removed users first, each entry saying which it is. Removing 70
// and adding 80 and 90 sends count 3, then 70 with 9, 80 with 1 and 90 with 1. `cancel` changes
// the mode field alone; the entries are still sent.
bool CPIMProtocolCenter::SetShareUsers(const std::string& identify, uint32_t folder, bool cancel,
                                       const std::vector<uint32_t>& removed, const std::vector<uint32_t>& added) {
  const uint64_t count = uint64_t{removed.size()} + added.size();
  // The count is tested first, so a refused call does not clear the context of the previous
  // request.
  if (count > 0xFFFFFFFFu || !BeginRequest()) return false;
  return SendPacket(CMD_SET_SHARE_USERS, [&](ByteStream& b) {
    // The service reads the identify text of the added friends in the first field.
    b.WriteString(identify);
    b.WriteInt32(GetCurrentUin(core_));
    b.WriteInt32(folder);
    b.WriteInt32(cancel ? kShareModeCancel : kShareModeSet);
    b.WriteInt32(static_cast<uint32_t>(count));
    for (uint32_t uin : removed) {
      b.WriteInt32(uin);
      b.WriteInt32(kShareUserRemoved);
    }
    for (uint32_t uin : added) {
      b.WriteInt32(uin);
      b.WriteInt32(kShareUserAdded);
    }
  });
}

// Sends the file's whole description from the caller's entry, not just its key: sizes, times, name
// and remark. The current user and target folder come first, the owner of the source after them.
bool CPIMProtocolCenter::CopyFromShare(uint32_t targetFolder, uint32_t owner, const DiskFileEntry& file) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_COPY_FROM_SHARE, [&](ByteStream& b) {
    b.WriteInt32(GetCurrentUin(core_));
    b.WriteInt32(targetFolder);
    b.WriteInt32(0);
    b.WriteInt32(owner);
    WriteItemId(b, file.key);
    b.WriteInt32(file.size);
    b.WriteInt32(file.auxSize);
    b.WriteInt32(file.createTime);
    b.WriteInt32(file.modifyTime);
    b.WriteShortString(file.name);
    b.WriteShortString(file.remark);
  });
}

// An empty list is sent as a count of 0. Names go through WriteString, not the WriteShortString
// that CopyFromShare uses.
bool CPIMProtocolCenter::PlayOnline(uint32_t owner, const std::vector<PlayFile>& files) {
  if (files.size() > 0xFFFFFFFFu || !BeginRequest()) return false;
  return SendPacket(CMD_PLAY_ONLINE, [&](ByteStream& b) {
    b.WriteInt32(owner);
    b.WriteInt32(static_cast<uint32_t>(files.size()));
    for (const PlayFile& f : files) {
      WriteItemId(b, f.key);
      b.WriteInt32(f.size);
      b.WriteString(f.name);
    }
  });
}

// The three file lists run in parallel: entry i of each describes one file. They are checked
// before BeginRequest, so mismatched lists leave the request context untouched. The reply is a
// header alone and arrives as MailResult.
bool CPIMProtocolCenter::SendMail(uint32_t owner, const MailRequest& mail) {
  const size_t n = mail.fileKeys.size();
  // A key without its name or size would shift every later field.
  if (mail.fileNames.size() != n || mail.fileSizes.size() != n || n > 0xFFFFFFFFu) return false;
  if (!BeginRequest()) return false;
  return SendPacket(CMD_SEND_MAIL, [&](ByteStream& b) {
    b.WriteInt32(owner);
    b.WriteString(mail.signature);
    b.WriteInt32(0);
    // The list order is the order on the wire. It holds pointers, so the texts are not copied
    // before they are written.
    for (const std::string* text :
         {&mail.sender, &mail.recipients, &mail.text4, &mail.text5, &mail.subject, &mail.message}) {
      b.WriteString(*text);
    }
    b.WriteInt32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      WriteItemId(b, mail.fileKeys[i]);
      b.WriteString(mail.fileNames[i]);
      b.WriteInt32(mail.fileSizes[i]);
    }
  });
}

// The link arrives through DownloadLinkResult and is also kept in downloadLink_.
bool CPIMProtocolCenter::GetDownloadLink(const ItemId& key, const std::string& text) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_GET_DOWNLOAD_LINK, [&](ByteStream& b) {
    b.WriteInt32(GetCurrentUin(core_));
    b.WriteInt32(0);
    WriteItemId(b, key);
    b.WriteShortString(text);
  });
}

// Answered by a header alone through PortraitResult, with kPortraitActivated set in the result.
bool CPIMProtocolCenter::ActivatePortrait(const ItemId& key, uint32_t value, const std::string& text1,
                                          const std::string& text2) {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_ACTIVATE_PORTRAIT, [&](ByteStream& b) {
    WriteItemId(b, key);
    b.WriteInt32(0);
    b.WriteInt32(value);
    b.WriteShortString(text1);
    b.WriteShortString(text2);
  });
}

// Names no item, just the current user. Its result comes through the same event as
// ActivatePortrait, without the added bit.
bool CPIMProtocolCenter::PutPortrait() {
  if (!BeginRequest()) return false;
  return SendPacket(CMD_PUT_PORTRAIT, [&](ByteStream& b) { b.WriteInt32(GetCurrentUin(core_)); });
}

}  // namespace kx
