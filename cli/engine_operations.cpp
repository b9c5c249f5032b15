// kxdisk's transfers and edits on the task engine: each command resolves its remote paths in
// the listed model, refuses what cannot be done before anything is queued, then queues the
// engine's operations and waits for all of them.
#include <algorithm>
#include <filesystem>
#include <set>

#include "cli/console.h"
#include "cli/diskpasswd.h"
#include "cli/operations.h"
#include "cli/putnames.h"
#include "cli/taskrun.h"
#include "engine/downloadfiles.h"
#include "model/diskdatamanager.h"
#include "platform/paths.h"
#include "platform/posix/localnames.h"
#include "platform/textcodec.h"
#include "util/pathparts.h"

namespace kx::cli {
namespace {

// The path as the user wrote it, in GBK for the engine's messages.
std::string LabelOf(const RemotePath& path) {
  std::string gbk;
  return Utf8ToGbk(RemotePathText(path), &gbk) ? gbk : RemotePathText(path);
}

std::string AbsoluteLocal(const std::string& utf8) {
  std::error_code ec;
  std::string path = std::filesystem::absolute(std::filesystem::path(utf8), ec).lexically_normal().string();
  if (ec) path = utf8;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsProtectedItem(const DiskItem& item) {
  return item.parent == nullptr || (item.IsDirectory() && IsSystemDirId(item.DirId()));
}

DiskItem* ChildNamed(DiskItem& dir, const std::string& name, bool folder) {
  for (auto& c : folder ? dir.subDirs : dir.files) {
    if (c->name == name) return c.get();
  }
  return nullptr;
}

// Lists each friend named in `paths` once.
bool ListFriends(const std::vector<RemotePath>& paths, DiskAccess& disk, Console& console, const char* command) {
  std::set<uint32_t> listed;
  for (const RemotePath& p : paths) {
    if (!p.IsFriend() || !listed.insert(p.friendUin).second) continue;
    std::string error;
    if (disk.ListFriend(p.friendUin, &error) != kExitOk) {
      console.Error(std::string(command) + ": " + error);
      return false;
    }
  }
  return true;
}

// Every item is there before anything is queued: a missing one changes nothing.
bool ResolveAll(const std::vector<RemotePath>& paths, DiskAccess& disk, Console& console, const char* command,
                std::vector<DiskItem*>* items) {
  bool ok = true;
  for (const RemotePath& p : paths) {
    DiskItem* item = ResolvePath(disk.Model(), p, false);
    if (item == nullptr) {
      console.Error(std::string(command) + ": no such item on the disk: " + RemotePathText(p));
      ok = false;
    }
    items->push_back(item);
  }
  return ok;
}

// Files of an unfinished upload under `remote` that came from the same local file resume by
// key instead of asking to be replaced.
void ResumeSameUploads(TaskRun& run, const std::string& local, DiskItem& remoteDir) {
  CKxDiskDataManager& model = run.Model();
  const std::string name = GetFileNamePart(local);
  if (FolderExists(local)) {
    DiskItem* sub = ChildNamed(remoteDir, name, true);
    std::vector<FolderEntry> entries;
    if (sub == nullptr || !ListFolder(local, &entries)) return;
    for (const FolderEntry& e : entries) ResumeSameUploads(run, local + "/" + e.name, *sub);
    return;
  }
  DiskItem* file = ChildNamed(remoteDir, name, false);
  std::string recorded;
  ItemId pending;
  uint32_t size = 0;
  // A replacement of this file from the same local file that broke off: it goes on, unasked.
  if (file != nullptr && (file->attributes & ATTR_PARTIAL) == 0 &&
      model.ReadReplaceRecord(file->serverKey, &pending, &recorded, &size) && recorded == local &&
      FileSizeOf(local) == static_cast<int64_t>(size)) {
    run.Prompts().SkipReplaceOf(local);
    run.Engine().ResumeReplace(file->serverKey, false);
    return;
  }
  if (file == nullptr || (file->attributes & ATTR_PARTIAL) == 0 ||
      !model.ReadUploadRecord(file->serverKey, &recorded) || recorded != local ||
      FileSizeOf(local) != static_cast<int64_t>(file->size)) {
    return;
  }
  run.Prompts().SkipReplaceOf(local);
  run.Engine().ResumeUpload(file->serverKey, false, 0, 0);
}

// What `resume` finds under `item`: unfinished uploads with their record, downloads with a
// temporary file of their record.
void QueueUnfinished(TaskRun& run, DiskItem& item, bool named, int* found) {
  CKxDiskDataManager& model = run.Model();
  if (item.IsDirectory()) {
    for (auto& f : item.files) QueueUnfinished(run, *f, false, found);
    for (auto& d : item.subDirs) QueueUnfinished(run, *d, false, found);
    return;
  }
  std::string path;
  if (item.attributes & ATTR_PARTIAL) {
    if (!model.ReadUploadRecord(item.serverKey, &path)) {
      if (named) run.Fail(ShownText(item.name) + ": no record of the local file; upload it again with put");
      return;
    }
    ++*found;
    if (FileSizeOf(path) != static_cast<int64_t>(item.size)) {
      run.Fail(ShownPath(path) + " is missing or changed since its upload began; upload it again with put");
      return;
    }
    run.Engine().ResumeUpload(item.serverKey, false, 0, 0);
    return;
  }
  ItemId pending;
  uint32_t size = 0;
  if (model.ReadReplaceRecord(item.serverKey, &pending, &path, &size)) {
    ++*found;
    if (FileSizeOf(path) != static_cast<int64_t>(size)) {
      run.Fail(ShownPath(path) + " is missing or changed since it began to replace " + ShownText(item.name) +
               "; upload it again with put");
      return;
    }
    run.Engine().ResumeReplace(item.serverKey, false);
    return;
  }
  std::string final;
  if (!model.ReadDownloadTempPath(item.serverKey, &path) || FileSizeOf(path) < 0 || !FinalPathOf(path, &final)) {
    return;
  }
  ++*found;
  run.Engine().DownloadPath(model.GetItemPath(&item), final.substr(0, final.rfind(kPathSeparator)), false);
}

class EngineOperations final : public DiskOperations {
 public:
  int Put(const PutRequest& request, DiskAccess& disk, Console& console) override {
    // Every name the upload would give the disk is checked before the disk is even opened.
    std::vector<std::string> paths;
    for (const std::string& local : request.localPaths) paths.push_back(EnginePath(AbsoluteLocal(local)));
    const std::vector<RefusedName> refused = FindRefusedNames(paths);
    std::set<std::string> leftOut;
    for (const RefusedName& r : refused) {
      console.Error("put: " + ShownPath(r.enginePath) + ": " + r.reason +
                    (request.skipBadNames ? (r.folder ? "; left out with all it holds" : "; left out") : ""));
      leftOut.insert(r.enginePath);
    }
    if (!refused.empty() && !request.skipBadNames) {
      console.Error("put: nothing was uploaded: rename " +
                    std::string(refused.size() == 1 ? "that name" : "those names") +
                    ", or leave them out with --skip-bad-names");
      return kExitFailed;
    }
    paths.erase(std::remove_if(paths.begin(), paths.end(), [&](const std::string& p) { return leftOut.count(p) != 0; }),
                paths.end());
    const int open = disk.Open();
    if (open != kExitOk) return open;
    DiskItem* dir = ResolvePath(disk.Model(), request.targetDir, false);
    if (dir == nullptr || !dir->IsDirectory()) {
      console.Error("put: no such folder on the disk: " + RemotePathText(request.targetDir));
      return kExitFailed;
    }
    if (paths.empty()) return kExitOk;
    TaskRun run(disk, console, "put", request.replace);
    if (!leftOut.empty()) {
      run.Engine().SetUploadFilter([leftOut](const std::string& local) { return leftOut.count(local) == 0; });
    }
    for (const std::string& path : paths) ResumeSameUploads(run, path, *dir);
    run.Engine().UploadPaths(paths, dir->DirId(), 0);
    return run.Wait();
  }

  int Get(const GetRequest& request, DiskAccess& disk, Console& console) override {
    const int open = disk.Open();
    if (open != kExitOk) return open;
    std::vector<DiskItem*> items;
    if (!ListFriends(request.remotePaths, disk, console, "get") ||
        !ResolveAll(request.remotePaths, disk, console, "get", &items)) {
      return kExitFailed;
    }
    std::string folder;
    if (!EngineLocalPath(AbsoluteLocal(request.localDir), &folder)) {
      console.Error("get: " + request.localDir + ": the name cannot be written in the disk's character set (GBK)");
      return kExitFailed;
    }
    TaskRun run(disk, console, "get", request.replace);
    std::vector<std::string> treePaths;
    for (DiskItem* item : items) treePaths.push_back(disk.Model().GetItemPath(item));
    run.Engine().DownloadPaths(treePaths, folder);
    return run.Wait();
  }

  int Resume(const std::vector<RemotePath>& paths, DiskAccess& disk, Console& console) override {
    const int open = disk.Open();
    if (open != kExitOk) return open;
    std::vector<DiskItem*> items;
    if (!ListFriends(paths, disk, console, "resume") || !ResolveAll(paths, disk, console, "resume", &items)) {
      return kExitFailed;
    }
    TaskRun run(disk, console, "resume", ReplacePolicy::kNo);
    int found = 0;
    if (paths.empty()) {
      QueueUnfinished(run, *disk.Model().OwnRoot(), false, &found);
    } else {
      for (size_t i = 0; i < items.size(); ++i) {
        const int before = found;
        QueueUnfinished(run, *items[i], true, &found);
        if (found == before && run.Failed() == 0) run.Fail("nothing unfinished in " + RemotePathText(paths[i]));
      }
    }
    if (found == 0 && run.Failed() == 0) console.Note("resume: nothing unfinished");
    return run.Wait();
  }

  int Edit(const EditRequest& request, DiskAccess& disk, Console& console) override {
    const char* command = CommandName(request.command);
    const int open = disk.Open();
    if (open != kExitOk) return open;
    CKxDiskDataManager& model = disk.Model();
    if (request.command == Command::kMkdir) return MakeDir(request.items.front(), disk, console);
    std::vector<DiskItem*> items;
    if (!ListFriends(request.items, disk, console, command) ||
        !ResolveAll(request.items, disk, console, command, &items)) {
      return kExitFailed;
    }
    DiskItem* target = nullptr;
    if (request.command == Command::kMv) {
      target = items.back();
      items.pop_back();
      if (!target->IsDirectory() || request.items.back().IsFriend()) {
        console.Error("mv: not a folder of the own disk: " + RemotePathText(request.items.back()));
        return kExitFailed;
      }
    }
    for (size_t i = 0; i < items.size(); ++i) {
      const RemotePath& p = request.items[i];
      if (IsProtectedItem(*items[i]) && !p.IsFriend()) {
        console.Error(std::string(command) + ": " + RemotePathText(p) + " is a folder of the disk itself");
        return kExitFailed;
      }
      if (p.IsFriend() && request.command != Command::kMv) {
        console.Error(std::string(command) + ": " + RemotePathText(p) + " belongs to " + std::to_string(p.friendUin));
        return kExitFailed;
      }
      for (const DiskItem* at = target; at != nullptr; at = at->parent) {
        if (at == items[i]) {
          console.Error("mv: " + RemotePathText(p) + " cannot go into itself");
          return kExitFailed;
        }
      }
    }
    TaskRun run(disk, console, command, ReplacePolicy::kNo);
    std::vector<std::string> own;
    std::vector<std::string> shared;
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string path = model.GetItemPath(items[i]);
      run.Label(path, LabelOf(request.items[i]));
      switch (request.command) {
        case Command::kRename:
          run.Engine().QueueRename(path, request.text);
          break;
        case Command::kRemark:
          run.Engine().QueueRemark(path, request.text);
          break;
        case Command::kRm:
          run.Engine().QueueDelete(path, 0);
          break;
        default:
          (request.items[i].IsFriend() ? shared : own).push_back(path);
          break;
      }
    }
    // A friend's item cannot be taken away from the friend: it is copied.
    if (!own.empty()) run.Engine().QueueMove(own, target->DirId());
    if (!shared.empty()) run.Engine().QueueCopyFromFriends(shared, target->DirId());
    return run.Wait();
  }

  int Password(const PasswordRequest& request, DiskAccess& disk, Console& console) override {
    const int open = disk.Open();
    if (open != kExitOk) return open;
    return ChangeDiskPassword(request, disk, console);
  }

 private:
  static int MakeDir(const RemotePath& path, DiskAccess& disk, Console& console) {
    RemotePath parentPath = path;
    parentPath.names.pop_back();
    DiskItem* parent = ResolvePath(disk.Model(), parentPath, false);
    if (parent == nullptr || !parent->IsDirectory()) {
      console.Error("mkdir: no such folder on the disk: " + RemotePathText(parentPath));
      return kExitFailed;
    }
    const std::string& name = path.names.back();
    if (ChildNamed(*parent, name, true) != nullptr || ChildNamed(*parent, name, false) != nullptr) {
      console.Error("mkdir: " + RemotePathText(path) + " exists already");
      return kExitFailed;
    }
    TaskRun run(disk, console, "mkdir", ReplacePolicy::kNo);
    const std::string parentTree = disk.Model().GetItemPath(parent);
    run.Label(parentTree, LabelOf(path));
    run.Engine().QueueMakeDir(parentTree, name);
    return run.Wait();
  }
};

}  // namespace

std::unique_ptr<DiskOperations> MakeEngineOperations() { return std::make_unique<EngineOperations>(); }

}  // namespace kx::cli
