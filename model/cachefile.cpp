// The manager's side of "KxDisk.dat": every operation opens the file through the host's
// storage service, does its work and releases everything before it returns.
#include <cstring>
#include <new>
#include <vector>

#include "model/diskdatamanager.h"
#include "model/resumeprune.h"
#include "platform/msgwnd.h"
#include "platform/paths.h"
#include "protocol/bytestream.h"
#include "protocol/kxstream_adapter.h"
#include "util/files.h"
#include "util/text.h"
#include "util/wipe.h"

namespace kx {
namespace {

// Gives null when there is no core or the core has no such service; callers test the pointer.
ComPtr<IKxStorageService> StorageServiceOf(IKxCore* core) {
  ComPtr<IKxStorageService> service;
  ComPtr<IUnknown> unknown;
  if (core == nullptr || core->QueryService(kIidIKxStorageService, unknown.Put()) != S_OK || !unknown) return service;
  unknown->QueryInterface(kIidIKxStorageService, service.PutVoid());
  return service;
}

// A null parent gives a null stream, so callers can chain top, record and stream and test only the
// last one. With create 0, a missing stream is a failure.
ComPtr<IKxStream> OpenStream(IKxStorage* in, std::string_view name, int32_t create) {
  ComPtr<IKxStream> stream;
  if (in == nullptr || in->OpenStream(name.data(), static_cast<uint32_t>(name.size()), create, stream.Put()) != S_OK) {
    stream.Reset();
  }
  return stream;
}

// The name is raw bytes with a length because the records are named by binary item ids, which may
// contain zeros. Null parents pass through as in OpenStream.
ComPtr<IKxStorage> OpenStorage(IKxStorage* in, const void* name, size_t length, int32_t create) {
  ComPtr<IKxStorage> storage;
  if (in == nullptr || in->OpenStorage(name, static_cast<uint32_t>(length), create, storage.Put()) != S_OK) {
    storage.Reset();
  }
  return storage;
}

ComPtr<IKxStorage> OpenStorage(IKxStorage* in, std::string_view name, int32_t create) {
  return OpenStorage(in, name.data(), name.size(), create);
}

// From the start of the stream; true only when every byte went out.
bool WriteAt0(IKxStream* stream, const std::vector<uint8_t>& bytes) {
  // The stream is not shortened: 10 bytes written over 30 leave the last 20 in place. Callers that
  // need the exact length truncate first.
  if (stream == nullptr || FAILED(stream->Seek(0, kSeekSet, nullptr))) return false;
  if (bytes.empty()) return true;
  return MakeStreamSink(stream)->Write(bytes.data(), bytes.size());
}

// The size is checked against the limit before memory is reserved for it, and running out of
// memory is an ordinary failure. An empty stream succeeds with an empty vector.
bool ReadWhole(IKxStream* stream, std::vector<uint8_t>* bytes) {
  uint64_t size = 0;
  if (stream == nullptr || FAILED(stream->GetSize(&size)) || size > ByteStream::kMaxLength) return false;
  if (FAILED(stream->Seek(0, kSeekSet, nullptr))) return false;
  try {
    bytes->assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return size == 0 || MakeStreamSource(stream)->Read(bytes->data(), bytes->size());
}

// A record in host order, built with the byte-stream writer.
template <typename F>
std::vector<uint8_t> Record(F&& write) {
  // The callback may throw ByteStreamError, which the callers catch. The result is a copy because
  // the data belongs to the local stream.
  ByteStream out(false);
  write(out);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Length());
}

// Keeps the user's list key for one scope and wipes it on the way out, exceptions included.
class KeyHolder {
 public:
  explicit KeyHolder(uint32_t uin) { MakeLocalListKey(uin, key); }
  ~KeyHolder() { WipeBytes(key, sizeof key); }
  uint8_t key[kTeaKeySize];
};

}  // namespace

// Returns null if the service is missing or the file can't be opened. With `create`, the user's
// folder is made first: for user 12345 that is the base folder plus "12345".
ComPtr<IKxStorage> CKxDiskDataManager::OpenCacheFile(bool create) {
  ComPtr<IKxStorage> top;
  ComPtr<IKxStorageService> service = StorageServiceOf(core_);
  if (!service) return top;
  const uint32_t uin = GetCurrentUin(core_);
  if (create) CreateFolderChain(baseFolder_ + kPathSeparator + std::to_string(uin));
  if (service->OpenStorageFile(CacheFilePath().c_str(), kCacheTopStorage, create ? 1 : 0, top.Put()) != S_OK) {
    top.Reset();
  }
  return top;
}

// The new tree goes to the spare stream first and only then over "LocalList", so a write
// that fails half-way leaves one complete copy, old or new, that the load finds.
bool CKxDiskDataManager::SaveLocalList() {
  bool ok = false;
  try {
    const KeyHolder key(GetCurrentUin(core_));
    const std::vector<uint8_t> stream = EncodeLocalList(BuildLocalListPlaintext(ownRoot_, diskStamp_), key.key);
    ComPtr<IKxStorage> top = OpenCacheFile(true);
    if (top) {
      bool spareOk;
      {
        ComPtr<IKxStream> spare = OpenStream(top.Get(), kLocalListSpareStream, 1);
        spareOk = spare && SUCCEEDED(spare->Truncate()) && WriteAt0(spare.Get(), stream);
      }
      if (!spareOk) {
        top->DestroyElement(kLocalListSpareStream, sizeof(kLocalListSpareStream) - 1);
      } else {
        {
          ComPtr<IKxStream> main = OpenStream(top.Get(), kLocalListStream, 1);
          ok = WriteAt0(main.Get(), stream);
        }
        if (ok) top->DestroyElement(kLocalListSpareStream, sizeof(kLocalListSpareStream) - 1);
      }
    }
  } catch (const ByteStreamError&) {
    ok = false;
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  lastSaveOk_ = ok;
  lastSaveMs_ = TickCountMs();
  // A failed save stays owed: the next change or the batch's end tries again.
  unsaved_ = !ok;
  if (!ok && onSaveFailed_) onSaveFailed_();
  return ok;
}

// Tries the main stream and then the spare, and takes the first that both reads and decodes. The
// outputs are set only on success.
bool CKxDiskDataManager::LoadLocalList(uint32_t* stamp, DiskListing* listing) {
  ComPtr<IKxStorage> top = OpenCacheFile(false);
  if (!top) return false;
  const KeyHolder key(GetCurrentUin(core_));
  for (const char* name : {kLocalListStream, kLocalListSpareStream}) {
    std::vector<uint8_t> bytes;
    ComPtr<IKxStream> stream = OpenStream(top.Get(), name, 0);
    if (!ReadWhole(stream.Get(), &bytes)) continue;
    uint32_t stored = 0;
    DiskListing parsed;
    if (!DecodeLocalList(bytes.data(), bytes.size(), key.key, &stored, &parsed)) continue;
    parsed.folder = -1;
    *stamp = stored;
    *listing = std::move(parsed);
    return true;
  }
  return false;
}

bool CKxDiskDataManager::WriteUploadRecord(const ItemId& serverKey, std::string_view localPath) {
  // The pruner works from a snapshot taken earlier, so it is told of the key before the record is
  // written.
  if (pruner_) pruner_->NoteWritten(serverKey);
  try {
    ComPtr<IKxStorage> top = OpenCacheFile(true);
    ComPtr<IKxStorage> record = OpenStorage(top.Get(), serverKey.bytes, kItemIdSize, 1);
    // If the file or the record can't be opened, the null passes down the chain and WriteAt0
    // returns false.
    ComPtr<IKxStream> stream = OpenStream(record.Get(), kUploadRecordStream, 1);
    return WriteAt0(stream.Get(), Record([&](ByteStream& out) { out.WriteString(localPath); }));
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CKxDiskDataManager::ReadUploadRecord(const ItemId& serverKey, std::string* localPath) {
  // A record counts only while its file is still in the tree; otherwise the cache file isn't even
  // opened.
  if (FindFile(serverKey) == nullptr) return false;
  ComPtr<IKxStorage> top = OpenCacheFile(false);
  ComPtr<IKxStorage> record = OpenStorage(top.Get(), serverKey.bytes, kItemIdSize, 0);
  ComPtr<IKxStream> stream = OpenStream(record.Get(), kUploadRecordStream, 0);
  if (!stream || FAILED(stream->Seek(0, kSeekSet, nullptr))) return false;
  try {
    ByteStream in(false);
    in.AttachSourceStream(MakeStreamSource(stream.Get()), false);
    *localPath = in.ReadString();
    return true;
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CKxDiskDataManager::WriteDownloadRecord(const ItemId& key, std::string_view tempPath, uint32_t size,
                                             uint32_t received, uint32_t remaining) {
  // Records are filed under the server key. It starts as a copy of `key`, since the result of
  // GetServerKey is not checked.
  ItemId serverKey = key;
  GetServerKey(key, &serverKey);
  if (pruner_) pruner_->NoteWritten(serverKey);
  try {
    ComPtr<IKxStorage> top = OpenCacheFile(true);
    ComPtr<IKxStorage> record = OpenStorage(top.Get(), serverKey.bytes, kItemIdSize, 1);
    ComPtr<IKxStream> stream = OpenStream(record.Get(), kDownloadRecordStream, 1);
    // The order must match ReadDownloadFields: the path, then size, received and remaining, which
    // come back as fields[0], [1] and [2].
    return WriteAt0(stream.Get(), Record([&](ByteStream& out) {
                      out.WriteString(tempPath);
                      out.WriteInt32(size);
                      out.WriteInt32(received);
                      out.WriteInt32(remaining);
                    }));
  } catch (const ByteStreamError&) {
    return false;
  }
}

// A short record can fail after the path or some numbers were stored, so the outputs mean nothing
// when this returns false.
bool CKxDiskDataManager::ReadDownloadFields(const DiskItem& file, std::string* tempPath, uint32_t fields[3]) {
  ComPtr<IKxStorage> top = OpenCacheFile(false);
  ComPtr<IKxStorage> record = OpenStorage(top.Get(), file.serverKey.bytes, kItemIdSize, 0);
  ComPtr<IKxStream> stream = OpenStream(record.Get(), kDownloadRecordStream, 0);
  if (!stream || FAILED(stream->Seek(0, kSeekSet, nullptr))) return false;
  try {
    ByteStream in(false);
    in.AttachSourceStream(MakeStreamSource(stream.Get()), false);
    *tempPath = in.ReadString();
    for (int i = 0; i < 3; ++i) fields[i] = in.ReadUInt32();
    return true;
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CKxDiskDataManager::ReadDownloadTempPath(const ItemId& key, std::string* tempPath) {
  // The recorded size must equal the file's present size. *tempPath may have been filled even when
  // the result is false, so check the result first.
  DiskItem* file = FindFile(key);
  uint32_t fields[3] = {};
  return file != nullptr && ReadDownloadFields(*file, tempPath, fields) && fields[0] == file->size;
}

// A record for another temporary file, or for a file of another size (replaced on the
// server since), is no record: the download starts from the beginning.
bool CKxDiskDataManager::ReadDownloadRecord(const ItemId& key, std::string_view tempPath, uint32_t* size,
                                            uint32_t* received, uint32_t* remaining) {
  DiskItem* file = FindFile(key);
  std::string stored;
  uint32_t fields[3] = {};
  if (file == nullptr || !ReadDownloadFields(*file, &stored, fields)) return false;
  // Paths are compared without regard to case. A record made for 1000 bytes is refused once the
  // file has 1200, and the outputs stay unset.
  if (CompareNoCase(stored, tempPath) != 0 || fields[0] != file->size) return false;
  *size = fields[0];
  *received = fields[1];
  *remaining = fields[2];
  return true;
}

bool CKxDiskDataManager::WriteReplaceRecord(const ItemId& oldKey, const ItemId& newKey, std::string_view localPath,
                                            uint32_t size) {
  if (pruner_) pruner_->NoteWritten(oldKey);
  try {
    ComPtr<IKxStorage> top = OpenCacheFile(true);
    ComPtr<IKxStorage> record = OpenStorage(top.Get(), oldKey.bytes, kItemIdSize, 1);
    ComPtr<IKxStream> stream = OpenStream(record.Get(), kReplaceRecordStream, 1);
    return stream && SUCCEEDED(stream->Truncate()) && WriteAt0(stream.Get(), Record([&](ByteStream& out) {
                                                                 out.WriteBytes(newKey.bytes, kItemIdSize);
                                                                 out.WriteString(localPath);
                                                                 out.WriteInt32(size);
                                                               }));
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CKxDiskDataManager::ReadReplaceRecord(const ItemId& oldKey, ItemId* newKey, std::string* localPath,
                                           uint32_t* size) {
  if (FindFile(oldKey) == nullptr) return false;
  ComPtr<IKxStorage> top = OpenCacheFile(false);
  ComPtr<IKxStorage> record = OpenStorage(top.Get(), oldKey.bytes, kItemIdSize, 0);
  ComPtr<IKxStream> stream = OpenStream(record.Get(), kReplaceRecordStream, 0);
  if (!stream || FAILED(stream->Seek(0, kSeekSet, nullptr))) return false;
  try {
    ByteStream in(false);
    in.AttachSourceStream(MakeStreamSource(stream.Get()), false);
    uint8_t key[kItemIdSize];
    in.ReadBytes(key, sizeof(key));
    *newKey = ItemId::FromBytes(key);
    *localPath = in.ReadString();
    *size = in.ReadUInt32();
    return true;
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CKxDiskDataManager::DeleteReplaceRecord(const ItemId& oldKey) {
  ComPtr<IKxStorage> top = OpenCacheFile(false);
  bool empty = false;
  {
    ComPtr<IKxStorage> record = OpenStorage(top.Get(), oldKey.bytes, kItemIdSize, 0);
    if (!record || FAILED(record->DestroyElement(kReplaceRecordStream, sizeof(kReplaceRecordStream) - 1))) {
      return false;
    }
    ComPtr<IKxStorageEnum> left;
    uint32_t count = 1;
    empty = SUCCEEDED(record->EnumElements(left.Put())) && SUCCEEDED(left->GetCount(&count)) && count == 0;
  }
  if (empty) top->DestroyElement(oldKey.bytes, kItemIdSize);
  return true;
}

// The whole sub-storage goes, so deleting one kind drops the other kind of the same file;
// only a replace record keeps it.
bool CKxDiskDataManager::DeleteResumeRecord(const ItemId& key, int kind) {
  if (kind != kResumeUpload && kind != kResumeDownload) return false;
  ItemId serverKey = key;
  GetServerKey(key, &serverKey);
  ComPtr<IKxStorage> top = OpenCacheFile(false);
  bool truncated = false;
  bool replacing = false;
  {
    ComPtr<IKxStorage> record = OpenStorage(top.Get(), serverKey.bytes, kItemIdSize, 0);
    ComPtr<IKxStream> stream =
        OpenStream(record.Get(), kind == kResumeUpload ? kUploadRecordStream : kDownloadRecordStream, 0);
    truncated = stream && SUCCEEDED(stream->Truncate());
    stream.Reset();
    // An unfinished replacement of the file outlives its transfer records.
    replacing = truncated && OpenStream(record.Get(), kReplaceRecordStream, 0);
    if (replacing) {
      record->DestroyElement(kUploadRecordStream, sizeof(kUploadRecordStream) - 1);
      record->DestroyElement(kDownloadRecordStream, sizeof(kDownloadRecordStream) - 1);
    }
  }
  return truncated && (replacing || SUCCEEDED(top->DestroyElement(serverKey.bytes, kItemIdSize)));
}

void CKxDiskDataManager::PruneResumeRecords() {
  // Runs once per manager, as pruner_ is kept afterwards. Without a storage service it stays null,
  // and a later call can try again.
  if (pruner_) return;
  ComPtr<IKxStorageService> service = StorageServiceOf(core_);
  if (!service) return;
  // The pruner gets a copy of server keys and attributes, files only, so it doesn't need to walk
  // the tree, which may change meanwhile.
  PruneSnapshot files;
  ForEachInSubtree(&ownRoot_, [&files](DiskItem* item) {
    if (!item->IsDirectory()) files.emplace(item->serverKey, item->attributes);
  });
  pruner_ = std::make_unique<ResumeRecordPruner>(service.Get(), CacheFilePath(), std::move(files));
  pruner_->Start();
}

void CKxDiskDataManager::WaitForPrune() {
  // Returns at once if no prune was started.
  if (pruner_) pruner_->Wait();
}

bool CKxDiskDataManager::ReadPlayerSetting(uint32_t* kind, std::string* program) {
  ComPtr<IKxStorage> top = OpenCacheFile(false);
  std::vector<uint8_t> bytes;
  // The first 8 bytes are the kind and the text length, 4 each. A record with nothing after them
  // reads as no setting.
  if (!ReadWhole(OpenStream(top.Get(), kPlayerStream, 0).Get(), &bytes) || bytes.size() <= 8) return false;
  ByteStream in(false);
  in.AttachSource(bytes.data(), bytes.size(), false);
  *kind = in.ReadUInt32();
  const uint32_t n = in.ReadUInt32();
  program->clear();
  // The stored length is checked against what is there: a 20-byte stream has room for 12, so a
  // length of 13 leaves the program empty. The kind still counts and the result is true.
  if (n <= bytes.size() - 8) program->assign(reinterpret_cast<const char*>(bytes.data()) + 8, n);
  return true;
}

bool CKxDiskDataManager::WritePlayerSetting(uint32_t kind, std::string_view program) {
  try {
    ComPtr<IKxStorage> top = OpenCacheFile(true);
    // WriteString puts the length before the text, which is the layout ReadPlayerSetting takes
    // apart by hand.
    return WriteAt0(OpenStream(top.Get(), kPlayerStream, 1).Get(), Record([&](ByteStream& out) {
                      out.WriteInt32(kind);
                      out.WriteString(program);
                    }));
  } catch (const ByteStreamError&) {
    return false;
  }
}

bool CKxDiskDataManager::ReadNotepadSettings(std::string_view formatTag, NotepadSettingsRecord* record) {
  ComPtr<IKxStorage> top = OpenCacheFile(false);
  ComPtr<IKxStorage> notepad = OpenStorage(top.Get(), kNotepadStorage, 0);
  std::vector<uint8_t> bytes;
  // A missing file, storage or stream arrives here as null and gives false.
  if (!ReadWhole(OpenStream(notepad.Get(), kNotepadSettingsStream, 0).Get(), &bytes)) return false;
  return DecodeNotepadSettings(bytes.data(), bytes.size(), formatTag, record);
}

bool CKxDiskDataManager::WriteNotepadSettings(const NotepadSettingsRecord& record) {
  try {
    ComPtr<IKxStorage> top = OpenCacheFile(true);
    ComPtr<IKxStorage> notepad = OpenStorage(top.Get(), kNotepadStorage, 1);
    ComPtr<IKxStream> stream = OpenStream(notepad.Get(), kNotepadSettingsStream, 1);
    // Truncated first because the reader decodes the whole stream, and a shorter record would keep
    // the tail of the old one. The null check is needed since Truncate is called on the stream
    // directly.
    return stream && SUCCEEDED(stream->Truncate()) && WriteAt0(stream.Get(), EncodeNotepadSettings(record));
  } catch (const ByteStreamError&) {
    return false;
  }
}

}  // namespace kx
