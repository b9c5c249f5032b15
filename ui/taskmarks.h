// The marks of the disk tree while tasks work on it, without a window: which task works on which
// item, the busy and transfer marks, the two 350 ms animations, and the entries an upload or a
// new folder will make, shown before they exist on the service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disktask.h"
#include "model/diskdatamanager.h"

namespace kx {

// Display states; a code is also the index of its overlay picture.
enum : int {
  kMarkUploading = 8,   // a new file's data is being sent
  kMarkReplacing = 9,   // sent over a file of that name, or its old file being deleted
  kMarkDownloading = 10,
  kMarkBusy = 11,       // queued, or an edit of the item or a folder above it runs
  kMarkGone = 12,       // an entry whose task failed before it was made
  kMarkUnfinished = 13, // the file exists on the service, partially uploaded
  kMarkShared = 14,     // an own folder shared with friends
  kMarkNormal = 0xFFFF,
  // Not a task's: the waiting entry of a folder being listed, turning.
  kMarkRefreshing = 0x10000,
};

constexpr uintptr_t kUploadAnimationTimer = 3;
constexpr uintptr_t kDownloadAnimationTimer = 4;
constexpr uint32_t kAnimationMs = 350;
constexpr int kAnimationFrames = 3;

// The window whose timers run the animations.
class MarkTimers {
 public:
  virtual ~MarkTimers() = default;
  virtual void SetTimer(uintptr_t id, uint32_t ms) = 0;
  virtual void KillTimer(uintptr_t id) = 0;
};

// How a node is drawn: the code, and the frame while it is animated.
struct NodeMark {
  int code = kMarkNormal;
  int frame = 0;
  const DiskTask* task = nullptr;
  bool operator==(const NodeMark& o) const { return code == o.code && frame == o.frame && task == o.task; }
};

// An entry still to be made: a folder on an upload's way, its file (or empty folder), a new
// folder queued. `base` is the deepest folder that exists; `names` lead from it to the entry.
struct PendingNode {
  const DiskItem* base = nullptr;
  std::vector<std::string> names;
  bool directory = false;
  const DiskTask* task = nullptr;  // the first task that needs it
  bool entry = false;              // the task's own entry, not a folder on its way
  const std::string& name() const { return names.back(); }
};

// A still item's mark: 13 for an own partial file, 14 for a shared own folder, else normal.
int StillMark(const DiskItem& item, const DiskItem* ownRoot);

class TaskMarks {
 public:
  explicit TaskMarks(MarkTimers* timers) : timers_(timers) {}
  ~TaskMarks();
  TaskMarks(const TaskMarks&) = delete;
  TaskMarks& operator=(const TaskMarks&) = delete;

  // An engine queued a task; what it works on is read from `data` now. True when it marks
  // anything.
  bool Added(const DiskTask& task, CKxDiskDataManager& data);
  // A task's state changed; an ended task loses its marks. True when a mark changed.
  bool StateChanged(const DiskTask& task, CKxDiskDataManager& data);
  // One of the animation timers fired: the next frame. True when a node is to be drawn again.
  bool OnTimer(uintptr_t id);
  // Every mark goes (the engines are gone).
  void Clear();

  // How the item's node is drawn: its task's mark, busy under a folder being edited, or still.
  NodeMark MarkOf(const DiskItem* item, const DiskItem* ownRoot) const;
  NodeMark MarkOf(const PendingNode& node) const;
  // The task that works on the item (or on a folder above it, for an edit); null when none.
  const DiskTask* TaskOn(const DiskItem* item) const;
  // The entries still to be made as the data stands now, every folder before what is in it.
  std::vector<PendingNode> Pending(CKxDiskDataManager& data) const;
  // The task of the pending entry at a tree path (names or tree keys), null when none.
  const DiskTask* PendingAt(std::string_view treePath, CKxDiskDataManager& data) const;
  // The task whose node is animated (uploads or downloads), null when none.
  const DiskTask* animated(bool upload) const { return upload ? upload_.task : download_.task; }
  int frame(bool upload) const { return upload ? upload_.frame : download_.frame; }
  // The item a task works on now; null for none, or for an entry still to be made.
  const DiskItem* ItemOf(const DiskTask* task) const;
  bool Has(const DiskTask* task) const;

 private:
  struct Link {
    const DiskTask* task = nullptr;
    const DiskItem* item = nullptr;  // compared, read only while the data holds it
    bool subtree = false;
    // An upload by path or a new folder: the entry it makes, from `pendingBase`.
    bool pending = false;
    const DiskItem* pendingBase = nullptr;
    std::vector<std::string> pendingNames;
    std::string target;  // an upload's tree path
    bool directory = false;
    std::string creating;  // the folder an upload is making now
    int code = kMarkBusy;
  };
  struct Animation {
    const DiskTask* task = nullptr;
    int frame = 0;
  };
  Link* Find(const DiskTask* task);
  const Link* Find(const DiskTask* task) const;
  void Resolve(Link* link, const DiskTask& task, CKxDiskDataManager& data) const;
  void SetCode(Link* link, int code);
  void Remove(const DiskTask* task);
  void Animate();
  NodeMark Shown(const Link& link) const;

  MarkTimers* timers_;
  std::vector<Link> links_;  // in the order the tasks were queued
  Animation upload_, download_;
};

}  // namespace kx
