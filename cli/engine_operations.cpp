// kxdisk's transfers and edits on the task engine: each command resolves its remote paths in
// the listed model, refuses what cannot be done before anything is queued, then queues the
// engine's operations and waits for all of them.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "cli/console.h"
#include "cli/consoleprompts.h"
#include "cli/diskpasswd.h"
#include "cli/operations.h"
#include "cli/putnames.h"
#include "cli/taskrun.h"
#include "engine/downloadfiles.h"
#include "engine/uploadrules.h"
#include "model/diskdatamanager.h"
#include "protocol/sharerecords.h"
#include "platform/paths.h"
#include "platform/posix/localnames.h"
#include "platform/textcodec.h"
#include "util/base64.h"
#include "util/pathparts.h"

namespace kx::cli {
namespace {

// The path as the user wrote it, in GBK for the engine's messages.
std::string LabelOf(const RemotePath& path) {
  // Falls back to the UTF-8 text when a character has no GBK form, so a label is there in either
  // case.
  std::string gbk;
  return Utf8ToGbk(RemotePathText(path), &gbk) ? gbk : RemotePathText(path);
}

// The result has no "." or ".." parts and no trailing slash, so "dir" and "dir/" give the same
// path and the same last name. From /home/u, "a/../b/" becomes /home/u/b. The cleaning works on
// the text alone: symbolic links are not resolved.
std::string AbsoluteLocal(const std::string& utf8) {
  std::error_code ec;
  std::string path = std::filesystem::absolute(std::filesystem::path(utf8), ec).lexically_normal().string();
  // Without a usable absolute path the text goes on as the user wrote it; only its trailing
  // slashes are cut.
  if (ec) path = utf8;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An item without a parent is a root. The other protected ones are folders whose id is a system
// id, so a file inside a tree is not protected by this test.
bool IsProtectedItem(const DiskItem& item) {
  return item.parent == nullptr || (item.IsDirectory() && IsSystemDirId(item.DirId()));
}

// Compares the names byte by byte in one of the two lists, so a file and a folder of the same name
// are told apart by `folder`. The pointer belongs to the tree and holds only while the item stays
// there.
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
    // A path on the own disk is skipped before its number reaches the set. A friend named twice
    // fails the insert the second time, so the friend's share is asked for once.
    if (!p.IsFriend() || !listed.insert(p.friendUin).second) continue;
    std::string error;
    const int status = disk.ListFriend(p.friendUin, &error);
    if (status != kExitOk) {
      console.Error(std::string(command) + ": " + error);
      return false;
    }
    // Text that comes with kExitOk is a remark, such as a friend who shares nothing, and does not
    // stop the command.
    if (!error.empty()) console.Note(std::string(command) + ": " + error);
  }
  return true;
}

// Every item is there before anything is queued: a missing one changes nothing.
// kExitOk, or the status of the first missing one.
int ResolveAll(const std::vector<RemotePath>& paths, DiskAccess& disk, Console& console, const char* command,
               std::vector<DiskItem*>* items) {
  // `items` gets one entry per path, null for a missing one, so its indexes match those of
  // `paths`. The loop goes on after a miss so that the user sees all missing items in one run.
  int status = kExitOk;
  for (const RemotePath& p : paths) {
    DiskItem* item = ResolvePath(disk.Model(), p, false);
    if (item == nullptr) {
      console.Error(std::string(command) + ": no such item on the disk: " + RemotePathText(p));
      if (status == kExitOk) status = MissingPathStatus(disk.Model(), p, false);
    }
    items->push_back(item);
  }
  return status;
}

// Items below a folder, counted to `most` at most.
size_t CountBelow(const DiskItem& dir, size_t most) {
  // Walks the tree with its own stack. The limit is tested between folders, not between items, so
  // the result can pass `most`: with 1, a folder of 5 files gives 5. Callers should test for "at
  // least", not for equality.
  size_t n = 0;
  std::vector<const DiskItem*> pending{&dir};
  while (!pending.empty() && n < most) {
    const DiskItem* at = pending.back();
    pending.pop_back();
    n += at->files.size() + at->subDirs.size();
    for (const auto& d : at->subDirs) pending.push_back(d.get());
  }
  return n;
}

// Files of an unfinished upload under `remote` that came from the same local file resume by
// key instead of asking to be replaced.
void ResumeSameUploads(TaskRun& run, const std::string& local, DiskItem& remoteDir) {
  // Walks the local and the remote tree side by side and goes down only where a folder of the same
  // name is on both. It queues resumes only; the caller still queues the upload of the same
  // source.
  CKxDiskDataManager& model = run.Model();
  const std::string name = GetFileNamePart(local);
  if (FolderExists(local)) {
    DiskItem* sub = ChildNamed(remoteDir, name, true);
    std::vector<FolderEntry> entries;
    // With no such folder on the disk there is nothing below it that could have been left
    // unfinished.
    if (sub == nullptr || !ListFolder(local, &entries)) return;
    for (const FolderEntry& e : entries) ResumeSameUploads(run, local + "/" + e.name, *sub);
    return;
  }
  // Two kinds of unfinished work are told apart by ATTR_PARTIAL: a file without it may have a
  // replace record, a file with it may have an upload record. In both, the recorded local path and
  // the size must match.
  DiskItem* file = ChildNamed(remoteDir, name, false);
  std::string recorded;
  ItemId pending;
  uint32_t size = 0;
  // A replacement of this file from the same local file that broke off: it goes on, unasked.
  if (file != nullptr && (file->attributes & ATTR_PARTIAL) == 0 &&
      model.ReadReplaceRecord(file->serverKey, &pending, &recorded, &size) && recorded == local &&
      FileSizeOf(local) == static_cast<int64_t>(size)) {
    // The upload queued afterwards meets this same file, and the prompt to replace it is switched
    // off for this local path.
    run.Prompts().SkipReplaceOf(local);
    run.Engine().ResumeReplace(file->serverKey, false);
    return;
  }
  // If one of these tests fails the file is treated as an ordinary name clash, which the replace
  // policy of the run decides.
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
  // `found` counts the items that have a record, even those that turn out not to be resumable. So
  // a failure on such an item is not followed by a note that nothing was unfinished.
  CKxDiskDataManager& model = run.Model();
  if (item.IsDirectory()) {
    // Items reached through a folder are passed as not named: a partial file without a record is
    // then skipped silently, where one named by the user is reported as a failure.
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
    // The local file must still have the size the item has on the disk's side. A missing file
    // fails the same comparison, hence the one message for both cases.
    if (FileSizeOf(path) != static_cast<int64_t>(item.size)) {
      run.Fail(ShownPath(path) + " is missing or changed since its upload began; upload it again with put");
      return;
    }
    run.Engine().ResumeUpload(item.serverKey, false, 0, 0);
    return;
  }
  ItemId pending;
  uint32_t size = 0;
  // Reached only for an item that is not partial. The size comes from the record here, not from
  // the item, because the item describes the file being replaced.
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
  // A download counts as unfinished when its temporary path is recorded, that file still exists (a
  // size below zero means it does not) and the final path can be worked out from it. Otherwise the
  // item is passed over without a message.
  if (!model.ReadDownloadTempPath(item.serverKey, &path) || FileSizeOf(path) < 0 || !FinalPathOf(path, &final)) {
    return;
  }
  ++*found;
  // The engine wants the folder, not the file, so the last part of the final path is cut off:
  // /home/u/a.txt gives /home/u.
  run.Engine().DownloadPath(model.GetItemPath(&item), final.substr(0, final.rfind(kPathSeparator)), false);
}

// Files and folders a source holds as the upload counts them, counted to just past the
// engine's limits of one operation.
void CountUpload(const std::string& path, const std::set<std::string>& leftOut, uint32_t* files, uint32_t* folders) {
  // Adds to the two counters, which the caller must set to zero. A step adds at most one, so
  // counting ends at one past a limit: with a limit of 1000, a folder of 5000 files gives 1001
  // files. That is enough for the caller to see that the source is too large, without walking all
  // of it.
  std::vector<std::string> pending{path};
  while (!pending.empty() && *files <= kUploadMaxFiles && *folders <= kUploadMaxFolders) {
    const std::string at = pending.back();
    pending.pop_back();
    if (leftOut.count(at) != 0) continue;
    const PathKind kind = KindOfPath(at);
    if (kind != PathKind::kFolder) {
      // What is neither a file nor a folder adds nothing.
      if (kind == PathKind::kFile) ++*files;
      continue;
    }
    ++*folders;
    std::vector<FolderEntry> entries;
    // A folder that cannot be listed still counts as one folder.
    if (!ListFolder(at, &entries)) continue;
    // A path that already ends in a separator, such as the root, must not get a second one, or its
    // entries would not compare equal to the paths in `leftOut`.
    const std::string prefix = at.back() == kPathSeparator ? at : at + kPathSeparator;
    for (const FolderEntry& e : entries) pending.push_back(prefix + e.name);
  }
}

// The engine stops one upload operation at 1000 files or folders: the sources go in batches
// under that, and a folder larger than one batch is made first and filled batch by batch.
// With several engines a batch's sources are spread over them in turn: each source is one
// engine's, so no two engines make the same folder. A folder that holds more files than the
// engines could share is made first and its entries spread the same way.
// The batches are queued without waiting for each other: only the folders to be made are
// waited for, all of one depth together, so the engines do not run dry after every folder.
void PutInBatches(TaskRun& run, const std::vector<std::string>& paths, DiskItem& top,
                  const std::set<std::string>& leftOut, size_t engines, Console& console) {
  // Local sources that all go into one remote folder.
  struct Group {
    std::vector<std::string> paths;
    DiskItem* dir;
  };
  // A source folder to be filled entry by entry. It keeps the parent, not the folder itself,
  // because the folder may not be in the tree until the wait is over. The parent's pointer must
  // therefore stay valid across that wait.
  struct Made {
    std::string path;
    DiskItem* parent;
  };
  // Kept over all groups and levels, so that many small batches do not all start at the first
  // engine.
  size_t nextEngine = 0;
  // The work goes level by level. The first level is the user's sources; each later one holds the
  // entries of the folders that were too large or worth spreading on the level before.
  std::vector<Group> level{{paths, &top}};
  while (!level.empty()) {
    std::vector<Made> made;  // folders to fill once they exist
    bool making = false;
    for (Group& group : level) {
      DiskItem& dir = *group.dir;
      std::vector<std::string> batch;
      uint32_t batchFiles = 0;
      uint32_t batchFolders = 0;
      // Sends off the collected batch and empties it. A batch belongs to one group, since its
      // uploads all carry the id of that group's folder.
      auto flush = [&] {
        if (batch.empty()) return;
        // The resumes, and the prompts they switch off, come before the uploads of the same paths
        // are queued.
        for (const std::string& path : batch) ResumeSameUploads(run, path, dir);
        const size_t used = std::min(engines, batch.size());
        for (size_t e = 0; e < used; ++e) {
          std::vector<std::string> share;
          // Deals the sources out like cards: 5 sources over 3 engines give shares of sources 0
          // and 3, 1 and 4, and 2. With nextEngine at 2 these go to engines 2, 0 and 1.
          for (size_t k = e; k < batch.size(); k += used) share.push_back(batch[k]);
          run.EngineAt((nextEngine + e) % engines).UploadPaths(share, dir.DirId(), 0);
        }
        nextEngine = (nextEngine + used) % engines;
        batch.clear();
        batchFiles = batchFolders = 0;
      };
      for (const std::string& path : group.paths) {
        if (run.Interrupted()) return;
        uint32_t files = 0;
        uint32_t folders = 0;
        CountUpload(path, leftOut, &files, &folders);
        // Spreading pays only when there are at least two files for each engine: with 3 engines a
        // folder of 6 files is opened up, one of 5 goes whole to a single engine. A plain file has
        // no folders and is not spread.
        const bool spread = engines > 1 && folders > 0 && files >= 2 * engines;
        if (!spread && files <= kUploadMaxFiles && folders <= kUploadMaxFolders) {
          // The limits hold for the batch as a whole. With a limit of 1000 and 600 files
          // collected, a source of 500 first sends the 600 off and then starts a new batch.
          if (batchFiles + files > kUploadMaxFiles || batchFolders + folders > kUploadMaxFolders) flush();
          batch.push_back(path);
          batchFiles += files;
          batchFolders += folders;
          continue;
        }
        // What gets here is a folder, either over a limit or worth spreading. It is not uploaded
        // as one source: its remote folder is made if needed, and its entries become a group of
        // the next level.
        const std::string name = GetFileNamePart(path);
        if (ChildNamed(dir, name, true) == nullptr) {
          if (ChildNamed(dir, name, false) != nullptr) {
            // Only this source is given up; the others of the group go on.
            run.Fail(ShownPath(path) + ": a file of that name is in the folder on the disk");
            continue;
          }
          const std::string parentTree = run.Model().GetItemPath(&dir);
          run.Label(parentTree, name);
          // The folders of one level lie in parents that exist already, so different engines can
          // make them without waiting for each other.
          run.EngineAt(nextEngine).QueueMakeDir(parentTree, name);
          nextEngine = (nextEngine + 1) % engines;
          making = true;
        }
        made.push_back({path, &dir});
      }
      // Sends the rest of the group before the next group starts, because the next one has another
      // target folder.
      flush();
    }
    // No folder is left to fill. The last batches are only queued at this point; the caller waits
    // for them.
    if (made.empty()) break;
    // Runs what is queued, so that the new folders are there for their entries.
    if (making) run.Wait(false);
    if (run.Interrupted()) return;
    std::vector<Group> next;
    for (const Made& m : made) {
      // Making a folder hands back no item, so the folder is looked up by name in its parent after
      // the wait.
      DiskItem* sub = ChildNamed(*m.parent, GetFileNamePart(m.path), true);
      if (sub == nullptr) continue;  // its failure is reported
      std::vector<FolderEntry> entries;
      if (!ListFolder(m.path, &entries)) {
        console.Error("put: cannot list " + ShownPath(m.path));
        continue;
      }
      const std::string prefix = m.path.back() == kPathSeparator ? m.path : m.path + kPathSeparator;
      Group g{{}, sub};
      for (const FolderEntry& e : entries) {
        // Left-out entries must be dropped here: CountUpload gives 0 files and 0 folders for them,
        // which would pass the limits and put them into a batch as sources of their own.
        if (leftOut.count(prefix + e.name) == 0) g.paths.push_back(prefix + e.name);
      }
      next.push_back(std::move(g));
    }
    level = std::move(next);
  }
}

// One file to download and where it goes, so that a folder's files can be shared out among
// engines.
struct FileTo {
  // The file's path in the model's tree, as GetItemPath gives it.
  std::string treePath;
  std::string folder;  // the engines' form
};

// The files under `item` with the local folder each goes into; the folders are made here (an
// empty one too), as the engine's download of a folder makes them.
bool SpreadFiles(CKxDiskDataManager& model, DiskItem& item, const std::string& folder, std::vector<FileTo>* files,
                 Console& console) {
  struct Step {
    DiskItem* dir;
    std::string folder;
  };
  // A single file goes straight into `folder`; no local folder is made for it.
  if (!item.IsDirectory()) {
    files->push_back({model.GetItemPath(&item), folder});
    return true;
  }
  // A folder is handled before its subfolders are pushed, which mkdir needs since it makes one
  // level only. With target /home/u and a remote folder a that holds b, /home/u/a is made first,
  // then /home/u/a/b.
  std::vector<Step> pending{{&item, folder}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    const std::string local = step.folder + kPathSeparator + step.dir->name;
    const std::string shown = ShownPath(local);
    // EEXIST is let through so that a repeated get can fill folders that are there already. It is
    // also the answer when a file has that name, which the next check catches.
    if (mkdir(SystemPath(local).c_str(), 0777) != 0 && errno != EEXIST) {
      console.Error("get: cannot make the folder " + shown + ": " + std::strerror(errno));
      return false;
    }
    if (!FolderExists(local)) {
      console.Error("get: " + shown + " is there and is not a folder");
      return false;
    }
    for (auto& f : step.dir->files) files->push_back({model.GetItemPath(f.get()), local});
    for (auto& d : step.dir->subDirs) pending.push_back({d.get(), local});
  }
  return true;
}

// Holds no state between calls: the disk and the console come in with each request. Problems found
// before the TaskRun exists go to the console and end the command with nothing queued.
class EngineOperations final : public DiskOperations {
 public:
  int Put(const PutRequest& request, DiskAccess& disk, Console& console) override {
    // Every name the upload would give the disk is checked before the disk is even opened.
    std::vector<std::string> paths;
    // Brought to the engine's form first, because the refused names, the upload filter and the
    // walk in CountUpload are all matched as text in that form.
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
    // Removes only sources that are refused themselves. Refused names deeper inside a source stay
    // in `leftOut` and are skipped when its folder is walked.
    paths.erase(std::remove_if(paths.begin(), paths.end(), [&](const std::string& p) { return leftOut.count(p) != 0; }),
                paths.end());
    const int open = disk.Open();
    if (open != kExitOk) return open;
    DiskItem* dir = ResolvePath(disk.Model(), request.targetDir, false);
    if (dir == nullptr || !dir->IsDirectory()) {
      console.Error("put: no such folder on the disk: " + RemotePathText(request.targetDir));
      return kExitNoFolder;
    }
    // All sources were left out. The target folder has been checked by now, so a wrong one is
    // still reported.
    if (paths.empty()) return kExitOk;
    TaskRun run(disk, console, "put", request.replace);
    // At least 1 even when the option is zero or negative, since the engine indexes are taken
    // modulo this number.
    const size_t engines = static_cast<size_t>(std::max(1, disk.Options().transfers));
    if (!leftOut.empty()) {
      for (size_t e = 0; e < engines; ++e) {
        // A folder that fits a batch is handed over whole and the engine walks it, so each engine
        // needs the filter too. The filter owns a copy of the set, so it does not depend on this
        // function's variables.
        run.EngineAt(e).SetUploadFilter([leftOut](const std::string& local) { return leftOut.count(local) == 0; });
      }
    }
    PutInBatches(run, paths, *dir, leftOut, engines, console);
    return run.Wait();
  }

