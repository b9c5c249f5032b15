/*
 * Keeps named storages and streams in compound files, and temporary streams in files of their own.
 * OpenCompoundFile shares one OpenFile among the openers of a path in this process, and
 * CompoundStorage and CompoundStream hold that file plus a path of stored names, not open system
 * objects. Each access takes the file's lock, opens the chain from the root with OpenedPath, works
 * on the last storage and closes the chain again. Calls that can change the file commit the root
 * after that. The file closes when the last object holding it is gone.
 */
#include "host/win32/storage.h"

#include <objbase.h>
#include <windows.h>

#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "host/storage_common.h"
#include "host/win32/elementname.h"
#include "host/win32/widetext.h"
#include "platform/comobject.h"

namespace kx {

namespace {

// The system opens nested elements only with exclusive sharing, so a second open of the same
// element fails while the first is held. This is why nothing below the root stays open between
// calls.
constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DIRECT;
// STGM_FAILIFTHERE makes a taken name fail with STG_E_FILEALREADYEXISTS, which OpenOrCreate relies
// on to try its other name form.
constexpr DWORD kCreateMode = kOpenMode | STGM_FAILIFTHERE;

// Files open in this process, by their full upper-case path. Recursive: a file that failed
// to open is dropped while the lock is held.
std::recursive_mutex g_filesLock;

// One open compound file, shared by every object made from it.
struct OpenFile {
  // Closed under the registry's lock, so that a new opener never meets it half closed.
  ~OpenFile() {
    std::lock_guard<std::recursive_mutex> guard(g_filesLock);
    // Reset here and not left to the member's own destructor, which runs only after the guard has
    // let go of the lock.
    root.Reset();
  }
  std::mutex lock;  // one call at a time: the system's storage objects are not locked
  ComPtr<::IStorage> root;
};

// Weak references, so the registry itself never keeps a file open. Expired entries are swept by
// the next OpenCompoundFile.
std::map<std::wstring, std::weak_ptr<OpenFile>> g_files;

HRESULT OpenCompoundFile(const std::string& path, bool create, std::shared_ptr<OpenFile>* out) {
  std::wstring wide = AnsiToWide(path);
  wchar_t full[MAX_PATH];
  // On success `n` is the length without the terminator; when the buffer is too small it is the
  // size needed. So `n >= MAX_PATH` means that `full` was not filled.
  DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return STG_E_INVALIDNAME;
  std::wstring key(full, n);
  // The key folds case, so "a.dat" and "A.DAT" in one folder share an OpenFile. The file itself is
  // opened by `full`, as it was spelled.
  CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));

  // Held from the lookup to the insertion. Otherwise two threads could both miss the entry, and
  // the second would fail against the exclusive open of the first.
  std::lock_guard<std::recursive_mutex> guard(g_filesLock);
  for (auto it = g_files.begin(); it != g_files.end();) {
    it = it->second.expired() ? g_files.erase(it) : std::next(it);
  }
  auto it = g_files.find(key);
  if (it != g_files.end()) {
    *out = it->second.lock();
    if (*out) return S_OK;
  }
  auto file = std::make_shared<OpenFile>();
  HRESULT hr;
  // `create` matters only when nothing has this path; an existing file is opened either way.
  if (GetFileAttributesW(full) != INVALID_FILE_ATTRIBUTES) {
    // Something that is not a compound file is refused as it is, never overwritten.
    hr = StgOpenStorage(full, nullptr, kOpenMode, nullptr, 0, file->root.Put());
  } else if (!create) {
    hr = STG_E_FILENOTFOUND;
  } else {
    hr = StgCreateDocfile(full, kCreateMode, 0, file->root.Put());
  }
  if (FAILED(hr)) return hr;
  // Registered only once it is open, so a failed attempt leaves no entry behind.
  g_files[key] = file;
  *out = std::move(file);
  return S_OK;
}

using FileRef = std::shared_ptr<OpenFile>;  // the last owner closes the file

using StoredPath = std::vector<std::wstring>;  // element names as stored, from the root

