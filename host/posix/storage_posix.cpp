#include "host/posix/storage_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "host/storage_common.h"
#include "platform/comobject.h"
#include "util/hex.h"

namespace kx {

namespace {

// Applies to the escaped form. A name in which every byte needs escaping takes three characters
// per byte, so it may have at most 85 bytes.
constexpr size_t kMaxEncodedName = 255;  // one file name on the usual file systems

// Encoding and decoding share this set, so changing it would make names already on disk
// unreadable. '%' is not in it, which keeps escapes unambiguous. The ranges are spelled out so
// that the locale has no say.
bool KeptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Upper case only: one name, one spelling.
int HexDigit(char c) { return c >= 'a' && c <= 'f' ? -1 : HexDigitValue(c); }

HRESULT ErrnoResult(int err) {
  switch (err) {
    case ENOENT:
      return STG_E_FILENOTFOUND;
    case ENOTDIR:
      return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:  // a link where an element should be
      return STG_E_ACCESSDENIED;
    case EEXIST:
      return STG_E_FILEALREADYEXISTS;
    case ENAMETOOLONG:
      return STG_E_INVALIDNAME;
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

// The spelling of earlier versions: every byte but letters, digits, "_" and "-" as %XX.
std::string LegacyElementName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (KeptAsIs(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%' + HexText(&c, 1, true);
    }
  }
  return out;
}

uint32_t ElementType(int dirFd, const std::string& encoded);

// The element's name on disk. An element an earlier version wrote under its old spelling takes
// the new one, so that what it holds (a transfer's resume record) is found again.
HRESULT EncodedOrError(int dirFd, const void* name, uint32_t length, std::string* encoded) {
  if (name == nullptr) return STG_E_INVALIDPOINTER;
  if (length == 0) return STG_E_INVALIDNAME;
  const std::string raw(static_cast<const char*>(name), length);
  *encoded = EncodeElementName(raw);
  if (encoded->size() > kMaxEncodedName) return STG_E_INVALIDNAME;
  const std::string legacy = LegacyElementName(raw);
  if (legacy != *encoded && legacy.size() <= kMaxEncodedName && ElementType(dirFd, *encoded) == 0 &&
      ElementType(dirFd, legacy) != 0) {
    renameat(dirFd, legacy.c_str(), dirFd, encoded->c_str());
  }
  return S_OK;
}

// What an element of a storage is on disk; 0 when missing or not ours (a link, a device).
uint32_t ElementType(int dirFd, const std::string& encoded) {
  struct stat st {};
  // Looks at the entry itself, so a link is reported as neither folder nor file.
  if (fstatat(dirFd, encoded.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return kElementStorage;
  if (S_ISREG(st.st_mode)) return kElementStream;
  return 0;
}

// Removes a folder's contents and the folder, never following links.
int RemoveTree(int parentFd, const std::string& entry) {
  int fd = openat(parentFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // Saved before close, which may change errno. On success fdopendir takes over the descriptor,
    // so it is closed by hand only here.
    int err = errno;
    close(fd);
    return err;
  }
  int result = 0;
  // The names are collected before anything is deleted, because removing entries while readdir
  // runs may or may not affect what it returns.
  std::vector<std::pair<std::string, bool>> children;
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    struct stat st {};
    // An entry that cannot be examined counts as a non-folder, and unlinkat then reports the error
    // if there is one.
    bool isDir = fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    children.emplace_back(d->d_name, isDir);
  }
  for (const auto& [child, isDir] : children) {
    int err = isDir ? RemoveTree(fd, child) : (unlinkat(fd, child.c_str(), 0) == 0 ? 0 : errno);
    // Deletion goes on after a failure so that as much as possible is removed, and the first error
    // is the one returned.
    if (err != 0 && result == 0) result = err;
  }
  closedir(dir);  // closes fd
  // The folder itself is removed only when everything inside it went.
  if (result == 0 && unlinkat(parentFd, entry.c_str(), AT_REMOVEDIR) != 0) result = errno;
  return result;
}

// A new T owns `fd`; without memory for it the descriptor is closed here.
template <typename T, typename I, typename... Args>
HRESULT Adopt(int fd, I** out, Args&&... args) {
  HRESULT hr = NewComObject<T>(out, fd, std::forward<Args>(args)...);
  if (FAILED(hr)) close(fd);
  return hr;
}

// ---------------------------------------------------------------------------

class FileStream final : public PositionedStream {
 public:
  FileStream(int fd, std::string backingFile)
      : PositionedStream(E_INVALIDARG), fd_(fd), backingFile_(std::move(backingFile)) {}

  HRESULT KX_STDCALL Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read) *read = 0;
    if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    uint32_t done = 0;
    // The system may transfer less than asked, so the loop continues until the buffer is full or
    // the stream ends. pread takes the offset from `position_`, which is the stream's only cursor;
    // the descriptor's own offset is not used.
    while (done < count) {
      ssize_t n = pread(fd_, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(position_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ErrnoResult(errno);
      if (n == 0) break;  // end of stream: a short read, not an error
      done += static_cast<uint32_t>(n);
      position_ += static_cast<uint64_t>(n);
    }
    if (read) *read = done;
    return S_OK;
  }

  HRESULT KX_STDCALL Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    uint32_t done = 0;
    while (done < count) {
      ssize_t n = pwrite(fd_, static_cast<const char*>(buffer) + done, count - done, static_cast<off_t>(position_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The bytes written before the failure are reported, and `position_` has moved by the same
        // amount.
        if (written) *written = done;
        return n < 0 && errno == ENOSPC ? static_cast<HRESULT>(0x80030070L) : ErrnoResult(errno);  // STG_E_MEDIUMFULL
      }
      done += static_cast<uint32_t>(n);
      position_ += static_cast<uint64_t>(n);
    }
    if (written) *written = done;
    return S_OK;
  }

  // Leaves `position_` where it was. After truncating at position 10, a 3-byte write makes a
  // 13-byte file whose first 10 bytes read as zero, so callers starting over must also move to the
  // beginning.
  HRESULT KX_STDCALL Truncate() override { return ftruncate(fd_, 0) == 0 ? S_OK : ErrnoResult(errno); }

  HRESULT KX_STDCALL GetSize(uint64_t* size) override {
    if (size == nullptr) return STG_E_INVALIDPOINTER;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return ErrnoResult(errno);
    *size = static_cast<uint64_t>(st.st_size);
    return S_OK;
  }

  HRESULT KX_STDCALL GetBackingFile(char* buffer, uint32_t size, uint32_t* needed) override {
    // Only temporary streams carry a path; streams opened from a storage have none to give.
    if (backingFile_.empty()) return E_NOTIMPL;
    return CopyBackingFile(backingFile_, buffer, size, needed);
  }

 private:
  // Closes the descriptor but does not delete the file, so a temporary stream's file remains on
  // disk.
  ~FileStream() override { close(fd_); }

  int fd_;
  std::string backingFile_;
};

// ---------------------------------------------------------------------------

class FolderStorage final : public ComObject<IKxStorage> {
 public:
  explicit FolderStorage(int dirFd) : fd_(dirFd) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxStorage, object);
  }

  HRESULT KX_STDCALL OpenStream(const void* name, uint32_t nameLength, int32_t create, IKxStream** out) override {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::string encoded;
    HRESULT hr = EncodedOrError(fd_, name, nameLength, &encoded);
    if (FAILED(hr)) return hr;
    uint32_t type = ElementType(fd_, encoded);
    if (type == kElementStorage) return create ? STG_E_FILEALREADYEXISTS : STG_E_FILENOTFOUND;
    // A FIFO or device put in an element's place is refused without waiting on it.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd = openat(fd_, encoded.c_str(), flags, 0600);
    if (fd < 0) return ErrnoResult(errno);
    struct stat st {};
    const int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      close(fd);
      return STG_E_ACCESSDENIED;
    }
    return Adopt<FileStream>(fd, out, std::string());
  }