  int Get(const GetRequest& request, DiskAccess& disk, Console& console) override {
    const int open = disk.Open();
    if (open != kExitOk) return open;
    std::vector<DiskItem*> items;
    // A friend's items are in the model only after the friend is listed, so this has to come
    // before the paths are resolved.
    if (!ListFriends(request.remotePaths, disk, console, "get")) return kExitFailed;
    const int found = ResolveAll(request.remotePaths, disk, console, "get", &items);
    if (found != kExitOk) return found;
    std::string folder;
    if (!EngineLocalPath(AbsoluteLocal(request.localDir), &folder)) {
      console.Error("get: " + request.localDir + ": the name cannot be written in the disk's character set (GBK)");
      return kExitFailed;
    }
    TaskRun run(disk, console, "get", request.replace);
    std::vector<std::string> treePaths;
    for (DiskItem* item : items) treePaths.push_back(disk.Model().GetItemPath(item));
    const size_t engines = static_cast<size_t>(std::max(1, disk.Options().transfers));
    std::vector<FileTo> files;
    bool folders = false;
    for (DiskItem* item : items) folders = folders || item->IsDirectory();
    // One engine, or one file, leaves nothing to share out: the paths go over as they are and the
    // engine makes the folders itself.
    if (engines == 1 || (!folders && items.size() == 1)) {
      run.Engine().DownloadPaths(treePaths, folder);
      return run.Wait();
    }
    // The files of all the folders, spread over the engines in turn; the local folders first.
    for (DiskItem* item : items) {
      // Nothing is queued until every item has been spread, so a folder that cannot be made ends
      // the command before the first download. Folders made by then stay.
      if (!SpreadFiles(disk.Model(), *item, folder, &files, console)) return kExitFailed;
    }
    for (size_t k = 0; k < files.size(); ++k) {
      // With 3 engines, files 0 to 4 go to engines 0, 1, 2, 0 and 1.
      run.EngineAt(k % engines).DownloadPath(files[k].treePath, files[k].folder, false);
    }
    return run.Wait();
  }

