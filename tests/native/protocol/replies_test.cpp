// Replies turned into events: listing rules, the log-in sequence, the transfer commands, and
// bad replies that must end the request with a failure instead of hanging or crashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/textcodec.h"
#include "protocol/command_ids.h"
#include "protocol/replytable.h"
#include "tests/native/protocol/support/center.h"

namespace kx::prototest {
namespace {

// Five big-endian integers, 20 bytes. The second comes back as the capacity and the last as the
// password flag; another size cuts the body short to make it invalid.
Bytes LoginBody(uint32_t level, uint32_t protectedFlag, size_t size = 20) {
  Bytes b;
  for (uint32_t v : {7u, 100u << 20, 5u << 20, level, protectedFlag}) PutBE32(b, v);
  b.resize(size);
  return b;
}

// The state, then two texts that each follow their own four-byte length, so the smallest valid
// body is 12 bytes.
Bytes ServiceBody(uint32_t state, const std::string& notice, const std::string& second) {
  Bytes b;
  PutBE32(b, state);
  PutBE32(b, static_cast<uint32_t>(notice.size()));
  b.insert(b.end(), notice.begin(), notice.end());
  PutBE32(b, static_cast<uint32_t>(second.size()));
  b.insert(b.end(), second.begin(), second.end());
  return b;
}

// Keeps the listing's order, so comparisons check order as well as content.
std::vector<uint32_t> Ids(const DiskListing& l) {
  std::vector<uint32_t> out;
  for (const auto& f : l.dirs) out.push_back(f.id);
  return out;
}

class RepliesTest : public CenterTest {};

TEST_F(RepliesTest, ListingRules) {
  Bytes onlyRoot;
  PutBE32(onlyRoot, 1);
  PutFolder(onlyRoot, 0, 0, "root");

  Bytes cut;  // three folders announced; the second is cut inside its name
  PutBE32(cut, 3);
  PutFolder(cut, 40, 0, "keep");
  PutFolder(cut, 41, 0, "lost");
  // Two bytes fewer leave the second record incomplete and the announced third missing. The
  // complete first one must still be listed, with result 0.
  cut.resize(cut.size() - 2);

  Bytes files;  // one whole file, the second cut short
  PutBE32(files, 2);
  PutFolder(files, 1, 0, "server name");
  PutFolder(files, 20000, 1, "mine");
  PutBE32(files, 2);
  PutFile(files, "K1", 20000, "a.txt");
  PutFile(files, "K2", 20000, "b.txt");
  // The cut falls in the second file, so both folders and the first file survive.
  files.resize(files.size() - 3);

  struct Case {
    const char* what;
    int32_t folder;
    Bytes body;
    std::vector<uint32_t> folders;
    size_t files;
  } cases[] = {
      {"only the root, whole disk", -1, onlyRoot, {17, 18, 19, 20, 22}, 0},
      {"only the root, favorites", 18, onlyRoot, {}, 0},
      {"a record cut short", 18, cut, {40}, 0},
      {"files cut short", 18, files, {1, 20000}, 1},
  };
  ScriptedChannel& channel = Establish();
  for (const Case& c : cases) {
    // One session serves all cases; the events must be emptied because each turn compares the
    // whole list.
    events.clear();
    ASSERT_TRUE(center->ListDisk(c.folder, 0));
    channel.Deliver(ReplyBytes(7180, 0, c.body));
    EXPECT_EQ(std::vector<std::string>{"listing 0"}, events) << c.what;
    EXPECT_EQ(c.folders, Ids(listing)) << c.what;
    EXPECT_EQ(c.files, listing.files.size()) << c.what;
  }
  // The last case: a system folder takes the client's name, a file keeps its fields.
  EXPECT_EQ(Gbk("我的文档"), listing.dirs[0].name);
  EXPECT_EQ("mine", listing.dirs[1].name);
  EXPECT_EQ("K1", listing.files[0].key.Text());
  // The size and description are not among the arguments above; PutFile writes them itself.
  EXPECT_EQ(12345u, listing.files[0].size);
  EXPECT_EQ("desc", listing.files[0].description);

  events.clear();
  // With nothing but the root in the reply, a listing of the whole disk is filled with the
  // client's five fixed folders. 17 is the top one, with parent 0, and the other four hang under
  // it. The same reply for folder 18 gave an empty list.
  ASSERT_TRUE(center->ListDisk(-1, 0));
  channel.Deliver(ReplyBytes(7180, 0, onlyRoot));
  ASSERT_EQ(5u, listing.dirs.size());
  EXPECT_EQ(0u, listing.dirs[0].parentId);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(17u, listing.dirs[i].parentId);
  EXPECT_EQ(Gbk("网络记事本"), listing.dirs[2].name);
  EXPECT_EQ(17u, listing.dirs[2].attributes);
}

TEST_F(RepliesTest, DirectoryRepliesCarryTheirStampAndKind) {
  ScriptedChannel& channel = Establish();
  // A 30-byte id field and three integers, 42 bytes; the integers come out in this order after the
  // result in the create event.
  Bytes created;
  PutField(created, "20001", 30);
  PutBE32(created, 0);
  PutBE32(created, 77);
  PutBE32(created, 9);
  ASSERT_TRUE(center->CreateFolder(0, "new"));
  channel.Deliver(ReplyBytes(7181, 0, created));
  EXPECT_EQ(20001u, createdId.FolderNumber()) << "a folder's id comes back as its number";

  // The four reply bytes hold only the stamp, here 10, so the 20001 in the event is taken from the
  // request. Each reply is delivered before the next request, because a reply is matched to the
  // request in progress.
  ASSERT_TRUE(center->DeleteItem(ItemId::FolderText(20001), 1));
  channel.Deliver(ReplyBytes(7182, 0, Hex("00 00 00 0A")));
  ASSERT_TRUE(center->RenameItem(ItemId::FolderKey(20001), false, "x"));
  channel.Deliver(ReplyBytes(7183, 0, Hex("00 00 00 0B")));
  ASSERT_TRUE(center->MoveItem(ItemId::FromBytes("K00000000000000000000000000042"), true, 0, 1));
  channel.Deliver(ReplyBytes(7184, 0, Hex("00 00 00 0C")));
  ASSERT_TRUE(center->SetRemark(ItemId::FolderKey(3), false, "r"));
  // A failed request has no body, so its stamp is reported as 0. In the rename, move and remark
  // events the middle number is the kind: 1 for the move, whose flag is true, and 0 for the
  // others.
  channel.Deliver(ReplyBytes(7186, 1044));
  EXPECT_EQ((std::vector<std::string>{"create 0 0 77 9", "delete 0 20001 10", "rename 0 0 11", "move 0 1 12",
                                      "remark 1044 0 0"}),
            events);
}

// What a reply reports of its request (the item, file or folder) comes from the request it
// answers; a reply to another command must not borrow the pending request's item.
TEST_F(RepliesTest, AReplyReportsOnlyTheRequestItAnswers) {
  const ItemId file = ItemId::FromBytes("K00000000000000000000000000042");
  Bytes created;
  PutField(created, "20001", 30);
  PutBE32(created, 0);
  PutBE32(created, 77);
  PutBE32(created, 9);
  struct Case {
    const char* what;
    std::function<bool(CPIMProtocolCenter&)> request;
    Bytes reply;
    std::string event;
  };
  const Case cases[] = {
      {"a file's rename", [&](CPIMProtocolCenter& c) { return c.RenameItem(file, true, "x"); },
       ReplyBytes(CMD_RENAME_ITEM, 0, Hex("00 00 00 0B")), "rename 0 1 11"},
      {"a file's remark", [&](CPIMProtocolCenter& c) { return c.SetRemark(file, true, "r"); },
       ReplyBytes(CMD_SET_REMARK, 0, Hex("00 00 00 0C")), "remark 0 1 12"},
      {"a file's remark failing", [&](CPIMProtocolCenter& c) { return c.SetRemark(file, true, "r"); },
       ReplyBytes(CMD_SET_REMARK, 1006), "remark 1006 1 0"},
      {"a folder's delete failing", [&](CPIMProtocolCenter& c) { return c.DeleteItem(ItemId::FolderText(5), 1); },
       ReplyBytes(CMD_DELETE_ITEM, 1006), "delete 1006 5 0"},
      {"a stray remark during a file's rename", [&](CPIMProtocolCenter& c) { return c.RenameItem(file, true, "x"); },
       ReplyBytes(CMD_SET_REMARK, 0, Hex("00 00 00 0B")), "remark 0 0 11"},
      {"a stray delete during an upload's finish", [&](CPIMProtocolCenter& c) { return c.UploadFinish(file); },
       ReplyBytes(CMD_DELETE_ITEM, 0, Hex("00 00 00 0A")), "delete 0 " + ItemId().Text() + " 10"},
      {"a stray create during a file's move", [&](CPIMProtocolCenter& c) { return c.MoveItem(file, true, 0, 1); },
       ReplyBytes(CMD_CREATE_ITEM, 0, created), "create 0 0 77 9"},
  };
  ScriptedChannel& channel = Establish();
  for (const Case& c : cases) {
    events.clear();
    ASSERT_TRUE(c.request(*center)) << c.what;
    channel.Deliver(c.reply);
    EXPECT_EQ(std::vector<std::string>{c.event}, events) << c.what;
  }
}

// The dispatcher calls an entry's handlers without checking them: each framing needs its own.
TEST(ReplyTable, EveryEntryHasTheHandlersItsFramingCalls) {
  ASSERT_NE(nullptr, FindReplyRoute(CMD_LIST_DISK));
  for (uint32_t command = 0; command < 10000; ++command) {
    const ReplyRoute* r = FindReplyRoute(command);
    if (!r) continue;
    EXPECT_EQ(command, r->command);
    switch (r->framing) {
      case ReplyFraming::kNoEvent:
        break;
      case ReplyFraming::kSession:
        EXPECT_NE(nullptr, r->onHeader) << command;
        break;
      case ReplyFraming::kHeaderOnly:
        EXPECT_NE(nullptr, r->onFailure) << command;
        break;
      case ReplyFraming::kCollected:
        EXPECT_NE(nullptr, r->onBody) << command;
        EXPECT_NE(nullptr, r->onFailure) << command;
        break;
    }
    EXPECT_EQ(r->framing == ReplyFraming::kCollected || r->framing == ReplyFraming::kHeaderOnly, AwaitsReply(command))
        << command;
  }
}

TEST_F(RepliesTest, LogInSequence) {
  struct Case {
    const char* what;
    bool confirmedBefore;
    Bytes reply;
    std::vector<std::string> want;
    std::string query;  // the service query's body, when one follows
  } cases[] = {
      {"a 19-byte body", false, ReplyBytes(1025, 0, LoginBody(1, 0, 19)), {"login 1"}, ""},
      {"refused by the service", false, ReplyBytes(1025, 1004), {"login 1004"}, ""},
      {"a confirmed service goes straight on", true, ReplyBytes(1025, 0, LoginBody(5, 0)), {"login 0"}, ""},
      {"an unconfirmed service is asked first", false, ReplyBytes(1025, 0, LoginBody(5, 1)), {}, "00 00 00 02"},
      {"a service not opened is asked for its terms", false, ReplyBytes(1025, 0, LoginBody(0, 0)), {}, "00 00 00 00"},
  };
  for (const Case& c : cases) {
    ScriptedChannel& channel = Establish();
    // This flag belongs to the process, not the session, so each case sets it; otherwise an
    // earlier test or case would decide whether the query is sent.
    ProcessServerDirectory().serviceConfirmed = c.confirmedBefore;
    ASSERT_TRUE(center->Login());
    // Throws away the log-in request, so what is read after the reply is only the follow-up query.
    Written();
    channel.Deliver(c.reply);
    Run();
    EXPECT_EQ(c.want, events) << c.what;
    Bytes sent = Written();
    if (c.query.empty()) {
      EXPECT_TRUE(sent.empty()) << c.what;
    } else {
      // The first argument is the length field: 150 for the header plus 4 for the body. That body
      // is 2 for an unconfirmed service and 0 for one not opened.
      EXPECT_EQ("", Mismatch(sent, RequestPattern(154, 7195) + c.query)) << c.what;
    }
    // Gives the next case a new session, since some cases stop with the log-in still waiting for
    // the query's answer.
    center->CloseSession();
    events.clear();
  }
}

TEST_F(RepliesTest, ServiceStates) {
  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->Login());
  channel.Deliver(ReplyBytes(1025, 0, LoginBody(5, 1)));
  Run();
  channel.Deliver(ReplyBytes(7195, 0, ServiceBody(2, "ok", "news")));
  // State 2 needs no answer from the user. The notice comes before the log-in result and the
  // second text follows it as the bulletin, so a listener sees the log-in finished before the
  // news.
  EXPECT_EQ((std::vector<std::string>{"notice 2 ok", "login 0", "bulletin news"}), events);
  EXPECT_TRUE(ProcessServerDirectory().serviceConfirmed);
  EXPECT_EQ(1u, login.passwordProtected);
  EXPECT_EQ(100u << 20, login.capacity);

