// CPIMProtocolCenter: one engine's session with the disk service and its requests. It finds
// the servers, connects with retries, watches the session for silence, sends one request at
// a time and turns the replies into events. Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/eventsource.h"
#include "platform/hostapi.h"
#include "platform/msgwnd.h"
#include "protocol/itemid.h"
#include "protocol/kxsender.h"
#include "protocol/listing.h"
#include "protocol/results.h"
#include "protocol/sharerecords.h"

namespace kx {

class ByteStream;
class DiskPasswordStore;

constexpr uint32_t WM_PC_NEXT_SERVER = kWmUser + 100;
constexpr uint32_t WM_PC_RECONNECT = kWmUser + 102;
constexpr uint32_t WM_PC_QUERY_SERVICE = kWmUser + 107;
constexpr uint32_t WM_PC_OPEN_SERVICE = kWmUser + 109;

// The log-in reply, in host order.
struct LoginInfo {
  uint32_t diskStamp = 0;
  uint32_t capacity = 0;
  uint32_t usedSpace = 0;
  uint32_t accountLevel = 0;  // 0: the disk service is not open for this user
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t passwordProtected = 0;
};

// How a StartSession ended (SessionResult).
enum SessionOutcome : int {
  kSessionEstablished = 0,
  kSessionFailed = 1,
  kSessionRefused = 2,
};
// SessionStatus codes.
constexpr int kStatusKeepAliveEcho = 0;
constexpr int kStatusServerClosed = 15;
// LoginResult codes besides 0 and the service's own.
constexpr ResultCode kLoginFailed = 1;
constexpr ResultCode kLoginOpenServiceFailed = 3;
// The result of a reply this client could not read (a body cut short or too large).
constexpr ResultCode kResultMalformedReply = 1;
// Disk password operations.
constexpr int kPasswordVerify = 0;
constexpr int kPasswordChange = 1;
constexpr int kPasswordRemove = 2;
// Upload data is pulled in pieces of this size.
constexpr int32_t kUploadChunkSize = 4096;
// Pieces pulled per send: the transport gets them as one write, since every write on a
// no-delay socket leaves as segments of its own.
constexpr int32_t kUploadPiecesPerSend = 16;
// Marks a PortraitResult that answers an activation.
constexpr uint32_t kPortraitActivated = 0x80000000u;

// What a reply needs to know of the request it answers; set by the request, read by the
// reply table (a reply to another command sees a blank one).
struct RequestContext {
  uint32_t command = 0;  // the request handed to the transport
  bool isFile = false;   // create, rename, move, remark
  ItemId item;           // delete: the wire's id field
  int32_t listingFolder = kWholeDisk;
  int passwordOperation = kPasswordVerify;
};

class CPIMProtocolCenter final : public MessageWindow {
 public:
  static constexpr uintptr_t kHelloTimerId = 1;
  static constexpr uintptr_t kIdleTimerId = 2;
  static constexpr uint32_t kHelloTimeoutMs = 5000;
  static constexpr uint32_t kIdlePeriodMs = 17000;
  // Bodies that are collected before parsing are refused above this size.
  static constexpr int32_t kMaxCollectedReply = 64 << 20;

  CPIMProtocolCenter();
  ~CPIMProtocolCenter() override;

  void AttachCore(IKxCore* core);
  // The store whose cipher every log-in and password request carries; not owned.
  void SetPasswordStore(DiskPasswordStore* store) { passwords_ = store; }
  void SetAltEdition(bool alt) { altEdition_ = alt; }

  // Session (its outcome arrives as SessionResult).
  bool StartSession();
  void CloseSession();
  void SetRedirect(const std::string& host, int32_t port);
  bool IsEstablished() const { return established_; }