  int Resume(const std::vector<RemotePath>& paths, DiskAccess& disk, Console& console) override {
    const int open = disk.Open();
    if (open != kExitOk) return open;
    std::vector<DiskItem*> items;
    if (!ListFriends(paths, disk, console, "resume")) return kExitFailed;
    const int resolved = ResolveAll(paths, disk, console, "resume", &items);
    if (resolved != kExitOk) return resolved;
    TaskRun run(disk, console, "resume", ReplacePolicy::kNo);
    int found = 0;
    // Without paths the search covers the own disk only; a friend's files are looked at when they
    // are named.
    if (paths.empty()) {
      QueueUnfinished(run, *disk.Model().OwnRoot(), false, &found);
    } else {
      for (size_t i = 0; i < items.size(); ++i) {
        const int before = found;
        QueueUnfinished(run, *items[i], true, &found);
        // Nothing left to do is no failure: the work is done.
        if (found == before && run.Failed() == 0) console.Note("resume: nothing unfinished in " + RemotePathText(paths[i]));
      }
    }
    // Failures are tested as well, because a partial file without a record is reported as failed
    // but not counted in `found`.
    if (found == 0 && run.Failed() == 0) console.Note("resume: nothing unfinished");
    return run.Wait();
  }

  int Edit(const EditRequest& request, DiskAccess& disk, Console& console) override {
    const char* command = CommandName(request.command);
    const int open = disk.Open();
    if (open != kExitOk) return open;
    CKxDiskDataManager& model = disk.Model();
    // Handled before the paths are resolved, because the folder to be made is normally not there
    // and ResolveAll would refuse it.
    if (request.command == Command::kMkdir) return MakeDir(request.items.front(), request.parents, disk, console);
    std::vector<DiskItem*> items;
    if (!ListFriends(request.items, disk, console, command)) return kExitFailed;
    const int resolved = ResolveAll(request.items, disk, console, command, &items);
    if (resolved != kExitOk) {
      // mv's last operand is the folder it moves into.
      if (request.command == Command::kMv && items.back() == nullptr) return kExitNoFolder;
      return resolved;
    }
    DiskItem* target = nullptr;
    if (request.command == Command::kMv) {
      // The target leaves the list at its end, so the remaining items keep the same indexes as
      // request.items.
      target = items.back();
      items.pop_back();
      if (!target->IsDirectory() || request.items.back().IsFriend()) {
        console.Error("mv: not a folder of the own disk: " + RemotePathText(request.items.back()));
        return kExitFailed;
      }
    }
    for (size_t i = 0; i < items.size(); ++i) {
      const RemotePath& p = request.items[i];
      // The rule guards the own disk. For a friend's item the next check decides: only mv accepts
      // it, and there it becomes a copy.
      if (IsProtectedItem(*items[i]) && !p.IsFriend()) {
        console.Error(std::string(command) + ": " + RemotePathText(p) + " is a folder of the disk itself");
        return kExitFailed;
      }
      if (p.IsFriend() && request.command != Command::kMv) {
        console.Error(std::string(command) + ": " + RemotePathText(p) + " belongs to " + std::to_string(p.friendUin));
        return kExitFailed;
      }
      // Climbs from the target to the root looking for the item. Moving /a into /a/b meets b, then
      // a, and is refused; so is /a into /a. For other commands the target is null and the loop
      // does not run.
      for (const DiskItem* at = target; at != nullptr; at = at->parent) {
        if (at == items[i]) {
          console.Error("mv: " + RemotePathText(p) + " cannot go into itself");
          return kExitFailed;
        }
      }
      // An empty folder goes without a question. The questions are all asked in this loop, before
      // the first delete is queued, so one "no" keeps everything, also the items confirmed
      // earlier.
      if (request.command == Command::kRm && !request.recursive && items[i]->IsDirectory() &&
          CountBelow(*items[i], 1) > 0 && !ConfirmFolderDelete(p, *items[i], console)) {
        return kExitFailed;
      }
    }
    TaskRun run(disk, console, command, ReplacePolicy::kNo);
    // mv collects its paths here instead of queuing them one by one, so that one move and one copy
    // carry them all.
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
    // One mv may name own and friends' items together; then both operations are queued and the
    // wait covers both.
    if (!shared.empty()) run.Engine().QueueCopyFromFriends(shared, target->DirId());
    return run.Wait();
  }