// The storages from the root down to `path`, opened with the file lock held. The whole
// chain stays open for the call: releasing a parent invalidates what was opened in it.
class OpenedPath {
 public:
  HRESULT Open(OpenFile& file, const StoredPath& path) {
    // The root goes in first, so Last() is the root itself for an empty path, and a path of "a",
    // "b" leaves three entries. Last() needs an Open before it, since the chain starts empty.
    chain_.push_back(file.root);
    for (const auto& name : path) {
      ComPtr<::IStorage> next;
      HRESULT hr = chain_.back()->OpenStorage(name.c_str(), nullptr, kOpenMode, nullptr, 0, next.Put());
      // Storages opened so far stay in the chain and are released by the destructor.
      if (FAILED(hr)) return hr;
      chain_.push_back(next);
    }
    return S_OK;
  }
  ::IStorage* Last() const { return chain_.back().Get(); }
  // Innermost first, as the system expects.
  ~OpenedPath() {
    while (!chain_.empty()) chain_.pop_back();
  }

 private:
  std::vector<ComPtr<::IStorage>> chain_;
};

struct Element {
  std::wstring stored;
  uint32_t type = 0;  // kElementStorage or kElementStream
};

// 0 stands for any other kind of element, which ListElements passes over.
uint32_t TypeOf(DWORD stgty) {
  if (stgty == STGTY_STORAGE) return kElementStorage;
  if (stgty == STGTY_STREAM) return kElementStream;
  return 0;
}

// Every element of `storage` that carries one of our names, with its byte name.
HRESULT ListElements(::IStorage* storage, std::vector<std::pair<std::string, Element>>* out) {
  ComPtr<::IEnumSTATSTG> e;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, e.Put());
  if (FAILED(hr)) return hr;
  STATSTG st;
  ULONG got = 0;
  while (e->Next(1, &st, &got) == S_OK && got == 1) {
    std::string name;
    uint32_t type = TypeOf(st.type);
    if (st.pwcsName != nullptr && type != 0 && DecodeElementName(st.pwcsName, &name)) {
      out->emplace_back(std::move(name), Element{st.pwcsName, type});
    }
    // The enumerator allocates each name and leaves it to the caller. It is freed after Element
    // has copied it, and for skipped elements as well.
    CoTaskMemFree(st.pwcsName);
  }
  return S_OK;
}

// The element stored for the byte name, compared exactly (the format ignores case).
HRESULT FindElement(::IStorage* storage, const std::string& name, Element* found) {
  std::wstring plain = PlainElementName(name);
  std::wstring escaped = EscapedElementName(name);
  std::vector<std::pair<std::string, Element>> all;
  HRESULT hr = ListElements(storage, &all);
  if (FAILED(hr)) return hr;
  for (auto& [unused, element] : all) {
    // An element may be stored under either form of its name, so both are compared. An empty plain
    // form never matches.
    if ((!plain.empty() && element.stored == plain) || element.stored == escaped) {
      *found = std::move(element);
      return S_OK;
    }
  }
  return STG_E_FILENOTFOUND;
}

// Names are counted bytes and need no terminator; they are copied into `out` before anything else
// uses them.
HRESULT CheckName(const void* name, uint32_t length, std::string* out) {
  if (name == nullptr) return STG_E_INVALIDPOINTER;
  if (length == 0 || length > kMaxElementName) return STG_E_INVALIDNAME;
  out->assign(static_cast<const char*>(name), length);
  return S_OK;
}

// Opens or creates the element `name` of `type` in `parent`; its stored name goes to `stored`.
HRESULT OpenOrCreate(::IStorage* parent, const std::string& name, uint32_t type, bool create, std::wstring* stored,
                     ComPtr<::IUnknown>* opened) {
  Element found;
  HRESULT hr = FindElement(parent, name, &found);
  if (SUCCEEDED(hr)) {
    // An element of the other type is in the way of a creation, but for a plain open it is the
    // same as none.
    if (found.type != type) return create ? STG_E_FILEALREADYEXISTS : STG_E_FILENOTFOUND;
    *stored = found.stored;
  } else if (hr != STG_E_FILENOTFOUND) {
    // Only "not found" may lead to a creation. After any other failure it is unknown whether the
    // name exists.
    return hr;
  } else if (!create) {
    return STG_E_FILENOTFOUND;
  } else {
    // The plain form may be taken by a name that differs only in case.
    std::wstring forms[2] = {PlainElementName(name), EscapedElementName(name)};
    // Stays the result when each form that could be tried is taken.
    hr = STG_E_FILEALREADYEXISTS;
    for (const auto& form : forms) {
      if (form.empty()) continue;
      ComPtr<::IUnknown> made;
      if (type == kElementStream) {
        // IStream and IStorage both derive from IUnknown, so the pointer stored through the cast
        // can be held and released as one.
        hr = parent->CreateStream(form.c_str(), kCreateMode, 0, 0, reinterpret_cast<::IStream**>(made.Put()));
      } else {
        hr = parent->CreateStorage(form.c_str(), kCreateMode, 0, 0, reinterpret_cast<::IStorage**>(made.Put()));
      }
      // FindElement did not find this name, so the form belongs to some other element, and the
      // next form is tried.
      if (hr == STG_E_FILEALREADYEXISTS) continue;
      if (FAILED(hr)) return hr;
      *stored = form;
      *opened = made;
      return S_OK;
    }
    return hr;
  }
  if (type == kElementStream) {
    return parent->OpenStream(stored->c_str(), nullptr, kOpenMode, 0, reinterpret_cast<::IStream**>(opened->Put()));
  }
  return parent->OpenStorage(stored->c_str(), nullptr, kOpenMode, nullptr, 0,
                             reinterpret_cast<::IStorage**>(opened->Put()));
}

