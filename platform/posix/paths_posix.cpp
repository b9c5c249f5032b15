/*
 * Answers file-system questions and makes small changes through direct POSIX calls. Names found on
 * disk pass through EnginePath before they are compared or returned, so callers see them in the
 * engines' form. Failures come back as false, -1, kMissing or an empty string, without the reason.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/paths.h"
#include "platform/posix/localnames.h"

namespace kx {

std::string ModuleFilePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
  // counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf)) return std::string();
  return EnginePath(std::string(buf, static_cast<size_t>(n)));
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return stat(SystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whatever exists and is not a folder counts as a file, devices and FIFOs included. stat follows
// links, so a link to nothing is missing.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(SystemPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

PathKind KindOfPath(const std::string& path) {
  struct stat st;
  if (stat(SystemPath(path).c_str(), &st) != 0) return PathKind::kMissing;
  return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kFile;
}

// mkdir also fails when the name is taken; FolderExists then accepts a folder, or a link to one,
// but not a file.
bool MakeFolder(const std::string& path) { return mkdir(SystemPath(path).c_str(), 0777) == 0 || FolderExists(path); }

bool CreateFileIfMissing(const std::string& path) {
  // Never created through a link, nor waiting on a FIFO in its place.
  const int fd = open(SystemPath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  // Without O_TRUNC an existing file keeps its content, but one that may not be written makes this
  // fail.
  if (fd < 0) return false;
  close(fd);
  return true;
}

int64_t FileSizeOf(const std::string& path) {
  const int fd = open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Only regular files have a size here; a folder gives -1.
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok ? static_cast<int64_t>(st.st_size) : -1;
}

bool FileModifiedTime(const std::string& path, int64_t* seconds) {
  struct stat st;
  if (stat(SystemPath(path).c_str(), &st) != 0) return false;
  *seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool HasSubfolder(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(SystemPath(folder).c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    // The names are compared first, so only a match costs a stat.
    if (name == EnginePath(e->d_name) && FolderExists(folder + kPathSeparator + name)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  DIR* dir = opendir(SystemPath(folder).c_str());
  if (!dir) return false;
  // Cleared only once the folder is open, so a failed call leaves the caller's list as it was.
  entries->clear();
  while (dirent* e = readdir(dir)) {
    const std::string name = EnginePath(e->d_name);
    if (name == "." || name == "..") continue;
    // The entry's type saves a stat per entry; a link (followed, as FolderExists does) or a
    // file system that gives no type is asked.
    bool isFolder = e->d_type == DT_DIR;
    if (e->d_type != DT_DIR && e->d_type != DT_REG) {
      struct stat st;
      // Uses the raw d_name relative to the open folder, so no conversion is needed. An entry that
      // cannot be examined, such as a broken link, is listed as a file.
      isFolder = fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries->push_back({name, isFolder});
  }
  closedir(dir);
  return true;
}

bool RemoveFile(const std::string& path) { return unlink(SystemPath(path).c_str()) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  // link + unlink, so that an existing target is never replaced (Win32's MoveFile does not).
  if (link(SystemPath(from).c_str(), SystemPath(to).c_str()) != 0) return false;
  unlink(SystemPath(from).c_str());
  return true;
}

bool ClearReadOnly(const std::string& path) {
  struct stat st;
  if (stat(SystemPath(path).c_str(), &st) != 0) return false;
  // Adds only the owner's write bit and keeps the others: 0444 becomes 0644. A file that already
  // has it is not touched.
  return (st.st_mode & S_IWUSR) != 0 || chmod(SystemPath(path).c_str(), st.st_mode | S_IWUSR) == 0;
}

}  // namespace kx