  int Link(const std::vector<RemotePath>& files, DiskAccess& disk, Console& console) override {
    const int open = disk.Open();
    if (open != kExitOk) return open;
    std::vector<DiskItem*> items;
    const int found = ResolveAll(files, disk, console, "link", &items);
    if (found != kExitOk) return found;
    for (size_t i = 0; i < items.size(); ++i) {
      // All items are checked before the run starts, so one folder among the files means no links
      // at all.
      if (items[i]->IsDirectory()) {
        console.Error("link: " + RemotePathText(files[i]) + " is a folder; links are of files");
        return kExitFailed;
      }
    }
    TaskRun run(disk, console, "link", ReplacePolicy::kNo);
    std::vector<std::string> paths;
    for (size_t i = 0; i < items.size(); ++i) {
      paths.push_back(disk.Model().GetItemPath(items[i]));
      run.Label(paths.back(), LabelOf(files[i]));
    }
    run.Engine().QueueDownloadLinks(paths);
    return run.Wait();
  }

  int Share(const ShareChange& change, DiskAccess& disk, Console& console) override {
    const int open = disk.Open();
    if (open != kExitOk) return open;
    DiskItem* folder = ResolvePath(disk.Model(), change.folder, false);
    if (folder == nullptr || !folder->IsDirectory()) {
      console.Error("share: no such folder on the disk: " + RemotePathText(change.folder));
      return kExitNoFolder;
    }
    if (folder->parent == nullptr) {
      console.Error("share: the root of the disk cannot be shared; name a folder");
      return kExitFailed;
    }
    std::string error;
    std::vector<uint32_t> current;
    // The service's present list is needed first: the request sends the complete new list, not
    // just the change.
    int status = disk.ShareUsers(folder->DirId(), &current, &error);
    if (status != kExitOk) {
      console.Error("share: " + error);
      return status;
    }
    // A set, so that a number named twice or already on the list changes nothing.
    std::set<uint32_t> list(current.begin(), current.end());
    std::vector<uint32_t> added;
    std::vector<uint32_t> removed;
    if (change.add) {
      std::vector<uint32_t> friends;
      status = disk.Friends(&friends, &error);
      if (status != kExitOk) {
        console.Error("share: " + error);
        return status;
      }
      const std::set<uint32_t> known(friends.begin(), friends.end());
      for (uint32_t uin : change.friends) {
        // One unknown number refuses the whole change, also for the friends named before it.
        if (known.count(uin) == 0) {
          console.Error("share: " + std::to_string(uin) + " is not among your friends; nothing was changed");
          return kExitFailed;
        }
        // Only numbers new to the list count as added. With 11 and 12 on the list, adding 12 and
        // 13 makes it 11, 12, 13, and `added` holds just 13.
        if (list.insert(uin).second) added.push_back(uin);
      }
    } else {
      for (uint32_t uin : change.friends) {
        // Removing does not consult the friends list, so someone who is no longer a friend can
        // still be taken off. A number that is not on the list is noted and the others go on.
        if (list.erase(uin) != 0) {
          removed.push_back(uin);
        } else {
          console.Note("share: " + RemotePathText(change.folder) + " is not shared with " + std::to_string(uin));
        }
      }
    }
    if (added.empty() && removed.empty()) {
      console.Note("share: nothing to change");
      return kExitOk;
    }
    TaskRun run(disk, console, "share", ReplacePolicy::kNo);
    run.Label(disk.Model().GetItemPath(folder), LabelOf(change.folder));
    // Takes the whole resulting list together with the differences; an empty list ends the sharing
    // of the folder.
    run.Engine().QueueSetShare(folder->DirId(), std::vector<uint32_t>(list.begin(), list.end()), added, removed);
    status = run.Wait();
    if (status == kExitOk) {
      console.Note("share: " + RemotePathText(change.folder) +
                   (list.empty() ? " is shared with nobody now" : " is shared with " + std::to_string(list.size()) +
                                                                    (list.size() == 1 ? " friend" : " friends")));
    }
    return status;
  }