// ---------------------------------------------------------------------------

// A stream inside a storage, found again by its path at every call.
class CompoundStream final : public PositionedStream {
 public:
  // `parent` and `name` are stored names, so later calls need no lookup by byte name. The FileRef
  // keeps the file open for as long as the stream lives, and two objects on one stream each have
  // their own position.
  CompoundStream(FileRef file, StoredPath parent, std::wstring name)
      : PositionedStream(STG_E_INVALIDFUNCTION),
        file_(std::move(file)),
        parent_(std::move(parent)),
        name_(std::move(name)) {}

  HRESULT KX_STDCALL Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read) *read = 0;
    if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    return WithStream(false, [&](::IStream* s) {
      ULONG got = 0;
      HRESULT hr = s->Read(buffer, count, &got);
      // Moved by what was really read, even when the call failed, so the position and `*read`
      // agree.
      position_ += got;
      if (read) *read = got;
      // The system may answer a short read with S_FALSE. Here every success becomes S_OK, and the
      // shortfall shows only in `*read`.
      return FAILED(hr) ? hr : S_OK;
    });
  }

  HRESULT KX_STDCALL Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    return WithStream(true, [&](::IStream* s) {
      ULONG put = 0;
      HRESULT hr = s->Write(buffer, count, &put);
      position_ += put;
      if (written) *written = put;
      return FAILED(hr) ? hr : S_OK;
    });
  }

  HRESULT KX_STDCALL Truncate() override {
    return WithStream(true, [](::IStream* s) {
      ULARGE_INTEGER zero{};
      return s->SetSize(zero);
    });
  }

  HRESULT KX_STDCALL GetSize(uint64_t* size) override {
    if (size == nullptr) return STG_E_INVALIDPOINTER;
    return WithStream(false, [&](::IStream* s) {
      STATSTG st{};
      // Without this flag, Stat would allocate the stream's name, which would then have to be
      // freed here.
      HRESULT hr = s->Stat(&st, STATFLAG_NONAME);
      if (SUCCEEDED(hr)) *size = st.cbSize.QuadPart;
      return hr;
    });
  }

  // A stream inside a compound file has no file of its own to name.
  HRESULT KX_STDCALL GetBackingFile(char*, uint32_t, uint32_t* needed) override {
    if (needed) *needed = 0;
    return E_NOTIMPL;
  }

 private:
  ~CompoundStream() override = default;

  // Runs `op` on the stream positioned at position_; writes are flushed to the file.
  template <typename Op>
  HRESULT WithStream(bool changes, Op op) {
    // Held through the commit as well. The mutex is not recursive, so `op` must not call a method
    // that takes it again.
    std::lock_guard<std::mutex> guard(file_->lock);
    HRESULT hr;
    {
      OpenedPath parent;
      hr = parent.Open(*file_, parent_);
      if (FAILED(hr)) return hr;
      // Declared after `parent`, so it is released before the storage it came from. Both are gone
      // at the end of this block, before the commit.
      ComPtr<::IStream> stream;
      hr = parent.Last()->OpenStream(name_.c_str(), nullptr, kOpenMode, 0, stream.Put());
      if (FAILED(hr)) return hr;
      LARGE_INTEGER at;
      // A freshly opened stream starts at 0, so the position kept in this object is restored on
      // every call.
      at.QuadPart = static_cast<LONGLONG>(position_);
      hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
      if (SUCCEEDED(hr)) hr = op(stream.Get());
    }
    // Done even when `op` failed, since part of a write may have gone through. The failure of `op`
    // is then the one returned.
    if (changes) {
      HRESULT flushed = file_->root->Commit(STGC_DEFAULT);
      if (SUCCEEDED(hr) && FAILED(flushed)) hr = flushed;
    }
    return hr;
  }

  FileRef file_;
  StoredPath parent_;
  std::wstring name_;
};

