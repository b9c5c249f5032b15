#include "ui/taskmarks.h"

#include <algorithm>

#include "engine/messagetext.h"
#include "engine/taskkeys.h"
#include "util/text.h"

namespace kx {

namespace {

bool Same(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

const DiskItem* ChildNamed(const DiskItem* dir, std::string_view part, bool folders, bool files) {
  auto match = [&](const DiskItem& c) { return Same(c.name, part) || Same(c.treeKey, part); };
  if (folders) {
    for (const auto& d : dir->subDirs) {
      if (match(*d)) return d.get();
    }
  }
  if (files) {
    for (const auto& f : dir->files) {
      if (match(*f)) return f.get();
    }
  }
  return nullptr;
}

// The deepest folder of a tree path that exists and the names below it that do not. The last
// part is looked for among files, folders or both; when it exists `rest` is empty.
bool Walk(std::string_view path, CKxDiskDataManager& data, bool lastFolder, bool lastFile, const DiskItem** base,
          std::vector<std::string>* rest) {
  const std::vector<std::string> parts = SplitTreeParts(path);
  rest->clear();
  if (parts.empty()) return false;
  const DiskItem* at = Same(parts[0] + "\\", data.SharedRoot()->name + ":\\") ? data.SharedRoot() : data.OwnRoot();
  if (!Same(parts[0] + "\\", at->name + ":\\")) return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const DiskItem* next = ChildNamed(at, parts[i], !last || lastFolder, last && lastFile);
    if (!next) {
      rest->assign(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
      break;
    }
    at = next;
  }
  *base = at;
  return true;
}

bool SameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), Same);
}

bool Ends(const DiskTask& task) {
  return task.state == kStateFinished || task.state == kStateRetrying || task.state == kStateOpening;
}

bool Animated(int code, bool upload) {
  return upload ? code == kMarkUploading || code == kMarkReplacing : code == kMarkDownloading;
}

}  // namespace

int StillMark(const DiskItem& item, const DiskItem* ownRoot) {
  const DiskItem* root = &item;
  while (root->parent) root = root->parent;
  if (root != ownRoot) return kMarkNormal;
  if (!item.IsDirectory() && (item.attributes & ATTR_PARTIAL)) return kMarkUnfinished;
  if (item.IsDirectory() && item.parent && (item.attributes & ATTR_SHARED)) return kMarkShared;
  return kMarkNormal;
}

TaskMarks::~TaskMarks() { Clear(); }

void TaskMarks::Clear() {
  links_.clear();
  Animate();
}

TaskMarks::Link* TaskMarks::Find(const DiskTask* task) {
  for (Link& l : links_) {
    if (l.task == task) return &l;
  }
  return nullptr;
}

const TaskMarks::Link* TaskMarks::Find(const DiskTask* task) const {
  return const_cast<TaskMarks*>(this)->Find(task);
}

bool TaskMarks::Has(const DiskTask* task) const { return Find(task) != nullptr; }

const DiskItem* TaskMarks::ItemOf(const DiskTask* task) const {
  const Link* l = Find(task);
  return l ? l->item : nullptr;
}

bool TaskMarks::Added(const DiskTask& task, CKxDiskDataManager& data) {
  Remove(&task);
  Link link;
  link.task = &task;
  switch (task.type) {
    case TASK_UPLOAD:
      if (task.Has(TASK_BY_KEY)) {
        link.item = data.FindFile(KeyOf(task.target));
      } else {
        link.pending = true;
        link.target = task.target;
        link.directory = task.Has(TASK_DIR_ENTRY);
        if (task.Has(TASK_REPLACES)) link.item = data.FindByNamePath(task.target, true);
      }
      break;
    case TASK_DOWNLOAD:
      link.item = data.FindFile(KeyOf(task.path));
      break;
    case TASK_DELETE:
    case TASK_MOVE:
    case TASK_RENAME:
    case TASK_REMARK:
    case TASK_COPY_FROM_SHARE:
      link.item = data.FindByPath(task.path);
      link.subtree = true;
      break;
    case TASK_MAKE_DIR:
      link.pending = true;
      link.directory = true;
      link.pendingBase = data.FindDir(task.offset);
      link.pendingNames.assign(1, task.target);
      if (!link.pendingBase) return false;
      break;
    case TASK_GET_SHARERS:
      link.item = data.SharedRoot();
      break;
    case TASK_LIST_SHARED:
      link.item = data.FindFriendFolder(static_cast<int32_t>(task.firstNumber));
      break;
    default:
      return false;
  }
  if (!link.item && !link.pending) return false;
  links_.push_back(std::move(link));
  return true;
}

// An upload's file changes under it: the old one is gone once deleted, the new entry is what it
// works on once the service made it.
void TaskMarks::Resolve(Link* link, const DiskTask& task, CKxDiskDataManager& data) const {
  if (task.type != TASK_UPLOAD || task.Has(TASK_BY_KEY)) return;
  if (task.state == kStateDeletingReplaced) {
    link->item = nullptr;
    return;
  }
  if (task.state == kStateCreatingDir) link->creating = task.text;
  const DiskItem* base = nullptr;
  std::vector<std::string> rest;
  if (Walk(task.target, data, link->directory, !link->directory, &base, &rest) && rest.empty()) link->item = base;
}

