/*
 * Holds the pane's decisions apart from its windows: names, flags and numbers come in, and an
 * outcome, a string id or a finished text goes out. The checks for renaming and deleting change
 * nothing themselves; they stop at the first rule that fails, so the order of their tests decides
 * which message is reported. The folder history is the part that keeps state, a list of nodes and
 * the index of the current one, which have to change together.
 */
#include "ui/panerules.h"

#include <cstddef>
#include <cstdio>
#include <ctime>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "ui/textfill.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr int32_t kContentRefusedCode = 1029;
// In bytes, not characters: 63 two-byte characters (126 bytes) fit, 64 do not.
constexpr size_t kNameLimit = 127;

bool SameNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

bool Clashes(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (SameNoCase(n, name)) return true;
  }
  return false;
}

std::string Num(long long n) { return std::to_string(n); }

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Leaves the outcome as a new DeleteCheck has it, so that default has to mean that nothing is
// deleted.
DeleteCheck Refusal(uint32_t message, bool error) {
  DeleteCheck check;
  check.message = message;
  check.error = error;
  check.text = LoadKxString(message);
  return check;
}

}  // namespace

// Entries after the current one go, the oldest goes once more than the kept number are
// left, and the folder already current is not added twice.
bool NavigationHistory::Record(uintptr_t node) {
  if (index_ + 1 < count()) nodes_.erase(nodes_.begin() + index_ + 1, nodes_.end());
  // Tested before the new node is added, so the list can hold kKept + 1 entries afterwards. The
  // index moves down with the entries to stay on the same folder.
  if (nodes_.size() > kKept) {
    nodes_.erase(nodes_.begin());
    if (index_ > 0) --index_;
  }
  // The entries after the current one are already gone by now, even when nothing is added.
  if (index_ < count() && nodes_[static_cast<size_t>(index_)] == node) return false;
  nodes_.push_back(node);
  index_ = count() - 1;
  return true;
}

uintptr_t NavigationHistory::Back() {
  if (!CanBack()) return 0;
  --index_;
  return nodes_[static_cast<size_t>(index_)];
}

uintptr_t NavigationHistory::Forward() {
  if (!CanForward()) return 0;
  ++index_;
  return nodes_[static_cast<size_t>(index_)];
}

void NavigationHistory::Forget(uintptr_t node) {
  // Runs from the end so that an erase does not shift entries still to be looked at. Each one
  // removed at or before the current entry pulls the index back: with A B A C at the second A,
  // forgetting A leaves B C at B.
  for (size_t i = nodes_.size(); i-- > 0;) {
    if (nodes_[i] != node) continue;
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
    if (static_cast<int>(i) <= index_ && index_ > 0) --index_;
  }
  if (index_ >= count() && index_ > 0) index_ = count() - 1;
}

void NavigationHistory::Clear() {
  nodes_.clear();
  index_ = 0;
}

std::string NewFolderName(const std::vector<std::string>& siblings) {
  std::string name = LoadKxString(kIdsNewFolder);
  const std::string numbered = LoadKxString(kIdsNewFolderNumbered);
  // The plain name is tried first, then 1, 2 and so on; if the plain name and number 1 are taken,
  // number 2 is returned.
  for (int counter = 1; Clashes(siblings, name); ++counter) name = FillFields(numbered, {Num(counter)});
  return name;
}

std::string CutGbk(std::string_view text, size_t limit) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t len = GbkCharLength(text, end);
    // The limit counts bytes: with 127, a two-byte character after 126 single bytes would end at
    // 128, so the result stops at 126.
    if (end + len > limit) break;
    end += len;
  }
  return std::string(text.substr(0, end));
}

// Cut before trimming, as the label's text is; the cut never splits a two-byte character,
// which would leave half of one at the end of the name.
RenameCheck CheckRename(std::string_view oldName, std::string_view typed, const std::vector<std::string>& siblings) {
  RenameCheck check;
  check.name = Trimmed(CutGbk(typed, kNameLimit));
  // A change of case alone counts as no change and keeps the default outcome without a message.
  // This also keeps the item's own name among the siblings from being taken for a clash below.
  if (check.name.empty() || SameNoCase(check.name, oldName)) return check;
  if (!IsValidItemName(check.name)) {
    check.outcome = RenameCheck::Outcome::BadCharacters;
    check.message = kIdsBadCharacters;
  } else if (Clashes(siblings, check.name)) {
    check.outcome = RenameCheck::Outcome::SameName;
    check.message = kIdsSameName;
  } else {
    check.outcome = RenameCheck::Outcome::Rename;
  }
  return check;
}

DeleteCheck CheckDeleteOne(const DeleteCandidate& item) {
  if (item.friendItem && !item.underSharedRoot) return Refusal(kIdsNoDeleteShare, false);
  if (item.systemFolder) return Refusal(kIdsNoDeleteSystem, false);
  // Comes before the pending case, so an entry still to be made is refused while it is busy.
  if (item.busy) return Refusal(kIdsNoDeleteBusy, false);
  DeleteCheck check;
  if (item.pending) {
    check.outcome = DeleteCheck::Outcome::AskRemovePending;
    check.message = kIdsDeletePending;
    check.text = LoadKxString(kIdsDeletePending);
    return check;
  }
  check.outcome = DeleteCheck::Outcome::AskDelete;
  check.message = kIdsDeleteAsk;
  check.text =
      FillText(LoadKxString(kIdsDeleteAsk), {LoadKxString(item.isFile ? kIdsFileWord : kIdsFolderWord), item.name});
  return check;
}