class CompoundStorage final : public ComObject<IKxStorage> {
 public:
  CompoundStorage(FileRef file, StoredPath path) : file_(std::move(file)), path_(std::move(path)) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxStorage, object);
  }

  HRESULT KX_STDCALL OpenStream(const void* name, uint32_t nameLength, int32_t create, IKxStream** out) override {
    return OpenChild(
        name, nameLength, kElementStream, create != 0,
        [&](std::wstring stored) -> HRESULT {
          return NewComObject<CompoundStream>(out, file_, path_, std::move(stored));
        },
        out);
  }

  HRESULT KX_STDCALL OpenStorage(const void* name, uint32_t nameLength, int32_t create, IKxStorage** out) override {
    return OpenChild(
        name, nameLength, kElementStorage, create != 0,
        [&](std::wstring stored) -> HRESULT {
          // Copied, because `path_` goes on naming this storage: from a path of "a", opening "b"
          // gives the child "a", "b".
          StoredPath path = path_;
          path.push_back(std::move(stored));
          return NewComObject<CompoundStorage>(out, file_, std::move(path));
        },
        out);
  }

  HRESULT KX_STDCALL EnumElements(IKxStorageEnum** out) override {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    // The list is a snapshot taken under the lock, so elements created or destroyed later do not
    // change the enumeration. Only byte names and types go on to it, not the stored names.
    std::vector<std::pair<std::string, Element>> all;
    {
      std::lock_guard<std::mutex> guard(file_->lock);
      OpenedPath self;
      HRESULT hr = self.Open(*file_, path_);
      if (SUCCEEDED(hr)) hr = ListElements(self.Last(), &all);
      if (FAILED(hr)) return hr;
    }
    ElementList elements;
    for (auto& [name, element] : all) elements.emplace_back(std::move(name), element.type);
    return CreateElementEnum(std::move(elements), out);
  }

  HRESULT KX_STDCALL DestroyElement(const void* name, uint32_t nameLength) override {
    std::string bytes;
    HRESULT hr = CheckName(name, nameLength, &bytes);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(file_->lock);
    {
      OpenedPath self;
      hr = self.Open(*file_, path_);
      if (FAILED(hr)) return hr;
      Element found;
      hr = FindElement(self.Last(), bytes, &found);
      if (FAILED(hr)) return hr;
      // Objects made earlier for this element hold nothing open and do not block the removal.
      // Their later calls fail to open it, unless an element with the same stored name is there
      // again.
      hr = self.Last()->DestroyElement(found.stored.c_str());
    }
    HRESULT flushed = file_->root->Commit(STGC_DEFAULT);
    return FAILED(hr) ? hr : flushed;
  }

 private:
  ~CompoundStorage() override = default;

  template <typename Make, typename Out>
  HRESULT OpenChild(const void* name, uint32_t nameLength, uint32_t type, bool create, Make make, Out** out) {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::string bytes;
    HRESULT hr = CheckName(name, nameLength, &bytes);
    if (FAILED(hr)) return hr;
    std::wstring stored;
    {
      std::lock_guard<std::mutex> guard(file_->lock);
      {
        OpenedPath self;
        hr = self.Open(*file_, path_);
        if (FAILED(hr)) return hr;
        // Shows only that the element can be opened or was made. It is released at the end of this
        // block, so the new object's own exclusive opens can succeed later.
        ComPtr<::IUnknown> opened;
        hr = OpenOrCreate(self.Last(), bytes, type, create, &stored, &opened);
        if (FAILED(hr)) return hr;
      }
      if (create) file_->root->Commit(STGC_DEFAULT);
    }
    // Runs after the lock is released, since it needs only the stored names and the file
    // reference.
    return make(std::move(stored));
  }

  FileRef file_;
  StoredPath path_;
};

// ---------------------------------------------------------------------------