bool TaskMarks::StateChanged(const DiskTask& task, CKxDiskDataManager& data) {
  Link* link = Find(&task);
  if (!link) return false;
  if (Ends(task)) {
    Remove(&task);
    return true;
  }
  const NodeMark before = Shown(*link);
  const DiskItem* item = link->item;
  Resolve(link, task, data);
  int code = link->code;
  if (task.type == TASK_UPLOAD) {
    if (task.state == kStateCreatingFile) code = task.Has(TASK_REPLACES) ? kMarkReplacing : kMarkUploading;
    if (task.state == kStateDeletingReplaced) code = kMarkReplacing;
    if (task.state == kStateSending) code = kMarkUploading;
  } else if (task.type == TASK_DOWNLOAD) {
    if (task.state == kStateReceiving || task.state == kStateDownloadRequested) code = kMarkDownloading;
  }
  SetCode(link, code);
  link = Find(&task);
  return !link || !(Shown(*link) == before) || link->item != item;
}

void TaskMarks::SetCode(Link* link, int code) {
  link->code = code;
  Animate();
}

void TaskMarks::Remove(const DiskTask* task) {
  links_.erase(std::remove_if(links_.begin(), links_.end(), [task](const Link& l) { return l.task == task; }),
               links_.end());
  Animate();
}

// One node per kind moves at a time; the next one starts once the last is still again.
void TaskMarks::Animate() {
  for (bool upload : {true, false}) {
    Animation& a = upload ? upload_ : download_;
    const uintptr_t timer = upload ? kUploadAnimationTimer : kDownloadAnimationTimer;
    if (a.task) {
      const Link* l = Find(a.task);
      if (l && Animated(l->code, upload)) continue;
      a = Animation();
      if (timers_) timers_->KillTimer(timer);
    }
    for (const Link& l : links_) {
      if (!Animated(l.code, upload)) continue;
      a.task = l.task;
      a.frame = 0;
      if (timers_) timers_->SetTimer(timer, kAnimationMs);
      break;
    }
  }
}

bool TaskMarks::OnTimer(uintptr_t id) {
  Animation* a = id == kUploadAnimationTimer ? &upload_ : id == kDownloadAnimationTimer ? &download_ : nullptr;
  if (!a || !a->task) return false;
  a->frame = (a->frame + 1) % kAnimationFrames;
  return true;
}

NodeMark TaskMarks::Shown(const Link& link) const {
  NodeMark m;
  m.task = link.task;
  if (Animated(link.code, true) || Animated(link.code, false)) {
    const Animation& a = link.code == kMarkDownloading ? download_ : upload_;
    if (a.task == link.task) {
      m.code = link.code;
      m.frame = a.frame;
    }
    return m;
  }
  m.code = link.code;
  return m;
}

NodeMark TaskMarks::MarkOf(const DiskItem* item, const DiskItem* ownRoot) const {
  if (!item) return NodeMark();
  for (const Link& l : links_) {
    if (l.item != item) continue;
    NodeMark m = Shown(l);
    if (m.code == kMarkNormal) m.code = StillMark(*item, ownRoot);
    return m;
  }
  for (const DiskItem* up = item->parent; up; up = up->parent) {
    for (const Link& l : links_) {
      if (l.subtree && l.item == up) return NodeMark{kMarkBusy, 0, l.task};
    }
  }
  NodeMark m;
  m.code = StillMark(*item, ownRoot);
  return m;
}

NodeMark TaskMarks::MarkOf(const PendingNode& node) const {
  const Link* l = Find(node.task);
  if (!l) return NodeMark{kMarkGone, 0, nullptr};
  if (node.entry) return Shown(*l);
  // The folder the upload is making now shows as it will be.
  if (!l->creating.empty() && Same(l->creating, node.name())) return NodeMark{kMarkNormal, 0, node.task};
  return NodeMark{kMarkBusy, 0, node.task};
}

const DiskTask* TaskMarks::TaskOn(const DiskItem* item) const {
  if (!item) return nullptr;
  for (const Link& l : links_) {
    if (l.item == item) return l.task;
  }
  for (const DiskItem* up = item->parent; up; up = up->parent) {
    for (const Link& l : links_) {
      if (l.subtree && l.item == up) return l.task;
    }
  }
  return nullptr;
}

std::vector<PendingNode> TaskMarks::Pending(CKxDiskDataManager& data) const {
  std::vector<PendingNode> nodes;
  for (const Link& l : links_) {
    if (!l.pending) continue;
    const DiskItem* base = l.pendingBase;
    std::vector<std::string> rest = l.pendingNames;
    if (!l.target.empty()) {
      if (!Walk(l.target, data, l.directory, !l.directory, &base, &rest)) continue;
    } else if (!base || ChildNamed(base, rest.back(), true, false)) {
      continue;
    }
    for (size_t n = 1; n <= rest.size(); ++n) {
      PendingNode node;
      node.base = base;
      node.names.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
      node.entry = n == rest.size();
      node.directory = !node.entry || l.directory;
      node.task = l.task;
      auto same = [&](const PendingNode& o) {
        return o.base == node.base && o.directory == node.directory && SameNames(o.names, node.names);
      };
      if (std::none_of(nodes.begin(), nodes.end(), same)) nodes.push_back(std::move(node));
    }
  }
  return nodes;
}

const DiskTask* TaskMarks::PendingAt(std::string_view treePath, CKxDiskDataManager& data) const {
  const DiskItem* base = nullptr;
  std::vector<std::string> rest;
  if (!Walk(treePath, data, true, true, &base, &rest) || rest.empty()) return nullptr;
  // The first task whose entries still to be made lead through that path.
  for (const Link& l : links_) {
    if (!l.pending) continue;
    const DiskItem* at = l.pendingBase;
    std::vector<std::string> names = l.pendingNames;
    if (!l.target.empty()) {
      if (!Walk(l.target, data, l.directory, !l.directory, &at, &names)) continue;
    } else if (!at || ChildNamed(at, names.back(), true, false)) {
      continue;
    }
    if (at == base && names.size() >= rest.size() &&
        std::equal(rest.begin(), rest.end(), names.begin(), Same)) {
      return l.task;
    }
  }
  return nullptr;
}

}  // namespace kx