  // Requests. Each returns whether it was handed to the transport; all but GetServerList
  // refuse while no session is established. Items: a file's ItemId, or a folder in the
  // client's form (ItemId::FolderKey).
  bool KeepAlive();
  bool Login();
  bool GetServerList();
  bool ListDisk(int32_t folder, uint32_t user);
  bool CreateFolder(uint32_t parent, const std::string& name);
  bool CreateFile(uint32_t parent, uint32_t size, uint32_t auxSize, const std::string& name,
                  const std::string& description, const std::string& text3);
  // idField: the 30 bytes of the wire; kindAndFlags: kind in the low byte (0 file, 1 folder,
  // 2 a friend's folder), extra flags above it.
  bool DeleteItem(const ItemId& idField, uint32_t kindAndFlags);
  bool RenameItem(const ItemId& item, bool isFile, const std::string& newName);
  bool MoveItem(const ItemId& item, bool isFile, uint32_t fromFolder, uint32_t toFolder);
  bool SetRemark(const ItemId& item, bool isFile, const std::string& remark);
  bool UploadData(const ItemId& key, uint32_t offset, uint32_t length);
  bool UploadQuery(const ItemId& key);
  bool UploadFinish(const ItemId& key);
  bool GetDownloadServer(const ItemId& key, uint32_t owner);
  bool DownloadRange(const ItemId& key, uint32_t owner, uint32_t offset, uint32_t length);
  // Sharing. Owner: the friend whose share holds the files, 0 for the user's own.
  bool GetSharers();
  bool ListShared(uint32_t friendUin);
  bool GetShareUsers(uint32_t folder);
  // identify: the identify text issued for exactly the added friends (empty when only
  // removing); cancel: the folder's new list is empty.
  bool SetShareUsers(const std::string& identify, uint32_t folder, bool cancel, const std::vector<uint32_t>& removed,
                     const std::vector<uint32_t>& added);
  // file.key is the source's server key; its name and remark become the copy's.
  bool CopyFromShare(uint32_t targetFolder, uint32_t owner, const DiskFileEntry& file);
  bool PlayOnline(uint32_t owner, const std::vector<PlayFile>& files);
  // Refused when the file lists of the request differ in length.
  bool SendMail(uint32_t owner, const MailRequest& mail);
  bool GetDownloadLink(const ItemId& key, const std::string& text);
  bool ActivatePortrait(const ItemId& key, uint32_t value, const std::string& text1, const std::string& text2);
  bool PutPortrait();
  // Without a session, starts one instead and reports success.
  bool VerifyPassword();
  bool ChangePassword();

  // Session events.
  EventSource<SessionOutcome> SessionResult;
  EventSource<int> SessionStatus;  // 0 keep-alive echo, 15 the server closed the session
  EventSource<int> IdleAlarm;      // 1 three idle periods, 2 five
  // Log-in and service. The LoginInfo is meaningful with code 0 only.
  EventSource<ResultCode, const LoginInfo&> LoginResult;
  EventSource<uint32_t, const std::string&, int*> ServiceNotice;  // state, text, in/out proceed
  EventSource<const std::string&> ServiceBulletin;
  // Directory commands: result first, the service's code unchanged.
  EventSource<ResultCode, const DiskListing&> ListingResult;
  EventSource<ResultCode, bool, const ItemId&, uint32_t, uint32_t> CreateResult;  // isFile, id, value, stamp
  EventSource<ResultCode, const ItemId&, uint32_t> DeleteResult;                  // id, stamp
  EventSource<ResultCode, bool, uint32_t> RenameResult;                           // isFile, stamp
  EventSource<ResultCode, bool, uint32_t> MoveResult;
  EventSource<ResultCode, bool, uint32_t> RemarkResult;
  // Transfers.
  EventSource<uint8_t*, int32_t, int32_t*> UploadPull;   // buffer, capacity, out: bytes put in
  EventSource<int> UploadEnded;                          // 0 all handed over, 1 failed
  EventSource<ResultCode, int32_t> UploadQueryResult;    // bytes the service holds
  EventSource<ResultCode, uint32_t> UploadFinishResult;  // stamp
  EventSource<ResultCode, int32_t> DownloadHeader;       // body length
  EventSource<int, int32_t, const uint8_t*> DownloadData;
  EventSource<ResultCode, const std::string&, int32_t> DownloadServerResult;  // address, port
  // Sharing, play, mail, links and portraits: result first; data empty on an error.
  EventSource<ResultCode, const std::vector<uint32_t>&> SharersResult;     // the friends who share
  EventSource<ResultCode, const DiskListing&> SharedListingResult;         // a friend's shares
  EventSource<ResultCode, const std::vector<uint32_t>&> ShareUsersResult;  // a folder's friends
  EventSource<ResultCode, uint32_t> SetShareResult;                        // the folder's new modifyTime
  EventSource<ResultCode, const std::string&> PlayListResult;              // ASX text
  EventSource<ResultCode> MailResult;
  EventSource<ResultCode, const ItemId&> CopyResult;               // the copy's key
  EventSource<ResultCode, const std::string&> DownloadLinkResult;  // valid until the next link reply
  // The put's result, or the activation's with kPortraitActivated set; the result is the
  // code's low 15 bits.
  EventSource<ResultCode> PortraitResult;
  // Disk password.
  EventSource<ResultCode, const LoginInfo&> PasswordVerifyResult;
  EventSource<ResultCode, int> PasswordChangeResult;  // operation

