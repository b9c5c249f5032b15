/*
 * Keeps one sign-in on disk between runs as two files: a session file in the user's own folder,
 * and a file named current that holds only the user number and so points to it. Saving writes the
 * session first and the pointer second; loading follows the pointer, parses the text and checks
 * that both name the same user. Removing works even when the session text can't be parsed, as the
 * number in the pointer is enough to find the file. Both files are read through one size-limited
 * reader and written through one replace-by-rename writer, and text holding signatures is wiped
 * after use.
 */
#include "cli/sessionfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "util/hex.h"
#include "util/text.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

constexpr const char* kMagic = "kxdisk-session 1";
constexpr size_t kSignatureBytes = 24;
constexpr size_t kValueAddedBytes = 32;
// The limit for both files, in bytes. A file of exactly 4096 bytes is still read; one more byte
// refuses it.
constexpr size_t kMaxSessionFile = 4096;

std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// An existing folder counts as made. The stat follows links, so a link to a folder is accepted as
// well, while a plain file of that name is an error.
bool MakeFolder(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st {};
  if (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error = Reason("cannot create the folder", path);
  return false;
}

// Writes `text` to a new file beside `path` (mode 0600) and renames it over `path`.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  // The temporary file is in the same folder as its target because rename can't replace a file
  // across file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);  // mode 0600
  if (fd < 0) {
    *error = Reason("cannot write", path);
    return false;
  }
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A short write only advances the count and goes round again; a real error leaves written
    // below the size, which the check after the loop catches.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == text.size() && fsync(fd) == 0;
  // Kept now because close may change errno before the message is built. When the write and fsync
  // went well, the error to report is that of rename, which is still in errno below.
  const int saved = errno;
  close(fd);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    if (ok) *error = Reason("cannot write", path);
    if (!ok) *error = "cannot write " + path + ": " + std::strerror(saved);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// The whole file, refused when it is larger than a session file can be or is not a regular
// file (a FIFO in its place must not stop every command, logout included). `why` says why.
bool ReadSmallFile(const std::string& path, std::string* text, bool* missing, std::string* why = nullptr) {
  *missing = false;
  std::string reason;
  if (why == nullptr) why = &reason;
  // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, so the type check
  // below gets its turn. O_NOFOLLOW makes a link in the last part of the path fail with ELOOP.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *missing = errno == ENOENT;
    *why = errno == ELOOP ? "a link, not a file" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so it concerns the very file that
  // is read next.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    close(fd);
    return false;
  }
  text->clear();
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *why = std::strerror(errno);
    if (n > 0 && text->size() + static_cast<size_t>(n) > kMaxSessionFile) *why = "larger than a session file can be";
    if (n <= 0 || text->size() + static_cast<size_t>(n) > kMaxSessionFile) {
      close(fd);
      // Only the end of the file gives true. After a read error or an oversized file the text may
      // hold a first part, which callers must not use.
      return n == 0;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
}

std::string CurrentPath(const std::string& data) { return data + "/current"; }
std::string SessionPath(const std::string& data, uint32_t uin) { return UserFolder(data, uin) + "/session"; }

}  // namespace

SessionRecord::~SessionRecord() {
  WipeSecret(&signature);
  WipeSecret(&valueAdded);
}

std::string UserFolder(const std::string& data, uint32_t uin) { return data + "/" + std::to_string(uin); }

bool EnsureUserFolder(const std::string& data, uint32_t uin, std::string* error) {
  // The data folder's parents are the user's own (~/.local/share); only the last is made.
  std::string parent = data;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // For "/home/u/.local/share/kxdisk" the part above is "/home/u/.local/share". A bare relative
  // name, or a folder directly below the root, has nothing above it to make.
  const size_t slash = parent.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string above = parent.substr(0, slash);
    struct stat st {};
    if (stat(above.c_str(), &st) != 0) {
      // ~/.local/share may not exist on a new account.
      std::string built;
      // Makes each prefix that ends before a slash, then the whole: "/home", "/home/u",
      // "/home/u/.local", "/home/u/.local/share". Starting at 1 skips the leading slash, which
      // would give an empty prefix. Those that exist fail with EEXIST and are passed over.
      for (size_t i = 1; i <= above.size(); ++i) {
        if (i == above.size() || above[i] == '/') {
          built = above.substr(0, i);
          if (mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = Reason("cannot create the folder", built);
            return false;
          }
        }
      }
    }
  }
  return MakeFolder(data, error) && MakeFolder(UserFolder(data, uin), error) &&
         MakeFolder(UserFolder(data, uin) + "/Temp", error);
}

// Hex keeps arbitrary bytes, line ends and spaces among them, from breaking the form of one key
// and one value a line.
std::string SessionText(const SessionRecord& r) {
  return std::string(kMagic) + "\nuin " + std::to_string(r.uin) + "\nnickname " + HexText(r.nickname) + "\nsignature " +
         HexText(r.signature) + "\nvalue-added " + HexText(r.valueAdded) + "\n";
}