  int Mail(const MailOrder& order, DiskAccess& disk, Console& console) override {
    const int open = disk.Open();
    if (open != kExitOk) return open;
    std::vector<DiskItem*> items;
    if (!ListFriends(order.files, disk, console, "mail")) return kExitFailed;
    const int found = ResolveAll(order.files, disk, console, "mail", &items);
    if (found != kExitOk) return found;
    std::string error;
    std::vector<uint32_t> friends;
    int status = disk.Friends(&friends, &error);
    if (status != kExitOk) {
      console.Error("mail: " + error);
      return status;
    }
    const std::set<uint32_t> known(friends.begin(), friends.end());
    // Checked before anything is sent, so one recipient who is no friend stops the mail for all.
    for (uint32_t uin : order.to) {
      if (known.count(uin) == 0) {
        console.Error("mail: " + std::to_string(uin) + " is not among your friends; nothing was sent");
        return kExitFailed;
      }
    }
    MailRequest mail;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i]->IsDirectory()) {
        console.Error("mail: " + RemotePathText(order.files[i]) + " is a folder; mail takes files");
        return kExitFailed;
      }
      // The three lists run in parallel: the same index means the same file, so they must grow
      // together.
      mail.fileKeys.push_back(items[i]->serverKey);
      mail.fileNames.push_back(items[i]->name);
      mail.fileSizes.push_back(items[i]->size);
    }
    // The signature is obtained for exactly these recipients, so it has to be fetched anew when
    // the list changes.
    status = disk.Identify(order.to, &mail.signature, &error);
    if (status != kExitOk) {
      console.Error("mail: " + error);
      return status;
    }
    // The nickname goes in as Base64 between quotes: abc becomes YWJj. That form contains no quote
    // and no semicolon, so a nickname cannot break the list of addresses. An empty nickname leaves
    // an empty pair of quotes.
    auto address = [&order](uint32_t uin, const std::string& nickname) {
      return "\"" + Base64Encode(nickname.data(), nickname.size()) + "\"<" + std::to_string(uin) + "@" + order.domain +
             ">";
    };
    mail.sender = address(disk.Uin(), disk.Nickname());
    for (uint32_t uin : order.to) {
      // The separator goes before each address but the first, so none is left at the end.
      if (!mail.recipients.empty()) mail.recipients += ";";
      mail.recipients += address(uin, std::string());
    }
    mail.recipientNumbers = order.to;
    mail.subject = order.subject;
    mail.message = order.message;
    TaskRun run(disk, console, "mail", ReplacePolicy::kNo);
    run.Engine().QueueMail(mail);
    status = run.Wait();
    if (status == kExitOk) {
      console.Note("mail: sent to " + std::to_string(order.to.size()) + (order.to.size() == 1 ? " friend" : " friends"));
    }
    return status;
  }

  int Password(const PasswordRequest& request, DiskAccess& disk, Console& console) override {
    // The disk must be open first: whether it has a password now is read from the model's account
    // data.
    const int open = disk.Open();
    if (open != kExitOk) return open;
    return ChangeDiskPassword(request, disk, console);
  }

 private:
  // A folder that holds items goes only with -r, or with a yes on the terminal.
  static bool ConfirmFolderDelete(const RemotePath& path, const DiskItem& dir, Console& console) {
    // CountBelow may go past its limit, so 1000 and everything above it are shown as "1000 or
    // more".
    const size_t held = CountBelow(dir, 1000);
    const std::string count = held >= 1000 ? "1000 or more" : std::to_string(held);
    std::string answer;
    const std::string question = "rm: " + RemotePathText(path) + " holds " + count +
                                 (held == 1 ? " item" : " items") + "; delete it with all it holds? [y/N] ";
    // When the question cannot be put, the folder is kept and the message names the option that
    // deletes without asking.
    if (!AskOnTerminal(question, &answer)) {
      console.Error("rm: " + RemotePathText(path) + " is a folder that holds " + count +
                    (held == 1 ? " item" : " items") + "; give -r to delete it with all it holds");
      return false;
    }
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
    // Anything else counts as a no, an empty line included.
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes") return true;
    console.Error("rm: " + RemotePathText(path) + " kept; nothing was deleted");
    return false;
  }

  // Finds how much of the path exists, then makes the rest. `parents` is mkdir's -p: it allows
  // missing folders in between and accepts a folder that is there already. The path must hold at
  // least one name.
  static int MakeDir(const RemotePath& path, bool parents, DiskAccess& disk, Console& console) {
    CKxDiskDataManager& model = disk.Model();
    // The deepest folder of the path that is there already.
    RemotePath at;
    // The empty path stands for the root, where the walk starts.
    DiskItem* parent = ResolvePath(model, at, false);
    size_t depth = 0;
    // Stops before the last name, which is the folder to be made. For /a/b/c with only a there, it
    // ends with parent a and depth 1.
    for (; depth + 1 < path.names.size(); ++depth) {
      DiskItem* next = ChildNamed(*parent, path.names[depth], true);
      if (next == nullptr) break;
      parent = next;
    }
    if (depth + 1 < path.names.size()) {
      if (!parents || ChildNamed(*parent, path.names[depth], false) != nullptr) {
        // The message shows the path only as far as the first missing folder: /a/b for /a/b/c.
        RemotePath missing = path;
        missing.names.resize(depth + 1);
        console.Error("mkdir: no such folder on the disk: " + RemotePathText(missing) +
                      (parents ? " (a file of that name is there)" : "; -p makes it too"));
        return kExitNoFolder;
      }
    }
    const std::string& name = path.names.back();
    if (depth + 1 == path.names.size()) {
      // Only a folder satisfies -p. A file of that name falls through to the error below.
      if (ChildNamed(*parent, name, true) != nullptr && parents) return kExitOk;  // as mkdir -p does
      if (ChildNamed(*parent, name, true) != nullptr || ChildNamed(*parent, name, false) != nullptr) {
        console.Error("mkdir: " + RemotePathText(path) + " exists already");
        return kExitFailed;
      }
    }
    TaskRun run(disk, console, "mkdir", ReplacePolicy::kNo);
    // One level at a time: each folder is queued once its parent is in the tree.
    for (; depth < path.names.size(); ++depth) {
      RemotePath made = path;
      made.names.resize(depth + 1);
      const std::string parentTree = model.GetItemPath(parent);
      // The new folder has no item yet, so the label is tied to its parent's tree path.
      run.Label(parentTree, LabelOf(made));
      run.Engine().QueueMakeDir(parentTree, path.names[depth]);
      const int status = run.Wait();
      // Folders made on earlier levels stay when a deeper one fails.
      if (status != kExitOk) return status;
      // The next level needs this folder's item as its parent, so it is looked up in the tree
      // after the wait.
      parent = ChildNamed(*parent, path.names[depth], true);
      if (parent == nullptr) {
        console.Error("mkdir: " + RemotePathText(made) + " was made but is not in the listing");
        return kExitFailed;
      }
    }
    return kExitOk;
  }
};

}  // namespace

// The caller owns the result and sees only the DiskOperations interface.
std::unique_ptr<DiskOperations> MakeEngineOperations() { return std::make_unique<EngineOperations>(); }

}  // namespace kx::cli
