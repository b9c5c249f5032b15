/*
 * Turns what a protocol center raises into short text lines, so that a test can compare a whole
 * run with a list of strings. SetUp builds the center on the core of the base fixture and
 * registers callbacks that append to events in the order they fire; payloads too large for a line
 * go into fields such as login, listing and downloaded. A test then fills the server directory,
 * chooses the greeting, starts a session and runs the loop, which Establish does in one call.
 * After that it sends through the center, answers with reply bytes and compares events and
 * Written. The server directory and the discovery host belong to the process rather than to the
 * fixture, so they are set up and put back around each test.
 */
#include "tests/native/protocol/support/center.h"

namespace kx::prototest {
namespace {

std::string N(int64_t v) { return std::to_string(v); }

// Joins the numbers with commas and no spaces: 7 and 9 give "7,9", and an empty vector gives an
// empty string, so "sharers 0 " then ends in a blank.
std::string List(const std::vector<uint32_t>& numbers) {
  std::string out;
  for (uint32_t n : numbers) out += (out.empty() ? "" : ",") + N(n);
  return out;
}

}  // namespace

// The base SetUp must run first because it creates the core that both the password store and the
// center attach to. The directory is reset before the center exists, so servers left by an earlier
// test in the same process can't steer this one.
void CenterTest::SetUp() {
  ProtocolTest::SetUp();
  ResetProcessServerDirectory();
  SetDiscoveryHost(kDiscoveryHost);
  passwords.AttachCore(core.Get());
  center = std::make_unique<CPIMProtocolCenter>();
  center->AttachCore(core.Get());
  center->SetPasswordStore(&passwords);
  CPIMProtocolCenter& c = *center;
  c.SessionResult.Register(
      this, [this](int code) { events.push_back("session " + N(code)); }, marker);
  c.SessionStatus.Register(
      this, [this](int code) { events.push_back("status " + N(code)); }, marker);
  c.IdleAlarm.Register(
      this, [this](int code) { events.push_back("idle " + N(code)); }, marker);
  c.LoginResult.Register(
      this,
      [this](int code, const LoginInfo& info) {
        events.push_back("login " + N(code));
        // The line holds just the code; the details are copied here for tests that look at them.
        login = info;
      },
      marker);
  c.ServiceNotice.Register(
      this,
      [this](uint32_t state, const std::string& text, int*) { events.push_back("notice " + N(state) + " " + text); },
      marker);
  c.ServiceBulletin.Register(
      this, [this](const std::string& text) { events.push_back("bulletin " + text); }, marker);
  c.ListingResult.Register(
      this,
      [this](uint32_t result, const DiskListing& l) {
        events.push_back("listing " + N(result));
        listing = l;
      },
      marker);
  c.CreateResult.Register(
      this,
      [this](uint32_t result, bool isFile, const ItemId& id, uint32_t value, uint32_t stamp) {
        // Flags print as 0 or 1, so a file created with result 0, value 5 and stamp 9 reads
        // "create 0 1 5 9". The id is kept apart in createdId.
        events.push_back("create " + N(result) + " " + N(isFile) + " " + N(value) + " " + N(stamp));
        createdId = id;
      },
      marker);
  c.DeleteResult.Register(
      this,
      [this](uint32_t result, const ItemId& id, uint32_t stamp) {
        events.push_back("delete " + N(result) + " " + id.Text() + " " + N(stamp));
      },
      marker);
  c.RenameResult.Register(
      this, [this](uint32_t r, bool f, uint32_t s) { events.push_back("rename " + N(r) + " " + N(f) + " " + N(s)); },
      marker);
  c.MoveResult.Register(
      this, [this](uint32_t r, bool f, uint32_t s) { events.push_back("move " + N(r) + " " + N(f) + " " + N(s)); },
      marker);
  c.RemarkResult.Register(
      this, [this](uint32_t r, bool f, uint32_t s) { events.push_back("remark " + N(r) + " " + N(f) + " " + N(s)); },
      marker);
  c.UploadEnded.Register(
      this, [this](int failed) { events.push_back("uploaded " + N(failed)); }, marker);
  c.UploadQueryResult.Register(
      this, [this](uint32_t r, int32_t v) { events.push_back("query " + N(r) + " " + N(v)); }, marker);
  c.UploadFinishResult.Register(
      this, [this](uint32_t r, uint32_t s) { events.push_back("finish " + N(r) + " " + N(s)); }, marker);
  c.DownloadHeader.Register(
      this, [this](uint32_t r, int32_t n) { events.push_back("download " + N(r) + " " + N(n)); }, marker);
  c.DownloadData.Register(
      this,
      [this](int last, int32_t n, const uint8_t* bytes) {
        // Pieces before the last add no event, so a download of many pieces still leaves a single
        // "downloaded" line. The bytes of the last piece are appended as well.
        if (last) events.push_back("downloaded");
        downloaded.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
      },
      marker);
  c.DownloadServerResult.Register(
      this,
      [this](uint32_t r, const std::string& address, int32_t port) {
        events.push_back("server " + N(r));
        serverAddress = address;
        serverPort = port;
      },
      marker);
  c.SharersResult.Register(
      this, [this](uint32_t r, const std::vector<uint32_t>& n) { events.push_back("sharers " + N(r) + " " + List(n)); },
      marker);
  c.SharedListingResult.Register(
      this,
      [this](uint32_t r, const DiskListing& l) {
        // Logs just the numbers of folders and files. The entries replace listing, which own
        // listings fill too, so the field holds whichever came last.
        events.push_back("shared " + N(r) + " " + N(l.dirs.size()) + " " + N(l.files.size()));
        listing = l;
      },
      marker);
  c.ShareUsersResult.Register(
      this,
      [this](uint32_t r, const std::vector<uint32_t>& n) { events.push_back("shareusers " + N(r) + " " + List(n)); },
      marker);
  c.SetShareResult.Register(
      this, [this](uint32_t r, uint32_t v) { events.push_back("setshare " + N(r) + " " + N(v)); }, marker);
  c.PlayListResult.Register(
      this, [this](uint32_t r, const std::string& t) { events.push_back("playlist " + N(r) + " " + t); }, marker);
  c.MailResult.Register(
      this, [this](uint32_t r) { events.push_back("mail " + N(r)); }, marker);
  c.CopyResult.Register(
      this, [this](uint32_t r, const ItemId& id) { events.push_back("copy " + N(r) + " " + id.Text()); }, marker);
  c.DownloadLinkResult.Register(
      this, [this](uint32_t r, const std::string& t) { events.push_back("link " + N(r) + " " + t); }, marker);
  c.PortraitResult.Register(
      this, [this](uint32_t code) { events.push_back("portrait " + N(code)); }, marker);
  // The LoginInfo passed here is dropped, and login keeps what the last login event stored.
  c.PasswordVerifyResult.Register(
      this, [this](uint32_t r, const LoginInfo&) { events.push_back("verify " + N(r)); }, marker);
  c.PasswordChangeResult.Register(
      this, [this](uint32_t r, int op) { events.push_back("change " + N(r) + " " + N(op)); }, marker);
}

// The center goes first, while the core it is attached to is still running; the base TearDown then
// drains the loop and shuts that core down.
void CenterTest::TearDown() {
  center.reset();
  ResetProcessServerDirectory();
  SetDiscoveryHost("");
  ProtocolTest::TearDown();
}

// The list and its count are separate fields and have to agree, so both are written here: two
// addresses give a serverCount of 2. An earlier list is replaced, not extended.
void CenterTest::KnownServers(const std::vector<std::string>& servers) {
  ServerDirectory& d = ProcessServerDirectory();
  d.servers = servers;
  d.serverCount = static_cast<int32_t>(servers.size());
}

// Replaces any earlier onChannel hook and affects connections accepted from now on, not one
// already open. The result is captured by value because the hook runs from the loop, after this
// call has returned.
void CenterTest::GreetWith(uint32_t result) {
  service->onChannel = [result](ScriptedChannel& channel) { channel.Deliver(ReplyBytes(0, result)); };
}

// The servers and the greeting must be in place before the loop runs, since the connect is
// answered and greeted inside Run. The greeting stays installed, so a later reconnect is also met
// with result 0 unless the test changes it.
ScriptedChannel& CenterTest::Establish() {
  KnownServers({"10.0.0.1"});
  GreetWith(0);
  EXPECT_TRUE(center->StartSession());
  Run();
  // Compares the whole list, so an extra status or notice line during the start fails the test as
  // well.
  EXPECT_EQ(std::vector<std::string>{"session 0"}, events);
  events.clear();
  // Throws away the bytes of the session start, so the next Written returns just what the test's
  // own request sent.
  Written();
  return *service->Current();
}

// Reads the newest channel alone: after a reconnect, bytes still unread on the older channel are
// not returned. Without a channel the result is empty.
Bytes CenterTest::Written() {
  ScriptedChannel* channel = service->Current();
  if (channel == nullptr) return {};
  Bytes out(channel->written.begin(), channel->written.end());
  channel->written.clear();
  return out;
}

}  // namespace kx::prototest