bool ParseSessionText(const std::string& text, SessionRecord* out) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  // Filled apart from the caller's record, which stays untouched when the text is refused. Its
  // destructor wipes the signatures on every return.
  SessionRecord r;
  bool haveNickname = false;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    // A line without a space is all key with an empty value. Unknown keys are skipped, and a
    // repeated key overwrites the earlier value.
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (key == "uin") {
      if (!ParseUserNumber(value, &r.uin)) return false;
    } else if (key == "nickname") {
      haveNickname = FromHexText(value, &r.nickname);
      if (!haveNickname) return false;
    } else if (key == "signature") {
      if (!FromHexText(value, &r.signature) || r.signature.size() != kSignatureBytes) return false;
    } else if (key == "value-added") {
      if (!FromHexText(value, &r.valueAdded) || r.valueAdded.size() != kValueAddedBytes) return false;
    }
  }
  WipeSecret(&line);
  if (r.uin == 0 || r.signature.empty() || r.valueAdded.empty()) return false;
  out->uin = r.uin;
  out->nickname = r.nickname;
  out->signature = r.signature;
  out->valueAdded = r.valueAdded;
  return true;
}

bool SaveSession(const std::string& data, const SessionRecord& record, std::string* error) {
  if (!EnsureUserFolder(data, record.uin, error)) return false;
  std::string current;
  bool missing = false;
  uint32_t previous = 0;
  // Read before the pointer is overwritten, as this is the only place that names the previous
  // user. A pointer that can't be read doesn't stop the save.
  if (ReadSmallFile(CurrentPath(data), &current, &missing)) {
    while (!current.empty() && (current.back() == '\n' || current.back() == '\r')) current.pop_back();
    ParseUserNumber(current, &previous);
  }
  std::string text = SessionText(record);
  const bool saved = WriteFileAtomically(SessionPath(data, record.uin), text, error);
  WipeSecret(&text);
  // The pointer changes only after the session file is in place. If the first write fails, the
  // pointer still names the session that was current before.
  if (!saved || !WriteFileAtomically(CurrentPath(data), std::to_string(record.uin) + "\n", error)) return false;
  // Only the current session can be used or ended; another user's signatures go.
  if (previous != 0 && previous != record.uin) unlink(SessionPath(data, previous).c_str());
  return true;
}

bool LoadSession(const std::string& data, SessionRecord* record, std::string* error) {
  std::string current;
  bool missing = false;
  uint32_t uin = 0;
  std::string why;
  if (!ReadSmallFile(CurrentPath(data), &current, &missing, &why)) {
    *error = missing ? "not signed in; run \"kxdisk login --uin N\" first" : "cannot read " + CurrentPath(data) + ": " + why;
    return false;
  }
  while (!current.empty() && (current.back() == '\n' || current.back() == '\r')) current.pop_back();
  if (!ParseUserNumber(current, &uin)) {
    *error = CurrentPath(data) + " does not hold a user number; run \"kxdisk login\" again";
    return false;
  }
  const std::string path = SessionPath(data, uin);
  std::string text;
  if (!ReadSmallFile(path, &text, &missing, &why)) {
    *error = missing ? "not signed in; run \"kxdisk login --uin N\" first" : "cannot read " + path + ": " + why;
    return false;
  }
  // A session file copied into another user's folder parses well but carries the wrong number, so
  // it is refused like a damaged one.
  const bool parsed = ParseSessionText(text, record) && record->uin == uin;
  WipeSecret(&text);
  if (!parsed) {
    *error = "the session file " + path + " is damaged; run \"kxdisk login\" again";
    return false;
  }
  return true;
}

bool RemoveSession(const std::string& data, uint32_t* uin, std::string* error) {
  SessionRecord record;
  std::string reason;
  *uin = 0;
  if (LoadSession(data, &record, &reason)) *uin = record.uin;
  std::string current;
  bool missing = false;
  // When the session can't be loaded, the number is taken from the pointer alone, so a damaged
  // session file can still be removed.
  if (*uin == 0 && ReadSmallFile(CurrentPath(data), &current, &missing)) {
    while (!current.empty() && (current.back() == '\n' || current.back() == '\r')) current.pop_back();
    ParseUserNumber(current, uin);
  }
  bool removed = false;
  if (*uin != 0) {
    const std::string path = SessionPath(data, *uin);
    if (unlink(path.c_str()) == 0) {
      removed = true;
    } else if (errno != ENOENT) {
      *error = Reason("cannot remove", path);
      return false;
    }
  }
  // The pointer goes last: if the session file can't be removed, the pointer still names it and a
  // later call can try again.
  if (unlink(CurrentPath(data).c_str()) == 0) {
    removed = true;
  } else if (errno != ENOENT) {
    *error = Reason("cannot remove", CurrentPath(data));
    return false;
  }
  // A missing file is no failure in itself; false without a removal error means that neither file
  // was there.
  if (!removed) *error = "not signed in";
  return removed;
}

}  // namespace kx::cli