  // State 0: the user's answer decides whether the service is opened and the log-in repeated.
  for (int accept : {0, 1}) {
    events.clear();
    Written();
    // The answer goes back through the pointer. The handler has its own number, 1, and is removed
    // at the end of the turn, so the refusing one does not also answer in the accepting turn.
    center->ServiceNotice.Register(
        this, [accept](uint32_t, const std::string&, int* proceed) { *proceed = accept; }, marker, 1);
    ASSERT_TRUE(center->Login());
    // Level 0 leads to the query even though the first part of the test has already marked the
    // service as confirmed.
    channel.Deliver(ReplyBytes(1025, 0, LoginBody(0, 0)));
    Run();
    channel.Deliver(ReplyBytes(7195, 0, ServiceBody(0, "terms", "")));
    Run();
    if (!accept) {
      // Refusing the terms ends the log-in with failure 1; accepting leaves it pending, so no
      // log-in event is expected yet in the other branch.
      EXPECT_EQ((std::vector<std::string>{"notice 0 terms", "login 1"}), events);
    } else {
      EXPECT_EQ(std::vector<std::string>{"notice 0 terms"}, events);
      Bytes sent = Written();
      // Log-in request, query and open request went out one after another. Only the last is
      // compared, and it is 158 bytes: a 154-byte header and a four-byte body.
      ASSERT_GE(sent.size(), 158u * 3);
      EXPECT_EQ("", Mismatch(Bytes(sent.end() - 158, sent.end()), RequestPattern(154, 7196) + "00 00 00 00"));
      channel.Deliver(ReplyBytes(7196, 0));
      // 224 is 150 plus the 74 bytes of the log-in body, whose content is not compared here.
      EXPECT_EQ("", Mismatch(Written(), RequestPattern(224, 1025) + "??*74")) << "the log-in is repeated";
    }
    center->ServiceNotice.RemoveHandler(this, 1);
  }
}

TEST_F(RepliesTest, ServiceRepliesThatDoNotAddUpFailTheLogIn) {
  // As a signed number this length is -1, which a check for too large a value alone would let
  // through.
  Bytes negative;
  PutBE32(negative, 2);
  PutBE32(negative, 0xFFFFFFFF);
  Bytes past = ServiceBody(2, "notice", "");
  // Twelve bytes hold the state, the length 6 and only four of the six characters.
  past.resize(12);
  // Regression: a length field alone once made the client claim 2 GiB before looking.
  Bytes huge;
  PutBE32(huge, 2);
  PutBE32(huge, 0x7FFFFFF0);
  Bytes hugeSecond = ServiceBody(2, "n", "");
  // Removes the second text's zero length so that a huge one can take its place; the notice before
  // it stays valid.
  hugeSecond.resize(hugeSecond.size() - 4);
  PutBE32(hugeSecond, 0x7FFFFFF0);
  for (const Bytes& body : {Bytes(7, 0), negative, past, huge, hugeSecond}) {
    ScriptedChannel& channel = Establish();
    ASSERT_TRUE(center->Login());
    channel.Deliver(ReplyBytes(1025, 0, LoginBody(5, 0)));
    Run();
    channel.Deliver(ReplyBytes(7195, 0, body));
    // No notice event, even for the body whose first text is good: the whole reply has to be
    // checked before anything is raised.
    EXPECT_EQ(std::vector<std::string>{"login 1"}, events);
    center->CloseSession();
    events.clear();
  }
}

TEST_F(RepliesTest, UploadPullsFollowSendCompletions) {
  // Sixteen full pieces and a rest of 5 make 65541 bytes, the case that needs more than one turn
  // of the queue.
  const std::vector<int32_t> sixteenFull(16, 4096);
  std::vector<int32_t> twoTurns = sixteenFull;
  twoTurns.push_back(5);
  struct Case {
    const char* what;
    uint32_t length;
    int32_t most;     // bytes the listener gives per pull at most
    bool overclaims;  // the listener claims the whole capacity whatever is left
    std::vector<int32_t> pulls;
  } cases[] = {
      {"10000 bytes", 10000, 4096, false, {4096, 4096, 1808}},
      {"nothing", 0, 4096, false, {}},
      {"one piece", 4096, 4096, false, {4096}},
      {"more than one turn of pieces", 16 * 4096 + 5, 4096, false, twoTurns},
      {"short pieces", 2500, 1000, false, {1000, 1000, 500}},
      {"a listener claiming more than is left", 5000, 4096, true, {4096, 4096}},
  };
  Establish();
  const ItemId key = ItemId::FromBytes("K00000000000000000000000000042");
  for (const Case& c : cases) {
    // In the last case the listener claims 4096 twice for 5000 bytes. Both claims are recorded,
    // but only 904 bytes of the second may be sent, or the server would take the surplus for the
    // next request.
    pulls.clear();
    events.clear();
    uint32_t given = 0;
    center->UploadPull.Register(
        this,
        [this, &c, &given](uint8_t* buffer, int32_t capacity, int32_t* filled) {
          // The min keeps the difference from wrapping once an overclaiming listener has given
          // more than the length.
          const uint32_t left = c.length - std::min(given, c.length);
          int32_t n = static_cast<int32_t>(
              std::min<uint32_t>({left, static_cast<uint32_t>(capacity), static_cast<uint32_t>(c.most)}));
          if (c.overclaims) n = capacity;
          // 251 does not divide 4096, so a piece sent twice or in the wrong place shows: the
          // second full piece starts with 80, not 0.
          for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>((given + static_cast<uint32_t>(i)) % 251);
          given += static_cast<uint32_t>(n);
          *filled = n;
          pulls.push_back(n);
        },
        marker, 2);
    ASSERT_TRUE(center->UploadData(key, 0, c.length));
    EXPECT_FALSE(center->UploadData(key, 0, c.length)) << "one stream at a time";
    // The data moves only here, as each send completion coming through the queue prompts the next
    // pull. That is why the stream is still open when the second upload is refused above.
    Run();
    EXPECT_EQ(c.pulls, pulls) << c.what;
    EXPECT_EQ(std::vector<std::string>{"uploaded 0"}, events) << c.what;
    Bytes sent = Written();
    // 192 bytes go ahead of the data, the 154-byte header and 38 bytes of body. With length 0
    // nothing is pulled and the upload still completes.
    ASSERT_EQ(192u + c.length, sent.size()) << c.what << ": exactly the announced data";
    for (uint32_t i = 0; i < c.length; ++i) {
      // Compared by hand and stopped at the first difference, so one misplaced piece does not give
      // thousands of failures.
      if (sent[192 + i] != static_cast<uint8_t>(i % 251)) {
        ADD_FAILURE() << c.what << ": data byte " << i << " is not where it was pulled";
        break;
      }
    }
    // The handler refers to locals of this turn, so it must be gone before they are.
    center->UploadPull.RemoveHandler(this, 2);
  }
}

TEST_F(RepliesTest, AnUploadEndsWithAFailureWhenTheChannelOrThePullFails) {
  ScriptedChannel& channel = Establish();
  const ItemId key = ItemId::FromBytes("K00000000000000000000000000042");
  // A pull that gives nothing while data remains would never end.
  center->UploadPull.Register(
      this, [](uint8_t*, int32_t, int32_t* filled) { *filled = 0; }, marker, 3);
  ASSERT_TRUE(center->UploadData(key, 0, 100));
  Run();
  EXPECT_EQ(std::vector<std::string>{"uploaded 1"}, events);
  center->UploadPull.RemoveHandler(this, 3);

  events.clear();
  center->UploadPull.Register(
      this, [](uint8_t*, int32_t capacity, int32_t* filled) { *filled = capacity; }, marker, 4);
  // The channel refuses a piece outright.
  ASSERT_TRUE(center->UploadData(key, 0, 10000));
  // Set after the request was accepted, so the refusal strikes a piece of data and reaches the
  // caller as an event, not as a false return.
  channel.failSend = true;
  Run();
  EXPECT_EQ(std::vector<std::string>{"uploaded 1"}, events);
  channel.failSend = false;

  // The channel breaks while a piece is half taken.
  events.clear();
  ASSERT_TRUE(center->UploadData(key, 0, 10000)) << "the stream before is over";
  // The channel takes 100 bytes and then stalls. The upload must neither finish nor fail until the
  // channel reports its error through Writable.
  channel.acceptLimit = 100;
  Run();
  EXPECT_TRUE(events.empty());
  channel.Writable(1);
  Run();
  EXPECT_EQ(std::vector<std::string>{"uploaded 1"}, events);
  center->UploadPull.RemoveHandler(this, 4);
}

TEST_F(RepliesTest, DownloadsArePassedOnPieceByPiece) {
  ScriptedChannel& channel = Establish();
  const ItemId key = ItemId::FromBytes("K00000000000000000000000000042");
  ASSERT_TRUE(center->DownloadRange(key, 0, 0, 30000));
  Bytes data(30000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  // The body arrives in one delivery, but it may be passed on in several pieces; the test joins
  // them, and the final event comes once, after the last.
  channel.Deliver(ReplyBytes(7191, 0, data));
  EXPECT_EQ((std::vector<std::string>{"download 0 30000", "downloaded"}), events);
  EXPECT_EQ(std::string(data.begin(), data.end()), downloaded);

  events.clear();
  ASSERT_TRUE(center->DownloadRange(key, 0, 0, 30000));
  channel.Deliver(ReplyBytes(7191, 1015, Bytes(10, 1)));
  // The header event still gives the body's size of 10, but no end event follows, so a listener
  // must treat the error as the end.
  EXPECT_EQ(std::vector<std::string>{"download 1015 10"}, events) << "an error's body is dropped";
}

TEST_F(RepliesTest, UploadQueryFinishAndFileServer) {
  ScriptedChannel& channel = Establish();
  const ItemId key = ItemId::FromBytes("K00000000000000000000000000042");
  ASSERT_TRUE(center->UploadQuery(key));
  channel.Deliver(ReplyBytes(7192, 0, Hex("00 01 00 00")));
  ASSERT_TRUE(center->UploadQuery(key));
  // Two bytes are too few for the offset. The query still succeeds and reports 0, unlike the
  // create and delete replies, where a short body is a failure.
  channel.Deliver(ReplyBytes(7192, 0, Hex("00 01")));
  ASSERT_TRUE(center->UploadFinish(key));
  channel.Deliver(ReplyBytes(7194, 0, Hex("00 00 00 2A")));
  EXPECT_EQ((std::vector<std::string>{"query 0 65536", "query 0 0", "finish 0 42"}), events);

  struct Case {
    Bytes body;
    std::string address;
    // The address takes 15 bytes, zero-filled, and the port follows as two big-endian bytes: A4 1E
    // is 42014. The second body ends before the port, which then reads as 0. The third fills all
    // 15 bytes, so the address has no terminator and must stop at its width.
    int32_t port;
  } cases[] = {{Join({Hex("31 30 2E 30 2E 30 2E 39 00*7"), Hex("A4 1E")}), "10.0.0.9", 42014},
               {Hex("31 30 2E 30 2E 30 2E 39 00*7"), "10.0.0.9", 0},
               {Hex("31 32 33 2E 31 32 33 2E 31 32 33 2E 31 32 33 00 50"), "123.123.123.123", 80}};
  for (const Case& c : cases) {
    ASSERT_TRUE(center->GetDownloadServer(key, 0));
    channel.Deliver(ReplyBytes(7197, 0, c.body));
    EXPECT_EQ(c.address, serverAddress);
    EXPECT_EQ(c.port, serverPort);
  }
}

TEST_F(RepliesTest, BadRepliesEndTheRequestWithAFailure) {
  ScriptedChannel& channel = Establish();
  // A create reply shorter than its fields.
  ASSERT_TRUE(center->CreateFolder(0, "x"));
  // Twenty bytes do not even fill the 30-byte id field.
  channel.Deliver(ReplyBytes(7181, 0, Bytes(20, '1')));
  ASSERT_TRUE(center->DeleteItem(ItemId::FolderText(5), 1));
  channel.Deliver(ReplyBytes(7182, 0, Bytes(2, 0)));
  // The failed delete still names folder 5, because the id comes from the request.
  EXPECT_EQ((std::vector<std::string>{"create 1 0 0 0", "delete 1 5 0"}), events);

  // A body far larger than any reply is refused at its header.
  events.clear();
  ASSERT_TRUE(center->ListDisk(-1, 0));
  Bytes huge = ReplyBytes(7180, 0);
  huge[0] = 0x40;  // 1 GiB
  // Only the 82 header bytes are delivered, so the failure must come without waiting for the body
  // or reserving room for it.
  channel.Deliver(huge);
  EXPECT_EQ(std::vector<std::string>{"listing 1"}, events);
}

TEST_F(RepliesTest, ALengthPast2GiBEndsTheSession) {
  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->ListDisk(-1, 0));
  Bytes reply = ReplyBytes(7180, 0, Bytes(100, 0));
  // With the top bit set the next reply can no longer be located, so the whole session ends with a
  // status event. The 1 GiB length in the test before still fits and fails only its request.
  reply[0] = 0xF0;
  channel.Deliver(reply);
  EXPECT_EQ(std::vector<std::string>{"status 15"}, events);
}

TEST_F(RepliesTest, AConnectionClosedInsideABodyEndsTheRequest) {
  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->ListDisk(-1, 0));
  Bytes reply = ReplyBytes(7180, 0, Bytes(100, 0));
  // 82 header bytes and 38 of the 100 body bytes. The close gives the status event alone, with no
  // separate listing event.
  channel.Deliver(Bytes(reply.begin(), reply.begin() + 120));
  channel.PeerClose();
  EXPECT_EQ(std::vector<std::string>{"status 15"}, events);
}