  HRESULT KX_STDCALL OpenStorage(const void* name, uint32_t nameLength, int32_t create, IKxStorage** out) override {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::string encoded;
    HRESULT hr = EncodedOrError(fd_, name, nameLength, &encoded);
    if (FAILED(hr)) return hr;
    uint32_t type = ElementType(fd_, encoded);
    if (type == kElementStream) return create ? STG_E_FILEALREADYEXISTS : STG_E_FILENOTFOUND;
    if (type == 0 && create && mkdirat(fd_, encoded.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoResult(errno);
    int fd = openat(fd_, encoded.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ErrnoResult(errno);
    return Adopt<FolderStorage>(fd, out);
  }

  HRESULT KX_STDCALL EnumElements(IKxStorageEnum** out) override {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    // Opens the folder anew instead of duplicating `fd_`. A duplicate would share its read
    // position, so a second enumeration could start where the first stopped.
    int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrnoResult(errno);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return ErrnoResult(errno);
    }
    ElementList elements;
    try {
      // The whole folder is read up front, so later changes do not show in the enumerator. The
      // order is whatever readdir gives.
      while (dirent* d = readdir(dir)) {
        std::string name;
        // This also drops "." and "..", since a bare dot is not a valid encoded character.
        if (!DecodeElementName(d->d_name, &name)) continue;  // not one of ours
        uint32_t type = ElementType(fd, d->d_name);
        if (type != 0) elements.emplace_back(std::move(name), type);
      }
    } catch (const std::bad_alloc&) {
      closedir(dir);
      return E_OUTOFMEMORY;
    }
    closedir(dir);
    return CreateElementEnum(std::move(elements), out);
  }

  HRESULT KX_STDCALL DestroyElement(const void* name, uint32_t nameLength) override {
    std::string encoded;
    HRESULT hr = EncodedOrError(fd_, name, nameLength, &encoded);
    if (FAILED(hr)) return hr;
    switch (ElementType(fd_, encoded)) {
      case kElementStream:
        return unlinkat(fd_, encoded.c_str(), 0) == 0 ? S_OK : ErrnoResult(errno);
      case kElementStorage: {
        int err = RemoveTree(fd_, encoded);
        return err == 0 ? S_OK : ErrnoResult(err);
      }
      default:
        return STG_E_FILENOTFOUND;
    }
  }

 private:
  ~FolderStorage() override { close(fd_); }

  int fd_;
};

// ---------------------------------------------------------------------------

class FolderStorageService final : public StorageServiceBase {
 public:
  explicit FolderStorageService(std::string tempFolder) : StorageServiceBase(std::move(tempFolder)) {}

 private:
  HRESULT OpenRoot(const char* path, bool create, ComPtr<IKxStorage>* file) override {
    // The file itself is a folder; its parent must exist, as for a real file. A link in its
    // place is refused: the cache would be written into whatever folder it points at.
    struct stat st {};
    if (lstat(path, &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return STG_E_ACCESSDENIED;  // something else sits there
    } else if (!create) {
      return STG_E_FILENOTFOUND;
    } else if (mkdir(path, 0700) != 0 && errno != EEXIST) {
      return errno == ENOENT ? STG_E_PATHNOTFOUND : ErrnoResult(errno);
    }
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOTDIR ? STG_E_ACCESSDENIED : ErrnoResult(errno);
    return Adopt<FolderStorage>(fd, file->Put());
  }

  HRESULT MakeTempStream(const std::string& tempFolder, IKxStream** out) override {
    std::string folder = tempFolder;
    if (folder.empty()) {
      const char* env = std::getenv("TMPDIR");
      // An empty TMPDIR counts as unset.
      folder = env != nullptr && *env != '\0' ? env : "/tmp";
    }
    std::string path = folder + "/kxtmpXXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
    // Afterwards the buffer holds the real path.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return ErrnoResult(errno);
    // Adopt is not used here because a failure must also delete the new file, not just close it.
    HRESULT hr = NewComObject<FileStream>(out, fd, name.data());
    if (FAILED(hr)) {
      close(fd);
      unlink(name.data());
    }
    return hr;
  }
};

}  // namespace

std::string EncodeElementName(const std::string& name) {
  // Ids are padded with NULs to their fixed size: the padding is written as "~" and its length,
  // so that a resume record's folder reads as its key ("K000000000008~17").
  size_t end = name.size();
  while (end > 0 && name[end - 1] == '\0') --end;
  std::string out;
  out.reserve(end * 3 + 4);
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (KeptAsIs(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      // Dots and slashes are escaped too, so "." and ".." and "a/b" stay plain names.
      out += '%' + HexText(&c, 1, true);
    }
  }
  if (end < name.size()) out += '~' + std::to_string(name.size() - end);
  return out;
}

bool DecodeElementName(const std::string& encoded, std::string* name) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(encoded[i]);
    if (KeptAsIs(c)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c == '~') {
      // The NUL padding: the last part of a name, a count without leading zeros.
      const std::string digits = encoded.substr(i + 1);
      if (digits.empty() || digits.size() > 3 || digits[0] == '0' ||
          digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
      }
      out.append(static_cast<size_t>(std::stoi(digits)), '\0');
      break;
    }
    if (c != '%' || i + 2 >= encoded.size()) return false;
    int hi = HexDigit(encoded[i + 1]), lo = HexDigit(encoded[i + 2]);
    if (hi < 0 || lo < 0) return false;
    unsigned char decoded = static_cast<unsigned char>(hi * 16 + lo);
    if (KeptAsIs(decoded)) return false;  // one name, one spelling
    out.push_back(static_cast<char>(decoded));
    i += 2;
  }
  if (out.empty()) return false;
  *name = std::move(out);
  return true;
}

HRESULT CreateFolderStorageService(const std::string& tempFolder, IKxStorageService** out) {
  return NewComObject<FolderStorageService>(out, tempFolder);
}

}  // namespace kx
