/*
 * Deletes resume records that no longer match a file, going through the cache file's sub-storages
 * named by file key. Start launches Run, which gathers the keys and passes them one by one to
 * PruneOne; Wait joins the worker. The worker and NoteWritten share written_ under lock_, while
 * files_ stays unchanged after construction.
 */
#include "model/resumeprune.h"

#include <utility>
#include <vector>

#include "model/diskitem.h"
#include "model/localcache.h"
#include "platform/records.h"

namespace kx {

ResumeRecordPruner::ResumeRecordPruner(IKxStorageService* service, std::string path, PruneSnapshot files)
    : service_(service), path_(std::move(path)), files_(std::move(files)) {
  // ComPtr adopts the pointer without adding a reference, so the one it will release is taken
  // here.
  if (service) service->AddRef();
}

// The worker uses this object's members, and destroying a joinable std::thread would end the
// process.
ResumeRecordPruner::~ResumeRecordPruner() { Wait(); }

void ResumeRecordPruner::Start() {
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
}

void ResumeRecordPruner::Wait() {
  if (worker_.joinable()) worker_.join();
}

void ResumeRecordPruner::NoteWritten(const ItemId& key) {
  std::lock_guard<std::mutex> guard(lock_);
  written_.insert(key);
}

// The names are read first, so that no deletion runs under an open enumeration.
void ResumeRecordPruner::Run() {
  ComPtr<IKxStorage> top;
  if (!service_ || service_->OpenStorageFile(path_.c_str(), kCacheTopStorage, 0, top.Put()) != S_OK) return;
  std::vector<ItemId> keys;
  {
    ComPtr<IKxStorageEnum> elements;
    if (FAILED(top->EnumElements(elements.Put()))) return;
    ComPtr<IKxData> element;
    while (elements->Next(element.Put()) == S_OK && element) {
      uint32_t type = 0;
      std::string name;
      if (FAILED(element->GetDword(kKeyFileType, &type)) || type != kElementStorage) continue;
      if (!ReadBytes(element.Get(), kKeyFileName, &name) || name.size() != kItemIdSize) continue;
      keys.push_back(ItemId::FromBytes(name.data()));
    }
  }
  for (const ItemId& key : keys) PruneOne(top.Get(), key);
}

void ResumeRecordPruner::PruneOne(IKxStorage* top, const ItemId& key) {
  // Held from the check to the deletion, so NoteWritten cannot slip in between them.
  std::lock_guard<std::mutex> guard(lock_);
  if (written_.count(key) != 0) return;
  auto file = files_.find(key);
  if (file == files_.end()) {
    if (SUCCEEDED(top->DestroyElement(key.bytes, kItemIdSize))) ++removed_;
    return;
  }
  // Carried out of the block so that the record and its enumerator are released before the record
  // itself is deleted.
  bool empty = false;
  {
    ComPtr<IKxStorage> record;
    if (top->OpenStorage(key.bytes, kItemIdSize, 0, record.Put()) != S_OK) return;
    // A file still partial keeps its upload record. Otherwise that goes, and the sub-storage
    // follows only if nothing else, such as a download record, is left.
    if ((file->second & ATTR_PARTIAL) == 0) {
      record->DestroyElement(kUploadRecordStream, sizeof(kUploadRecordStream) - 1);  // the upload is complete
    }
    ComPtr<IKxStorageEnum> left;
    uint32_t count = 1;
    empty = SUCCEEDED(record->EnumElements(left.Put())) && SUCCEEDED(left->GetCount(&count)) && count == 0;
  }
  if (empty && SUCCEEDED(top->DestroyElement(key.bytes, kItemIdSize))) ++removed_;
}

}  // namespace kx
