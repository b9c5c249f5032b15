/*
 * Turns remote paths and item names between the user's UTF-8 and the disk's GBK, and finds the
 * item a path names in the model. ParseRemotePath splits and converts only; whether the item
 * exists is settled later by ResolvePath, and MissingPathStatus picks the exit status when it
 * found nothing. New names go through ParseItemName, which adds the checks of StoredNameRefusal.
 * Messages quote the user's own UTF-8 text, since the GBK form may not exist.
 */
#include "cli/remotepath.h"

#include "cli/args.h"

#include <cstdio>

#include "model/diskdatamanager.h"
#include "platform/textcodec.h"
#include "util/text.h"

namespace kx::cli {
namespace {

// "UIN:" at the start, followed by "/" or nothing: a friend's share.
bool SplitFriend(std::string_view text, uint32_t* uin, std::string_view* rest, std::string* error) {
  // Text that does not have the form is no error but an ordinary path: "a:b" has no digits before
  // the colon, and "12:x" has no "/" after it. True says only that the form fits; the caller
  // recognises a refused number by `uin` being 0.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view digits = text.substr(0, colon);
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  const std::string_view after = text.substr(colon + 1);
  if (!after.empty() && after.front() != '/') return false;
  *uin = 0;
  if (!ParseUserNumber(digits, uin)) *error = "not a user number: " + std::string(digits);
  *rest = after;
  return true;
}

}  // namespace

bool ParseRemotePath(std::string_view utf8, RemotePath* out, std::string* error) {
  RemotePath path;
  std::string_view rest = utf8;
  std::string friendError;
  if (SplitFriend(utf8, &path.friendUin, &rest, &friendError) && path.friendUin == 0) {
    *error = friendError;
    return false;
  }
  size_t start = 0;
  // The bound is inclusive, and the last name sets start to size + 1, which ends the loop. "a//b"
  // yields "a", an empty piece that is skipped, and "b"; "" and "/" yield no names, which is the
  // root.
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view name = rest.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;  // "/a", "a//b", "a/"
    if (name == "." || name == "..") {
      *error = "\"" + std::string(name) + "\" does not name an item of the disk: " + std::string(utf8);
      return false;
    }
    std::string gbk;
    if (!Utf8ToGbk(name, &gbk)) {
      *error = "the name \"" + std::string(name) + "\" cannot be written in the disk's character set (GBK)";
      return false;
    }
    path.names.push_back(std::move(gbk));
  }
  *out = std::move(path);
  return true;
}

std::string RemotePathText(const RemotePath& path) {
  std::string text = path.IsFriend() ? std::to_string(path.friendUin) + ":/" : std::string();
  for (size_t i = 0; i < path.names.size(); ++i) {
    if (i > 0) text += '/';
    text += Utf8(path.names[i]);
  }
  return text.empty() ? "/" : text;
}

bool ParseItemName(std::string_view utf8, std::string* gbk, std::string* error) {
  if (utf8.empty() || utf8 == "." || utf8 == "..") {
    *error = "not a name for an item: \"" + std::string(utf8) + "\"";
    return false;
  }
  // `gbk` is filled before the checks that follow, so after a false it may hold a refused name.
  if (!Utf8ToGbk(utf8, gbk)) {
    *error = "the name \"" + std::string(utf8) + "\" cannot be written in the disk's character set (GBK)";
    return false;
  }
  if (!IsValidItemName(*gbk)) {
    *error = "a name holds none of \\ / : * ? \" < > |: \"" + std::string(utf8) + "\"";
    return false;
  }
  const std::string refusal = StoredNameRefusal(*gbk);
  if (!refusal.empty()) {
    *error = "\"" + std::string(utf8) + "\": " + refusal;
    return false;
  }
  return true;
}

std::string StoredNameRefusal(const std::string& gbk) {
  switch (CheckStoredItemName(gbk)) {
    case StoredNameFault::kNone:
      return std::string();
    case StoredNameFault::kEmpty:
    case StoredNameFault::kDotsOrSpaces:
      return "the disk takes no name of only spaces or dots";
    case StoredNameFault::kTooLong:
      return "the name is longer than the disk takes (" + std::to_string(kMaxItemNameBytes) + " bytes in GBK)";
    case StoredNameFault::kReserved:
      return "the disk takes no name holding any of \\ / : * ? \" < > |";
    case StoredNameFault::kLoneByte:
      // Only this fault goes on to the scan below, which finds the character to name in the
      // message.
      break;
  }
  // The first character that is neither printable ASCII nor a double-byte character.
  for (size_t i = 0; i < gbk.size();) {
    // Stepping by whole characters matters: the second byte of a double-byte character can lie in
    // the ASCII range or above 0x7F and must not be judged alone.
    const size_t length = GbkCharLength(gbk, i);
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (length == 1 && (c < 0x20 || c >= 0x7F)) {
      if (c < 0x20 || c == 0x7F) return "the disk takes no control characters in a name";
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      std::string shown;
      if (!GbkToUtf8(gbk.substr(i, 1), &shown)) shown = "?";
      return "the disk takes no \"" + shown + "\" in a name (in GBK the single byte " + hex +
             "; only printable ASCII and double-byte characters)";
    }
    i += length;
  }
  return "the disk does not take this name";
}

DiskItem* ResolvePath(CKxDiskDataManager& model, const RemotePath& path, bool preferFile) {
  // A path without names ends here, with the own root or the friend's folder itself.
  DiskItem* at = path.IsFriend() ? model.FindFriendFolder(static_cast<int32_t>(path.friendUin)) : model.OwnRoot();
  if (at == nullptr) return nullptr;
  for (size_t i = 0; i < path.names.size(); ++i) {
    const std::string& name = path.names[i];
    const bool last = i + 1 == path.names.size();
    DiskItem* next = nullptr;
    for (const auto& dir : at->subDirs) {
      if (dir->name == name) {
        next = dir.get();
        break;
      }
    }
    // Files are looked at for the last name only, so "a.txt/b" finds nothing when "a.txt" is a
    // file. With `preferFile` a file replaces a folder of the same name, but the folder stays when
    // there is no such file.
    if (last && (next == nullptr || preferFile)) {
      for (const auto& file : at->files) {
        if (file->name == name) {
          next = file.get();
          break;
        }
      }
    }
    if (next == nullptr) return nullptr;
    at = next;
  }
  return at;
}

int MissingPathStatus(CKxDiskDataManager& model, const RemotePath& path, bool folderWanted) {
  // The root has no last name to take off, so it must be answered before pop_back. For
  // "docs/x.txt" the lookup below then asks for "docs": found, the file is what is missing; not
  // found, the folder is.
  if (folderWanted || path.IsRoot()) return kExitNoFolder;
  RemotePath parent = path;
  parent.names.pop_back();
  const DiskItem* dir = ResolvePath(model, parent, false);
  return dir != nullptr && dir->IsDirectory() ? kExitNoFile : kExitNoFolder;
}

}  // namespace kx::cli
