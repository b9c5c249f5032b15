// kxdisk as a user runs it, against a real kxdiskd on a loopback address of its own: log-in,
// the listings field by field, the cache file, the session file, and the refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/posix/storage_posix.h"
#include "model/diskdatamanager.h"
#include "platform/textcodec.h"
#include "tests/native/cli/support/kxdisk_fixture.h"
#include "tests/native/server/support/disk_password.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/support/model_support.h"

namespace kx {
namespace {

using nlohmann::json;
using servertest::Bytes;
using servertest::KxdiskdProcess;

using clitest::kUser;
using clitest::Named;
using clitest::Outcome;

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Expected ids and keys come from the service's own replies to Seed(), not from the program under
// test, so a kxdisk that mixes up items cannot confirm itself. Tests call Seed() before the first
// log-in of kxdisk and then compare its output with what was returned.
class KxdiskAgainstKxdiskd : public clitest::KxdiskTest {
 protected:
  // Items made with the raw client, so that the listing shows what the service holds.
  struct Seeded {
    // Number the service gave the folder; kxdisk shows it as "id". Files have a text key instead,
    // so the two kinds are never compared with each other.
    uint32_t folder = 0;
    std::string doneKey;
    // Key of the file whose upload is left open: 10 of its 100 bytes are sent and the finish call
    // is left out.
    std::string partialKey;
  };
  // Uses EXPECT throughout, since the ASSERT macros return without a value and do not compile in a
  // function that returns one. After a failed step the later ones therefore still run, and the
  // first failure reported is the one to read.
  Seeded Seed() {
    Seeded s;
    servertest::DiskClient c;
    EXPECT_TRUE(c.Open(server.address, server.port));
    EXPECT_EQ(0u, c.Login(kUser, server.Tokens(kUser).signature));
    // The arguments are the parent, a folder flag, the size and the name: parent 0 is the top of
    // the disk here, and the files below pass the new folder's id with flag 0. Names go to the
    // service in GBK.
    servertest::Reply r = c.Call(servertest::kCreateItem, servertest::CreateBody(0, 1, 0, Gbk("资料")));
    EXPECT_EQ(0u, r.result);
    // The id arrives as decimal text. The string is built from the bare pointer, so it ends at the
    // first NUL in the body and not at the body's length.
    s.folder = static_cast<uint32_t>(std::stoul(std::string(reinterpret_cast<char*>(r.body.data()))));
    r = c.Call(servertest::kCreateItem, servertest::CreateBody(s.folder, 0, 5, Gbk("报告.txt")));
    s.doneKey = servertest::KeyOf(r);
    // Sends exactly the 5 bytes announced when the item was created; the finish call that follows
    // turns it into a complete file. The reply to the upload is read first, so that the next call
    // does not take it for its own.
    EXPECT_TRUE(c.Send(servertest::UploadRequest(s.doneKey, 0, AsBytes("hello"))));
    EXPECT_TRUE(c.Read(&r));
    EXPECT_EQ(0u, c.Call(servertest::kUploadFinish, servertest::KeyField(s.doneKey)).result);
    Bytes remark = servertest::KeyField(s.doneKey);
    servertest::PutBE32(remark, 0);
    servertest::PutShort(remark, Gbk("季度备注"));
    EXPECT_EQ(0u, c.Call(servertest::kSetRemark, remark).result);
    r = c.Call(servertest::kCreateItem, servertest::CreateBody(s.folder, 0, 100, "half.bin"));
    s.partialKey = servertest::KeyOf(r);
    // Only 10 of the 100 announced bytes go out and no finish call follows, which is what leaves
    // half.bin partial for the listings to report.
    EXPECT_TRUE(c.Send(servertest::UploadRequest(s.partialKey, 0, AsBytes("0123456789"))));
    EXPECT_TRUE(c.Read(&r));
    return s;
  }
};

TEST_F(KxdiskAgainstKxdiskd, LsJsonGivesEveryFieldOfFoldersAndFilesAsTheServiceHoldsThem) {
  // Seconds taken on both sides of Seed() bound the modification times that the service sets. One
  // second is added to the upper bound because time() cuts off fractions.
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  const Seeded seeded = Seed();
  const uint32_t after = static_cast<uint32_t>(time(nullptr)) + 1;
  Outcome run = Login();
  ASSERT_EQ(0, run.status) << run.err << server.Log();
  EXPECT_NE(std::string::npos, run.err.find("signed in as 10001 (张三)")) << run.err;

  run = Kxdisk({"ls", "--json"});
  ASSERT_EQ(0, run.status) << run.err;
  const json root = json::parse(run.out);
  ASSERT_TRUE(root.is_array());
  // Seed() creates none of these four, so they show that the disk's own folders are listed beside
  // the user's.
  for (const char* system : {"我的文档", "我的图片", "我的多媒体", "个人助理"}) {
    const json* f = Named(root, system);
    ASSERT_NE(nullptr, f) << system;
    EXPECT_EQ("folder", f->at("type"));
  }
  const json* folder = Named(root, "资料");
  ASSERT_NE(nullptr, folder) << run.out;
  EXPECT_EQ("folder", folder->at("type"));
  EXPECT_EQ(true, folder->at("is_dir"));
  EXPECT_EQ("资料", folder->at("path"));
  EXPECT_EQ(seeded.folder, folder->at("id"));
  // Folders carry an id and no key, files a key and no id; line by line the file below is checked
  // for the reverse.
  EXPECT_FALSE(folder->contains("key"));
  EXPECT_EQ(0u, folder->at("size"));
  EXPECT_EQ(0u, folder->at("attributes"));
  EXPECT_EQ("", folder->at("remark"));
  EXPECT_EQ(false, folder->at("partial"));
  EXPECT_GE(folder->at("mtime").get<uint32_t>(), before);
  EXPECT_LE(folder->at("mtime").get<uint32_t>(), after);

  // Slashes before and after the name make no difference: the paths printed below come back
  // without the leading one.
  run = Kxdisk({"ls", "--json", "/资料/"});
  ASSERT_EQ(0, run.status) << run.err;
  const json inside = json::parse(run.out);
  ASSERT_EQ(2u, inside.size()) << run.out;
  const json* done = Named(inside, "报告.txt");
  ASSERT_NE(nullptr, done);
  // On a JSON object size() counts the members: the name, plus path, is_dir, type, size, key,
  // attributes, remark, partial and mtime, makes 10. A new field in the output fails here until
  // this test covers it.
  EXPECT_EQ(10u, done->size()) << done->dump();
  EXPECT_EQ("资料/报告.txt", done->at("path")) << "the path the commands take";
  EXPECT_EQ(false, done->at("is_dir"));
  EXPECT_EQ("file", done->at("type"));
  EXPECT_EQ(5u, done->at("size"));
  EXPECT_EQ(seeded.doneKey, done->at("key"));
  EXPECT_FALSE(done->contains("id"));
  EXPECT_EQ(0u, done->at("attributes"));
  EXPECT_EQ("季度备注", done->at("remark"));
  EXPECT_EQ(false, done->at("partial"));
  EXPECT_GE(done->at("mtime").get<uint32_t>(), before);
  EXPECT_LE(done->at("mtime").get<uint32_t>(), after);
  const json* half = Named(inside, "half.bin");
  ASSERT_NE(nullptr, half);
  EXPECT_EQ(seeded.partialKey, half->at("key"));
  // The announced size is listed, not the 10 bytes that have arrived; "partial" and the attribute
  // bit are what tell the two cases apart.
  EXPECT_EQ(100u, half->at("size"));
  EXPECT_EQ(true, half->at("partial"));
  EXPECT_NE(0u, half->at("attributes").get<uint32_t>() & ATTR_PARTIAL);

  // A file named by itself, and the plain text form.
  run = Kxdisk({"ls", "--json", "资料/报告.txt"});
  ASSERT_EQ(0, run.status) << run.err;
  // A file given by itself still yields an array, so a script can read both forms alike.
  EXPECT_EQ(seeded.doneKey, json::parse(run.out).at(0).at("key"));
  run = Kxdisk({"ls", "资料"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("报告.txt  # 季度备注")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("half.bin  (unfinished upload)")) << run.out;
}

TEST_F(KxdiskAgainstKxdiskd, TreeNestsChildrenAndDfReportsTheAccount) {
  const Seeded seeded = Seed();
  ASSERT_EQ(0, Login().status);
  Outcome run = Kxdisk({"tree", "--json"});
  ASSERT_EQ(0, run.status) << run.err;
  const json tree = json::parse(run.out);
  // Unlike ls, which prints an array, tree prints one object for the starting folder, with the
  // items nested under "children". Files have no such member at all, not an empty one.
  ASSERT_TRUE(tree.contains("children"));
  const json* folder = Named(tree.at("children"), "资料");
  ASSERT_NE(nullptr, folder);
  ASSERT_EQ(2u, folder->at("children").size());
  EXPECT_EQ(seeded.doneKey, Named(folder->at("children"), "报告.txt")->at("key"));
  EXPECT_FALSE(Named(folder->at("children"), "报告.txt")->contains("children"));

  run = Kxdisk({"tree", "资料"});
  ASSERT_EQ(0, run.status) << run.err;
  // A find() result of 0 means the output starts with this text, so the order, the two-space
  // indent and the sizes are all fixed here. The remark of the finished file does not appear in a
  // tree.
  EXPECT_EQ(0u, run.out.find("资料/\n  half.bin  100 B  (unfinished upload)\n  报告.txt  5 B\n")) << run.out;

  run = Kxdisk({"df", "--json"});
  ASSERT_EQ(0, run.status) << run.err;
  const json df = json::parse(run.out);
  EXPECT_EQ(2u, df.at("level"));
  EXPECT_GT(df.at("capacity").get<uint64_t>(), 0u);
  // Only the 5 bytes of the finished file are sure to count. The lower bound leaves open how the
  // unfinished 100-byte item is charged.
  EXPECT_GE(df.at("used").get<uint64_t>(), 5u);
  EXPECT_NE(0u, df.at("disk_stamp").get<uint32_t>());
  run = Kxdisk({"df"});
  ASSERT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.out.find("level       2")) << run.out;
}

TEST_F(KxdiskAgainstKxdiskd, TheSessionFileIsPrivateHoldsNoPasswordAndLogoutRemovesIt) {
  // --quiet after the other global options leaves out the notes.
  Outcome quiet = Kxdisk({"--quiet", "login", "--uin", "10001", "--password-file", passwordFile});
  ASSERT_EQ(0, quiet.status) << quiet.err;
  EXPECT_EQ("", quiet.err);
  EXPECT_EQ("", quiet.out);
  const std::string session = data + "/10001/session";
  struct stat st {};
  ASSERT_EQ(0, stat(session.c_str(), &st));
  // Read and write for the owner and nothing for others; the mask drops the file type bits that
  // st_mode also holds.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string password = KxdiskdProcess::PasswordOf(kUser);
  // Every regular file below the data folder is searched, the cache as well as the session, so a
  // password that leaks into some new file is caught too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = servertest::ReadFile(entry.path());
    EXPECT_EQ(std::string::npos, text.find(password)) << entry.path();
  }

