/*
 * Turns files the session may read into URLs: a single link, or a play list of several. Both
 * handlers check the level's limits, look the files up, pass them through Servable and ask
 * services.links for the URL. The first failure is the answer, so a play list is sent complete or
 * not at all.
 */
#include "protocol/command_ids.h"
#include "protocol/idfields.h"
#include "protocol/results.h"
#include "server/accounts/content_links.h"
#include "server/commands/handlers.h"
#include "server/commands/play_list.h"
#include "server/commands/reply.h"
#include "server/commands/share_access.h"
#include "server/commands/share_handlers.h"
#include "server/commands/wire.h"
#include "server/config.h"
#include "server/log.h"

namespace kx::server {
namespace {

constexpr size_t kMaxLinkText = 1024;
// Far above any level's limit; bounds the work of one request.
constexpr uint32_t kMaxPlayEntries = 1000;

// Content that a link can serve: complete, and not a favorites entry without content.
uint32_t Servable(const FileRecord& f) {
  if (f.attributes & ATTR_PARTIAL) return kResultIncomplete;
  if (f.link) return kResultRefused;
  return kResultOk;
}

Response TextReply(uint32_t command, const std::string& text) {
  ByteStream out(true);
  out.WriteString(text);
  return OkReply(command, out);
}

}  // namespace

void HandleDownloadLink(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t uin = in.ReadUInt32();
  // The value is not used, but it has to be read because the item id follows it.
  in.ReadUInt32();
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof(field));
  // The file's name as the client knows it; the link carries the stored name instead.
  const std::string text = in.ReadShortString();
  // The user number in the body grants nothing by itself; it must match the user who logged in.
  if (uin != state.uin) return done(Refused(CMD_GET_DOWNLOAD_LINK, kResultAccessDenied, state, "link"));
  if (text.size() > kMaxLinkText) return done(Refused(CMD_GET_DOWNLOAD_LINK, kResultBadRequest, state, "link"));
  if (!services.config.Limits(state.level).links) {
    return done(Refused(CMD_GET_DOWNLOAD_LINK, kResultAdvancedOnly, state, "link"));
  }
  const ReadableFile f = FindReadableByKey(services, state, field);
  // Servable looks at the file only when the lookup succeeded; otherwise the lookup's own result
  // goes to the client.
  uint32_t result = f.result == kResultOk ? Servable(f.file) : f.result;
  if (result != kResultOk) return done(Refused(CMD_GET_DOWNLOAD_LINK, result, state, "link"));
  const std::string url = services.links.FileUrl(TokenKind::kLink, state.uin, f.owner, f.file.key, services.now());
  // An empty URL is taken to mean that no link can be made.
  if (url.empty()) return done(Refused(CMD_GET_DOWNLOAD_LINK, kResultNotSupported, state, "link"));
  KXD_DEBUG("%s: %u made a download link", state.peer.c_str(), state.uin);
  done(TextReply(CMD_GET_DOWNLOAD_LINK, url));
}

void HandlePlayOnline(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t owner = in.ReadUInt32();
  const uint32_t n = in.ReadUInt32();
  // Has to precede the vector below, which would otherwise be sized from an unchecked count, up to
  // 4,294,967,295 entries, before one entry was read.
  if (n == 0 || n > kMaxPlayEntries) return done(Refused(CMD_PLAY_ONLINE, kResultBadRequest, state, "play"));
  struct Entry {
    uint8_t field[kItemIdSize];
  };
  std::vector<Entry> entries(n);
  for (Entry& e : entries) {
    in.ReadBytes(e.field, sizeof(e.field));
    in.ReadUInt32();  // size: the stored one counts
    in.ReadString();  // name: the stored one is shown
  }
  const LevelLimits level = services.config.Limits(state.level);
  // Zero means the level has no online play at all, which gets a different answer from asking for
  // too many. With a limit of 20, 20 entries pass and 21 are refused.
  if (level.playFiles == 0) return done(Refused(CMD_PLAY_ONLINE, kResultAdvancedOnly, state, "play"));
  if (n > level.playFiles) return done(Refused(CMD_PLAY_ONLINE, kResultTooManyFiles, state, "play"));
  // All files are looked up and checked before the first URL is made, so one refused file ends the
  // request without any FileUrl call.
  std::vector<ReadableFile> files;
  for (const Entry& e : entries) {
    ReadableFile f = FindReadableFile(services, state, owner, e.field);
    uint32_t result = f.result == kResultOk ? Servable(f.file) : f.result;
    // A file exactly at the limit still passes.
    if (result == kResultOk && f.file.size > level.playFileSize) result = kResultTooLarge;
    if (result != kResultOk) return done(Refused(CMD_PLAY_ONLINE, result, state, "play"));
    files.push_back(std::move(f));
  }
  std::vector<PlayEntry> list;
  // Read once, so every URL in the list is made for the same moment.
  const int64_t now = services.now();
  for (const ReadableFile& f : files) {
    PlayEntry e{f.file.name, services.links.FileUrl(TokenKind::kPlay, state.uin, f.owner, f.file.key, now)};
    if (e.url.empty()) return done(Refused(CMD_PLAY_ONLINE, kResultNotSupported, state, "play"));
    list.push_back(std::move(e));
  }
  KXD_DEBUG("%s: %u made a play list of %u files", state.peer.c_str(), state.uin, n);
  done(TextReply(CMD_PLAY_ONLINE, AsxPlayList(list)));
}

}  // namespace kx::server