 protected:
  LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override;

 private:
  // Transport events.
  void OnConnectResult(int failed);
  void OnConnectionClosed();
  void OnSendComplete(int failed, int32_t count);
  void OnReplyHeader(uint32_t command, ResultCode result, int32_t bodyLength);
  void OnReplyBody(int last, int32_t length, const uint8_t* bytes);
  void OnBeforeSend() { idleTicks_ = -1; }

  // Session steps.
  void ComputeClientAddress();
  void OnNextServer();
  void OnGreeting(ResultCode result);
  void Finish(SessionOutcome outcome);
  void OnHelloTimer();
  void OnIdleTimer();
  void RestartHelloTimer();
  void StopHelloTimer();
  void RestartIdleTimer();
  void StopIdleTimer();
  bool ConnectTo(const std::string& host, int32_t port);
  bool HasRedirect() const { return !redirectHost_.empty() && redirectPort_ != 0; }
  void TraceAttempt();

  // Requests.
  using BodyWriter = std::function<void(ByteStream&)>;
  // False without a session; otherwise clears the request context.
  bool BeginRequest();
  void ClearRequestContext();
  // Header plus the body `write` puts down (none when empty); `extra` counts data sent
  // later under the same length field.
  bool SendPacket(uint32_t command, const BodyWriter& write, uint32_t extra = 0);
  bool SendServiceStep(uint32_t command, uint32_t value);
  bool SendPassword(int operation);
  bool SendItemEdit(uint32_t command, const ItemId& item, bool isFile, uint32_t flags, const BodyWriter& tail);

  // Replies, dispatched through the reply table (protocol/replytable.h), whose events move
  // the session's state.
  friend struct ReplyEvents;
  // The entry's failure event (for a header-only reply, its event).
  void RaiseFailure(uint32_t command, ResultCode result);
  // The entry's parser and then its success event, or its failure event.
  void ParseReply(uint32_t command, const std::vector<uint8_t>& body);
  // The request's context for a reply of `command`.
  const RequestContext& ContextFor(uint32_t command) const;
  void StopUploadStream();
  void PullNextPieces();

  AliveMarker alive_;
  CKxSender transport_;
  IKxCore* core_ = nullptr;
  DiskPasswordStore* passwords_ = nullptr;
  bool altEdition_ = false;

  // Session.
  std::vector<std::string> servers_;
  std::string clientAddress_;
  int32_t serverIndex_ = 0;
  int32_t portIndex_ = -1;
  int32_t attempts_ = 0;
  bool helloTimer_ = false;
  bool idleTimer_ = false;
  int32_t idleTicks_ = -1;
  bool idleSuspended_ = false;
  bool established_ = false;
  std::string redirectHost_;
  int32_t redirectPort_ = 0;

  // Request context.
  uint32_t replyCommand_ = 0;
  uint32_t awaitedCommand_ = 0;  // the request whose parsed reply is still due
  std::vector<uint8_t> replyBuffer_;
  bool collecting_ = false;
  bool streamingDownload_ = false;
  RequestContext request_;
  LoginInfo loginInfo_;
  std::string downloadLink_;

  // Upload stream.
  bool uploadActive_ = false;
  std::vector<uint8_t> chunk_;  // kUploadPiecesPerSend pieces
  uint32_t uploadTotal_ = 0;
  uint32_t uploadSent_ = 0;
  int32_t chunkLength_ = 0;  // bytes of the pieces in flight
};

}  // namespace kx