// A stream over a file of its own; the caller deletes the file after releasing it.
class TempFileStream final : public PositionedStream {
 public:
  // Takes over the handle, which the destructor closes; the path is kept for GetBackingFile.
  TempFileStream(HANDLE file, std::string path)
      : PositionedStream(STG_E_INVALIDFUNCTION), file_(file), path_(std::move(path)) {}

  HRESULT KX_STDCALL Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read) *read = 0;
    if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    // `position_` decides where a transfer starts. The handle's own pointer is set from it each
    // time, because Truncate leaves that pointer at 0.
    if (!MoveTo(position_)) return STG_E_SEEKERROR;
    DWORD got = 0;
    if (!ReadFile(file_, buffer, count, &got, nullptr)) return STG_E_READFAULT;
    // At the end of the file ReadFile succeeds with no bytes, so the caller gets S_OK and a count
    // of 0.
    position_ += got;
    if (read) *read = got;
    return S_OK;
  }

  HRESULT KX_STDCALL Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    if (!MoveTo(position_)) return STG_E_SEEKERROR;
    DWORD put = 0;
    BOOL ok = WriteFile(file_, buffer, count, &put, nullptr);
    // A write that fails partway still moves the position by what was written, and nothing before
    // GetLastError below makes another system call.
    position_ += put;
    if (written) *written = put;
    if (!ok) return GetLastError() == ERROR_DISK_FULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    return S_OK;
  }

  HRESULT KX_STDCALL Truncate() override {
    // SetEndOfFile cuts at the file pointer, so the pointer has to be at 0 first.
    if (!MoveTo(0) || !SetEndOfFile(file_)) return STG_E_WRITEFAULT;
    return S_OK;
  }

  HRESULT KX_STDCALL GetSize(uint64_t* size) override {
    if (size == nullptr) return STG_E_INVALIDPOINTER;
    LARGE_INTEGER n;
    if (!GetFileSizeEx(file_, &n)) return STG_E_READFAULT;
    *size = static_cast<uint64_t>(n.QuadPart);
    return S_OK;
  }

  HRESULT KX_STDCALL GetBackingFile(char* buffer, uint32_t size, uint32_t* needed) override {
    return CopyBackingFile(path_, buffer, size, needed);
  }

 private:
  ~TempFileStream() override { CloseHandle(file_); }

  bool MoveTo(uint64_t at) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    return SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) != 0;
  }

  HANDLE file_;
  std::string path_;
};

// ---------------------------------------------------------------------------

class CompoundStorageService final : public StorageServiceBase {
 public:
  explicit CompoundStorageService(std::string tempFolder) : StorageServiceBase(std::move(tempFolder)) {}

 private:
  HRESULT OpenRoot(const char* path, bool create, ComPtr<IKxStorage>* root) override {
    FileRef file;
    HRESULT hr = OpenCompoundFile(path, create, &file);
    if (FAILED(hr)) return hr;
    // The empty path stands for the root. The new object takes over the reference, so if it cannot
    // be made the file is let go again.
    return NewComObject<CompoundStorage>(root->Put(), std::move(file), StoredPath());
  }

  HRESULT MakeTempStream(const std::string& tempFolder, IKxStream** out) override {
    std::string folder = tempFolder;
    // An empty folder means the user's temporary folder, as the system reports it.
    if (folder.empty()) {
      char temp[MAX_PATH + 1];
      DWORD n = GetTempPathA(sizeof temp, temp);
      if (n == 0 || n > MAX_PATH) return STG_E_PATHNOTFOUND;
      folder.assign(temp, n);
    }
    char name[MAX_PATH];
    // With 0 as the number, the system picks an unused name and also creates the file. It is
    // therefore opened with OPEN_EXISTING and deleted again if a later step fails.
    if (GetTempFileNameA(folder.c_str(), "kxt", 0, name) == 0) return STG_E_PATHNOTFOUND;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DeleteFileA(name);
      return STG_E_ACCESSDENIED;
    }
    HRESULT hr = NewComObject<TempFileStream>(out, file, name);
    if (FAILED(hr)) {
      // No stream owns the handle in this case. It is closed before the delete, which would fail
      // while the file is open without delete sharing.
      CloseHandle(file);
      DeleteFileA(name);
    }
    return hr;
  }
};

}  // namespace

HRESULT CreateCompoundStorageService(const std::string& tempFolder, IKxStorageService** out) {
  return NewComObject<CompoundStorageService>(out, tempFolder);
}

}  // namespace kx
