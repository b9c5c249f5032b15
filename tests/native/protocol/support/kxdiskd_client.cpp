/*
 * Runs a protocol center against a live server process and lets a test treat its asynchronous
 * calls as blocking ones. CoreFor obtains log-in tokens from the server and prepares a core with
 * the native TCP service; Client attaches a center to such a core and stores what its events
 * report. A request sets its slot to an unset value, sends, and runs the message loop until a
 * callback changes the slot or the time limit ends the wait. Most operations share the one result
 * slot, so they have to be made one after another.
 */
#include "tests/native/protocol/support/kxdiskd_client.h"

#include <algorithm>
#include <cstring>

#include "host/posix/tcpservice_posix.h"
#include "platform/posix/messageloop.h"

namespace kx::prototest {

std::string Content(size_t n, int seed) {
  std::string s(n, '\0');
  // The product alone repeats after 256 bytes, which would make 4096-byte pieces identical; adding
  // i / 4099 shifts the pattern by one at a step that doesn't line up with them. With seed 0,
  // index 1 gives 131 and index 2 gives 262 & 255 = 6, while index 4099 gives 137 + 1 = 138.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4099 + static_cast<size_t>(seed)) & 0xFF);
  return s;
}

ComPtr<HostCore> CoreFor(servertest::KxdiskdProcess& server, uint32_t uin, const std::string& nickname,
                         servertest::LoginTokens* tokensOut) {
  servertest::LoginTokens tokens = server.Tokens(uin);
  // A signature of any other length counts as a refused log-in. tokensOut is left untouched then,
  // but it is already filled if creating the TCP service fails further down.
  if (tokens.signature.size() != 24) return ComPtr<HostCore>();
  if (tokensOut) *tokensOut = tokens;
  ComPtr<HostCore> core(new HostCore());
  core->SetUser(uin, nickname);
  core->SetSignatures(std::string(tokens.signature.begin(), tokens.signature.end()),
                      std::string(tokens.valueAdded.begin(), tokens.valueAdded.end()));
  ComPtr<IKxTcpService> tcp;
  if (CreateTcpService(TcpSettings{}, tcp.Put()) != S_OK) return ComPtr<HostCore>();
  core->RegisterService(kIidIKxTcpService, tcp.Get());
  return core;
}

// The callbacks overwrite their fields instead of collecting a history, so a test reads a value
// before it sends the next request.
Client::Client(IKxCore* core) {
  passwords.AttachCore(core);
  center.AttachCore(core);
  center.SetPasswordStore(&passwords);
  center.SessionResult.Register(
      this, [this](int c) { session = c; }, marker);
  center.LoginResult.Register(
      this,
      [this](int c, const LoginInfo& i) {
        login = c;
        info = i;
      },
      marker);
  // Own and shared listings land in the same two fields; a new one replaces the old entries
  // entirely.
  auto listed = [this](uint32_t r, const DiskListing& l) {
    result = r;
    listing = l;
  };
  center.ListingResult.Register(this, listed, marker);
  center.SharedListingResult.Register(this, listed, marker);
  center.CreateResult.Register(
      this,
      [this](uint32_t r, bool, const ItemId& i, uint32_t, uint32_t) {
        result = r;
        id = i;
      },
      marker);
  center.DeleteResult.Register(
      this, [this](uint32_t r, const ItemId&, uint32_t) { result = r; }, marker);
  auto edit = [this](uint32_t r, bool, uint32_t) { result = r; };
  center.RenameResult.Register(this, edit, marker);
  center.MoveResult.Register(this, edit, marker);
  center.RemarkResult.Register(this, edit, marker);
  center.UploadQueryResult.Register(
      this, [this](uint32_t r, int32_t) { result = r; }, marker);
  center.UploadFinishResult.Register(
      this, [this](uint32_t r, uint32_t) { result = r; }, marker);
  // The failure flag goes into result, so the end of an upload can be awaited like any other
  // reply.
  center.UploadEnded.Register(
      this, [this](int failed) { result = static_cast<uint32_t>(failed); }, marker);
  center.UploadPull.Register(
      this,
      [this](uint8_t* buffer, int32_t capacity, int32_t* filled) {
        // Hands out the smaller of what is left and what fits: 10000 bytes with a capacity of 4096
        // go out as 4096, 4096 and 1808, and a further pull gets 0. uploaded must be set back to 0
        // when upload is replaced, because the unsigned subtraction relies on it not passing the
        // size.
        size_t n = std::min(upload.size() - uploaded, static_cast<size_t>(capacity));
        std::memcpy(buffer, upload.data() + uploaded, n);
        uploaded += n;
        *filled = static_cast<int32_t>(n);
        // Zero-length pulls are recorded too, so tests can check how the content was cut up.
        pulls.push_back(*filled);
      },
      marker);
  center.DownloadHeader.Register(
      this, [this](uint32_t r, int32_t) { result = r; }, marker);
  center.DownloadData.Register(
      this,
      [this](int last, int32_t n, const uint8_t* bytes) {
        // Pieces are appended and nothing here empties the string, so a test clears downloaded
        // before a second download.
        downloaded.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        // Follows the latest piece: false again as soon as one arrives that isn't the last.
        done = last != 0;
      },
      marker);
  center.DownloadServerResult.Register(
      this,
      [this](uint32_t r, const std::string& a, int32_t p) {
        result = r;
        address = a;
        port = p;
      },
      marker);
  center.PasswordVerifyResult.Register(
      this, [this](uint32_t r, const LoginInfo&) { result = r; }, marker);
  center.PasswordChangeResult.Register(
      this,
      [this](uint32_t r, int op) {
        result = r;
        operation = op;
      },
      marker);
  // Both number lists share one field, so which of the two it holds depends on the last request.
  auto listedNumbers = [this](uint32_t r, const std::vector<uint32_t>& n) {
    result = r;
    numbers = n;
  };
  center.SharersResult.Register(this, listedNumbers, marker);
  center.ShareUsersResult.Register(this, listedNumbers, marker);
  center.SetShareResult.Register(
      this,
      [this](uint32_t r, uint32_t v) {
        result = r;
        value = v;
      },
      marker);
  auto texted = [this](uint32_t r, const std::string& t) {
    result = r;
    text = t;
  };
  center.PlayListResult.Register(this, texted, marker);
  center.DownloadLinkResult.Register(this, texted, marker);
  center.MailResult.Register(
      this, [this](uint32_t r) { result = r; }, marker);
  center.CopyResult.Register(
      this,
      [this](uint32_t r, const ItemId& i) {
        result = r;
        id = i;
      },
      marker);
  center.PortraitResult.Register(
      this, [this](uint32_t code) { result = code; }, marker);
}

// The parameter hides the member done inside this function. kSafetyNetMs bounds the wait, so a
// reply that doesn't come can't hang the test.
bool Client::Wait(const std::function<bool()>& done) { return MessageLoop::Instance().RunUntil(done, kSafetyNetMs); }

// The slot is reset before sending, or the code of an earlier session would end the wait at once.
// A refused start returns false without running the loop, and a nonzero code is false as well.
bool Client::Session() {
  session = -1;
  return center.StartSession() && Await(session, -1) && session == 0;
}

bool Client::LogIn() {
  login = -1;
  return center.Login() && Await(login, -1) && login == 0;
}

// The pointer leads into listing and is good only until the next listing replaces it. It is null
// when the latest listing has no such folder, even if an earlier one did.
const DiskDirEntry* Client::Folder(uint32_t folderId) const {
  for (const auto& f : listing.dirs) {
    if (f.id == folderId) return &f;
  }
  return nullptr;
}

// Matches the exact name and returns the first hit, with the same short life as the pointer from
// Folder.
const DiskFileEntry* Client::File(const std::string& name) const {
  for (const auto& f : listing.files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace kx::prototest
