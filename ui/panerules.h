// The rules of the tree and list panes that need no window: the folder history, the checks
// made before a folder is created, renamed or deleted, and the texts of the message area.
// Texts are GBK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The folders the user went through: at most 8 kept before a new one is added.
class NavigationHistory {
 public:
  static constexpr size_t kKept = 8;

  // A folder chosen by the user; true when it became a new entry.
  bool Record(uintptr_t node);
  // The entry that back or forward goes to, and it becomes current; 0 when there is none.
  uintptr_t Back();
  uintptr_t Forward();
  void Clear();
  // A node that is gone leaves the history; the current entry stays where it was.
  void Forget(uintptr_t node);

  int index() const { return index_; }
  int count() const { return static_cast<int>(nodes_.size()); }
  bool CanBack() const { return index_ > 0; }
  bool CanForward() const { return index_ < count() - 1; }
  const std::vector<uintptr_t>& nodes() const { return nodes_; }

 private:
  std::vector<uintptr_t> nodes_;
  int index_ = 0;
};

// The name of a new folder among folders named `siblings`: "新建文件夹", or with the first
// counter that clashes with none of them.
std::string NewFolderName(const std::vector<std::string>& siblings);

// What a finished label edit does.
struct RenameCheck {
  enum class Outcome { Nothing, BadCharacters, SameName, Rename };
  Outcome outcome = Outcome::Nothing;
  std::string name;      // the name to send (cut and trimmed)
  uint32_t message = 0;  // the string shown for BadCharacters and SameName
};
// `siblings` are the other items of the same folder.
RenameCheck CheckRename(std::string_view oldName, std::string_view typed, const std::vector<std::string>& siblings);
// At most `limit` bytes, never ending in the first half of a two-byte character.
std::string CutGbk(std::string_view text, size_t limit);

// One item the user wants deleted, as the checks see it.
struct DeleteCandidate {
  std::string name;
  bool isFile = false;
  bool friendItem = false;       // in the shared tree
  bool underSharedRoot = false;  // directly under the shared root (a friend's folder)
  bool systemFolder = false;     // a root or a folder the disk keeps
  bool busy = false;             // a task of it is unfinished
  bool pending = false;          // a local entry not yet on the disk
  bool underFavorites = false;   // below the favorites folder
};

struct DeleteCheck {
  enum class Outcome { Refuse, AskRemovePending, AskDelete };
  Outcome outcome = Outcome::Refuse;
  uint32_t message = 0;  // the refusal or the question's string id
  bool error = false;    // the refusal is an error box
  std::string text;      // the message as shown
};
// The tree's selection: one item.
DeleteCheck CheckDeleteOne(const DeleteCandidate& item);
// The list's selection: the whole list asked once.
DeleteCheck CheckDeleteSeveral(const std::vector<DeleteCandidate>& items);
// The favorites flag of the delete request.
constexpr int32_t kDeleteFavoritesFlag = 128;

// What an operation of the engines that failed shows: create folder, rename, remark, delete
// and move, with "文件"/"目录" and the name where the text has places; a reply refusing the
// content (1029) adds its own line to rename and remark.
enum class PaneOperation { MakeDir, Rename, Remark, Delete, Move };
std::string OperationFailureText(PaneOperation op, bool isFile, std::string_view name, int32_t code);

// The text of a listing that failed on the first opening: the version, busy and upgrading
// texts for 1022 to 1024, else the retry text.
uint32_t ListingFailureText(uint32_t code);
// The upgrade notice of the first opening; empty when the account gets none.
std::string UpgradeNotice(uint32_t level, uint32_t used, uint32_t total);

// "%u字节" below 1024 bytes, "%.2fKB" below 1 MB, else "%.2fMB".
std::string HintSize(uint32_t bytes);
// "最后更新:%s 大小:%s" with the local date "%d.%02d.%02d".
std::string FileHint(uint32_t modifyTime, uint32_t size);

// What is selected or inside the selected folder, for the status texts.
struct SelectionCounts {
  int files = 0;         // files on the disk, complete
  int pendingFiles = 0;  // files still to be sent, or unfinished
  int folders = 0;       // folders on the disk
  int pendingDirs = 0;   // local folders still to be created
};
// "%d个有效文件， %d个待传文件， %d个有效目录。", followed by the folders to create.
std::string CountsText(const SelectionCounts& counts);
// One folder: its name, "目录", and the counts of what it holds.
std::string FolderStatusText(std::string_view name, const SelectionCounts& inside);
// One file's name with its mark: "(待续传)" for an unfinished upload, "(未上传)" for a local one.
std::string FileLabel(std::string_view name, bool partial, bool local);

}  // namespace kx