DeleteCheck CheckDeleteSeveral(const std::vector<DeleteCandidate>& items) {
  // One pass per rule, so the reason given depends on the rules' order and not on the items'. A
  // system folder anywhere in the selection wins over a friend's item or a busy one listed before
  // it.
  for (const DeleteCandidate& item : items) {
    if (item.systemFolder) return Refusal(kIdsListHasSystem, true);
  }
  for (const DeleteCandidate& item : items) {
    if (item.friendItem && !item.underSharedRoot) return Refusal(kIdsNoDeleteShare, false);
  }
  for (const DeleteCandidate& item : items) {
    if (item.busy) return Refusal(kIdsListHasBusy, false);
  }
  DeleteCheck check;
  check.outcome = DeleteCheck::Outcome::AskDelete;
  check.message = kIdsDeleteSelected;
  check.text = LoadKxString(kIdsDeleteSelected);
  return check;
}

uint32_t ListingFailureText(uint32_t code) {
  switch (code) {
    case 1022:
      return kIdsVersionTooOld;
    case 1023:
      return kIdsServerBusy;
    case 1024:
      return kIdsServerUpgrading;
    default:
      return kIdsRefreshFailedRetry;
  }
}

// Members (level 1) hear of it only above 80 percent; an account using more than it has
// gets no notice at all.
std::string UpgradeNotice(uint32_t level, uint32_t used, uint32_t total) {
  // Also keeps `total - used` below from wrapping around, as both are unsigned.
  if (total < used) return std::string();
  uint32_t text = 0;
  if (level == 101) {
    text = kIdsNoticeLow;
  } else if (level == 2) {
    text = kIdsNoticeFree;
  } else if (level == 1 && static_cast<double>(used) / total > 0.8) {
    text = kIdsNoticeMember;
  }
  if (text == 0) return std::string();
  return FillText(LoadKxString(text), {FormatSize(total - used)});
}

std::string HintSize(uint32_t bytes) {
  if (bytes < 1024) return FillFields(LoadKxString(kIdsBytes), {Num(bytes)});
  char buf[32];
  // The unit is chosen before rounding: 1536 gives 1.50KB, while 1048575 still shows as 1024.00KB.
  if (bytes < 1048576) {
    std::snprintf(buf, sizeof buf, "%.2fKB", bytes / 1024.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2fMB", bytes / 1048576.0);
  }
  return buf;
}

std::string FileHint(uint32_t modifyTime, uint32_t size) {
  const time_t t = static_cast<time_t>(modifyTime);
  struct tm local = {};
  // A time that cannot be converted shows as 1900.01.00, from the zeroed fields.
  if (localtime_s(&local, &t) != 0) local = tm{};
  char date[32];
  std::snprintf(date, sizeof date, "%d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return FillText(LoadKxString(kIdsFileHint), {date, HintSize(size)});
}

std::string CountsText(const SelectionCounts& counts) {
  std::string text =
      FillFields(LoadKxString(kIdsContents), {Num(counts.files), Num(counts.pendingFiles), Num(counts.folders)});
  // The finished text becomes the first field of a longer one, so the folders to be made appear
  // only when there are some.
  if (counts.pendingDirs > 0) text = FillFields(LoadKxString(kIdsContentsDirsToMake), {text, Num(counts.pendingDirs)});
  return text;
}

std::string FolderStatusText(std::string_view name, const SelectionCounts& inside) {
  return std::string(name) + " " + LoadKxString(kIdsFolderWord) + " " + CountsText(inside);
}

std::string FileLabel(std::string_view name, bool partial, bool local) {
  std::string label(name);
  // Not being uploaded wins over being partial, so a label never gets both endings.
  if (local) return label + LoadKxString(kIdsNotUploaded);
  if (partial) label += LoadKxString(kIdsAwaitingResume);
  return label;
}

std::string OperationFailureText(PaneOperation op, bool isFile, std::string_view name, int32_t code) {
  const std::string word = LoadKxString(isFile ? kIdsFileWord : kIdsFolderWord);
  switch (op) {
    case PaneOperation::MakeDir:
      return LoadKxString(kIdsMakeDirFailed);
    case PaneOperation::Delete:
      return FillText(LoadKxString(kIdsDeleteFailed), {word, std::string(name)});
    case PaneOperation::Move:
      return FillText(LoadKxString(kIdsMoveFailed), {word, std::string(name)});
    case PaneOperation::Rename:
    case PaneOperation::Remark:
      // These two share the ending below, where the code matters: a refused content adds its
      // reason on a second line.
      break;
  }
  std::string text = LoadKxString(op == PaneOperation::Rename ? kIdsRenameFailed : kIdsRemarkFailed);
  if (code == kContentRefusedCode) text += "\n" + LoadKxString(kIdsContentRefused);
  return text;
}

}  // namespace kx