TEST_F(RepliesTest, AnUnknownCommandEndsTheAwaitedRequest) {
  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->ListDisk(-1, 0));
  // The first stray reply uses up the waiting listing; the second finds no request to fail.
  channel.Deliver(Join({ReplyBytes(9999, 0, Bytes(50, 7)), ReplyBytes(2, 0, Bytes(5, 7))}));
  ASSERT_EQ(1u, events.size()) << "one failure, not one per stray reply";
  EXPECT_NE(std::string::npos, events[0].find("listing 1")) << events[0];
}

TEST_F(RepliesTest, ASuccessWithoutItsBodyEndsTheRequest) {
  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->CreateFolder(0, "a"));
  // The result says success but no body piece will ever follow, so the request has to be ended at
  // the header or it would wait forever.
  channel.Deliver(ReplyBytes(7181, 0, Bytes()));
  ASSERT_EQ(1u, events.size());
  EXPECT_NE(std::string::npos, events[0].find("create 1")) << events[0];
}

TEST_F(RepliesTest, ANewRequestForgetsAReplyInProgress) {
  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->ListDisk(-1, 0));
  Bytes listingReply = ReplyBytes(7180, 0, Bytes(30, 0));
  // Stops 8 bytes into a 30-byte body. The other 22 arrive after the new request and must be
  // consumed without being parsed as its answer.
  channel.Deliver(Bytes(listingReply.begin(), listingReply.begin() + 90));
  ASSERT_TRUE(center->UploadQuery(ItemId::FromBytes("K00000000000000000000000000042")));
  channel.Deliver(Bytes(listingReply.begin() + 90, listingReply.end()));
  EXPECT_TRUE(events.empty()) << "the listing's rest is not the query's answer";
}