  // The cache file holds the listing, as the module would read it.
  {
    // Opens the cache with the model class itself, inside the test process, to show that what
    // kxdisk wrote can be loaded. The block's end destroys the model and its host before kxdisk
    // runs on the same folder again.
    ComPtr<IKxStorageService> service;
    ASSERT_EQ(S_OK, CreateFolderStorageService(top, service.Put()));
    test::ModelHost host(kUser, service.Get());
    CKxDiskDataManager model(host.Core(), data);
    uint32_t stamp = 0;
    DiskListing listing;
    ASSERT_TRUE(model.LoadLocalList(&stamp, &listing)) << model.CacheFilePath();
    bool documents = false;
    // Names in the cached listing are GBK, so the literal has to be converted before it can match.
    for (const DiskDirEntry& d : listing.dirs) documents = documents || d.name == Gbk("我的文档");
    EXPECT_TRUE(documents);
  }

  Outcome run = Kxdisk({"logout"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_FALSE(std::filesystem::exists(session));
  // With the session gone ls must fail before it prints anything, though the cache could still
  // supply a listing.
  run = Kxdisk({"ls"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("not signed in")) << run.err;
  EXPECT_EQ("", run.out);
  // A second log-out has nothing to remove and counts as a failure, not as already done.
  EXPECT_EQ(1, Kxdisk({"logout"}).status);
}

TEST_F(KxdiskAgainstKxdiskd, RefusalsGiveAClearMessageAndANonZeroStatus) {
  // A wrong password: no session is written.
  std::ofstream(top + "/wrong") << "not-the-password\n";
  Outcome run = Kxdisk({"login", "--uin", "10001", "--password-file", top + "/wrong"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("wrong user number or password")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(data + "/10001/session"));

  // No password file and no terminal to ask on.
  run = Kxdisk({"login", "--uin", "10001"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("no terminal")) << run.err;
  run = Kxdisk({"login", "--uin", "10001", "--password-file", top + "/missing"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("cannot read the password file")) << run.err;

  ASSERT_EQ(0, Login().status);
  run = Kxdisk({"ls", "没有/这个"});
  EXPECT_EQ(3, run.status) << "the folder 没有 is not there";
  EXPECT_NE(std::string::npos, run.err.find("no such item on the disk: 没有/这个")) << run.err;

  // What the engine cannot do is refused before anything is queued, and nothing changes.
  const std::string before = Kxdisk({"tree", "--json"}).out;
  // Statuses as scripts read them: 3 a remote folder missing, 4 a file (remote or local).
  struct Refusal {
    // At least two words in each row, because the failure text below prints the first two.
    std::vector<std::string> args;
    int status;
    // A part of the expected error output, not the whole of it.
    std::string message;
  };
  // The status depends on which part of a path is missing. For "没有/这个" the folder itself is
  // absent, which gives 3; for "我的文档/这个" the folder is there and only the last name is absent,
  // which gives 4. With mv a missing source gives 4 and a missing target folder 3. Rows must not
  // change the disk, since the tree is compared afterwards.
  const std::vector<Refusal> refusals = {
      {{"put", top + "/none.bin", "/"}, 4, "put: cannot read " + top + "/none.bin"},
      {{"put", "/dev/null", "/"}, 1, "neither a file nor a folder: /dev/null"},
      {{"put", passwordFile, "没有"}, 3, "put: no such folder on the disk: 没有"},
      {{"get", "没有/这个", top}, 3, "get: no such item on the disk: 没有/这个"},
      {{"get", "我的文档/这个", top}, 4, "get: no such item on the disk: 我的文档/这个"},
      {{"get", "我的文档", passwordFile + "/below"}, 1, "get: not a folder: " + passwordFile + "/below"},
      {{"rm", "我的文档/没有"}, 4, "rm: no such item on the disk: 我的文档/没有"},
      {{"rm", "我的文档"}, 1, "rm: 我的文档 is a folder of the disk itself"},
      {{"mv", "没有", "我的文档"}, 4, "mv: no such item on the disk: 没有"},
      {{"mv", "我的文档", "没有"}, 3, "mv: no such item on the disk: 没有"},
      {{"mv", "我的图片", "我的文档"}, 1, "is a folder of the disk itself"},
      {{"rename", "没有", "新"}, 4, "rename: no such item on the disk: 没有"},
      {{"remark", "没有", "备注"}, 4, "remark: no such item on the disk: 没有"},
      {{"mkdir", "没有/新建"}, 3, "mkdir: no such folder on the disk: 没有; -p makes it too"},
      {{"mkdir", "我的文档"}, 1, "mkdir: 我的文档 exists already"},
      {{"passwd", "change", "--new-password-file", passwordFile}, 1, "passwd: the disk has no password"},
      {{"passwd", "remove"}, 1, "passwd: the disk has no password"},
  };
  for (const Refusal& r : refusals) {
    run = Kxdisk(r.args);
    EXPECT_EQ(r.status, run.status) << r.args[0] << " " << r.args[1];
    EXPECT_NE(std::string::npos, run.err.find(r.message)) << run.err;
  }
  // Nothing left to continue is no failure.
  run = Kxdisk({"resume", "我的文档"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("resume: nothing unfinished in 我的文档")) << run.err;
  // Compares the complete JSON texts, so a changed field or order counts as well as an item added
  // or removed.
  EXPECT_EQ(before, Kxdisk({"tree", "--json"}).out) << "nothing changed on the disk";

  run = Kxdisk({"ls", "--bogus"});
  // Mistakes in the command line have status 2 of their own, apart from the 1 of a command that
  // was understood and refused.
  EXPECT_EQ(2, run.status);
  EXPECT_NE(std::string::npos, run.err.find("kxdisk: unknown option --bogus for ls")) << run.err;

  // The server gone: a message, not a hang, and a status that says trying later may do.
  server.Stop();
  run = Kxdisk({"ls"});
  EXPECT_EQ(5, run.status);
  EXPECT_NE(std::string::npos, run.err.find("cannot reach the disk service at " + server.address)) << run.err;
}

TEST_F(KxdiskAgainstKxdiskd, AProtectedDiskOpensOnlyWithItsPassword) {
  // The items are made while the disk has no password yet, since Seed() logs in without giving
  // one.
  const Seeded seeded = Seed();
  {
    servertest::DiskClient owner;
    ASSERT_TRUE(owner.Open(server.address, server.port));
    // Fetched once and used twice: it logs the owner in, and the new password travels as its
    // digest enciphered with it. Both uses need the same value.
    const Bytes signature = server.Tokens(kUser).signature;
    ASSERT_EQ(0u, owner.Login(kUser, signature));
    const Bytes next = servertest::Cipher(signature, servertest::Digest(Gbk("磁盘密码")));
    ASSERT_EQ(0u, owner.Call(servertest::kDiskPassword, servertest::PasswordBody(kUser, 1, {}, next)).result);
  }
  const std::string right = top + "/disk-right", wrong = top + "/disk-wrong";
  // Each temporary stream closes at the end of its statement, so the files are complete before
  // kxdisk reads them. The line end is not part of the password: the digest above was taken
  // without it and this file still opens the disk. The wrong one differs by a single character.
  std::ofstream(right) << "磁盘密码\n";
  std::ofstream(wrong) << "磁盘密码?\n";

  // The digest is of the GBK text, as the Windows module sends it.
  // The log-in itself asks for it: without it no session is kept.
  Outcome run = Login();
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("no terminal")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(data + "/10001/session"));
  // The option stands before the command here and after it in the next log-in; both places have to
  // work.
  run = Kxdisk({"--disk-password-file", wrong, "login", "--uin", "10001", "--password-file", passwordFile});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("wrong disk password")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(data + "/10001/session"));
  run = Kxdisk({"login", "--uin", "10001", "--password-file", passwordFile, "--disk-password-file", right});
  ASSERT_EQ(0, run.status) << run.err;

  // Every later run asks again; the password is kept nowhere.
  run = Kxdisk({"ls", "资料"});
  // The session from the log-in just above is valid, yet it does not open the disk by itself, and
  // nothing of the listing may be printed.
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  run = Kxdisk({"ls", "--disk-password-file", wrong, "资料"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("wrong disk password")) << run.err;
  EXPECT_EQ("", run.out);
  run = Kxdisk({"ls", "--json", "--disk-password-file", right, "资料"});
  ASSERT_EQ(0, run.status) << run.err;
  // The parsed document is a temporary that lives until the end of this statement, and the pointer
  // from Named() must not be kept longer than that.
  EXPECT_EQ(seeded.doneKey, Named(json::parse(run.out), "报告.txt")->at("key"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    if (entry.is_regular_file()) {
      const std::string text = servertest::ReadFile(entry.path());
      // Searched in both encodings: UTF-8 as it stands in the password file and GBK as it goes
      // into the digest.
      EXPECT_EQ(std::string::npos, text.find("磁盘密码")) << entry.path();
      EXPECT_EQ(std::string::npos, text.find(Gbk("磁盘密码"))) << entry.path();
    }
  }
}

// The demo data: 10000 shares "共享资料" with 10001; mv of a friend's item copies it.
TEST_F(KxdiskAgainstKxdiskd, AFriendsShareIsListedDownloadedAndCopiedUnderUinColonPath) {
  // The fixture's service has no demo data, so a second one with its own address and accounts
  // takes its place for this test.
  server.Stop();
  KxdiskdProcess demo;
  servertest::ServerOptions options;
  options.args = {"--demo"};
  ASSERT_TRUE(demo.Start(options)) << demo.Log();
  std::string password;
  // Stops at the line that starts with the user number and a tab. When there is none the loop runs
  // to the end of the text, and the assertion after it fails instead of a wrong password being
  // used.
  for (std::istringstream lines(servertest::ReadFile(demo.data + "/demo-accounts.txt"));
       std::getline(lines, password);) {
    if (password.rfind("10001\t", 0) == 0) break;
  }
  ASSERT_EQ(0u, password.rfind("10001\t", 0));
  // Takes the second tab-separated field. The number and its tab are 6 characters; for "10001",
  // tab, "abc", tab the next tab is at 9, so 9 - 6 = 3 characters remain. The file is overwritten
  // because the fixture's password belongs to the other service.
  std::ofstream(passwordFile, std::ios::trunc) << password.substr(6).substr(0, password.find('\t', 6) - 6) << "\n";
  const std::vector<std::string> at = {"--server", demo.address, "--data", data};
  // Puts the demo service's options in front of the command; the false keeps the fixture from
  // adding those of its own server.
  auto kxdisk = [&](std::vector<std::string> args) {
    args.insert(args.begin(), at.begin(), at.end());
    return Kxdisk(args, false);
  };
  Outcome run = kxdisk({"login", "--uin", "10001", "--password-file", passwordFile});
  ASSERT_EQ(0, run.status) << run.err << demo.Log();

  run = kxdisk({"ls", "--json", "10000:"});
  ASSERT_EQ(0, run.status) << run.err;
  const json shares = json::parse(run.out);
  const json* shared = Named(shares, "共享资料");
  ASSERT_NE(nullptr, shared) << run.out;
  EXPECT_EQ("folder", shared->at("type"));
  EXPECT_NE(0u, shared->at("attributes").get<uint32_t>() & ATTR_SHARED);

  run = kxdisk({"tree", "--json", "10000:/共享资料"});
  ASSERT_EQ(0, run.status) << run.err;
  const json tree = json::parse(run.out);
  EXPECT_EQ("共享资料", tree.at("name"));
  ASSERT_FALSE(tree.at("children").empty()) << run.out;
  const json* welcome = Named(tree.at("children"), "欢迎.txt");
  ASSERT_NE(nullptr, welcome) << run.out;
  EXPECT_EQ("file", welcome->at("type"));
  // Sizes are bytes of the stored GBK text: 9 characters of 2 bytes and the line end make 20,
  // where UTF-8 would give 29.
  EXPECT_EQ(Gbk("欢迎使用公共资源。\r\n").size(), welcome->at("size"));
  EXPECT_EQ(false, welcome->at("partial"));
  run = kxdisk({"ls", "--json", "10000:/共享资料/欢迎.txt"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(welcome->at("key"), json::parse(run.out).at(0).at("key"));

  run = kxdisk({"ls", "10000:/共享资料/没有"});
  // The shared folder exists and only the last name is missing, so this is 4 and not 3, as on the
  // user's own disk.
  EXPECT_EQ(4, run.status);
  EXPECT_NE(std::string::npos, run.err.find("no such item on the disk: 10000:/共享资料/没有")) << run.err;

  // Downloaded from the share, and copied into the own disk: the friend keeps it.
  const std::string back = top + "/back";
  std::filesystem::create_directories(back);
  run = kxdisk({"get", "10000:/共享资料/欢迎.txt", back});
  ASSERT_EQ(0, run.status) << run.err << demo.Log();
  // The bytes arrive as they are stored; a download does not convert text to UTF-8.
  EXPECT_EQ(Gbk("欢迎使用公共资源。\r\n"), servertest::ReadFile(back + "/欢迎.txt"));
  run = kxdisk({"resume", "10000:/共享资料"});
  EXPECT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.err.find("nothing unfinished in 10000:/共享资料")) << run.err;
  run = kxdisk({"mv", "10000:/共享资料", "我的文档"});
  ASSERT_EQ(0, run.status) << run.err << demo.Log();
  run = kxdisk({"tree", "--json", "我的文档/共享资料"});
  ASSERT_EQ(0, run.status) << run.err;
  const json copy = json::parse(run.out);
  ASSERT_EQ(tree.at("children").size(), copy.at("children").size()) << run.out;
  const json* copied = Named(copy.at("children"), "欢迎.txt");
  ASSERT_NE(nullptr, copied) << run.out;
  EXPECT_EQ(welcome->at("size"), copied->at("size"));
  EXPECT_EQ(false, copied->at("partial"));
  // Lists the friend's folder once more, because a real move would have passed every check on the
  // copy.
  run = kxdisk({"ls", "--json", "10000:/共享资料"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(nullptr, Named(json::parse(run.out), "欢迎.txt")) << "still the friend's";
  demo.Stop();
}

TEST_F(KxdiskAgainstKxdiskd, HelpNeedsNoServerAndDefaultsNeedNoOptions) {
  // Passing false runs kxdisk without the fixture's options, so no service address or data folder
  // is given.
  Outcome run = Kxdisk({"--help"}, false);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(0u, run.out.find("usage: kxdisk"));
  run = Kxdisk({"get", "--help"}, false);
  EXPECT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.out.find("--yes and --no")) << run.out;
  run = Kxdisk({}, false);
  // A call without a command is a usage error, and standard output stays empty so that a pipe
  // receives nothing.
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("", run.out);
  // With only HOME set, the session is looked for under ~/.local/share/kxdisk.
  run = Kxdisk({"ls"}, false);
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("not signed in")) << run.err;
}

}  // namespace
}  // namespace kx