// Framed replies of every catalogue command with bodies of random bytes and lengths, cut at
// random points: the client must neither crash nor read out of bounds (this runs under ASan),
// and every reply to a parsed command raises at most one event.
TEST_F(RepliesTest, RandomBodiesForEveryCommandAreSurvived) {
  const uint32_t commands[] = {1025, 1033, 7180, 7181, 7182, 7183, 7184, 7186, 7190, 7191, 7192, 7194, 7195, 7196,
                               7197, 1026, 1,    9999, 8001, 8002, 8003, 8004, 8011, 8021, 8022, 8023, 8025, 8026};
  // A fixed seed makes the run repeatable, so a failing round can be reached again.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Takes 15 bits from the upper half, because the low bits of such a generator repeat after
    // short cycles.
    return (seed >> 16) & 0x7FFF;
  };
  ScriptedChannel* channel = &Establish();
  for (int round = 0; round < 400; ++round) {
    const uint32_t command = commands[next() % (sizeof commands / sizeof commands[0])];
    Bytes body(next() % 200);
    // About half the bytes are zero, so four-byte counts and lengths often come out small enough
    // to get past the first checks and reach the deeper parsing.
    for (uint8_t& b : body) b = static_cast<uint8_t>(next() < 0x4000 ? 0 : next());
    ASSERT_TRUE(center->ListDisk(round % 2 ? -1 : 18, 0)) << round;  // any request sets the context
    const Bytes reply = ReplyBytes(command, next() % 4 == 0 ? 1044 : 0, body);
    size_t from = 0;
    while (from < reply.size()) {
      // Reads of 1 to 120 bytes, so cuts fall both inside the 82-byte header and inside the body.
      size_t n = std::min(reply.size() - from, static_cast<size_t>(1 + next() % 120));
      channel->Deliver(Bytes(reply.begin() + from, reply.begin() + from + n));
      from += n;
    }
    Run();
    EXPECT_LE(events.size(), 3u) << "command " << command << ", round " << round;
    // A round may have ended the session, and then a new one is needed. The pointer is taken again
    // each time so that it never refers to a channel of a closed session; events raised while
    // connecting are cleared after it.
    channel = center->IsEstablished() ? service->Current() : &Establish();
    events.clear();
  }
}

}  // namespace
}  // namespace kx::prototest
