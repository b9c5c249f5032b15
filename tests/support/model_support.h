// Helpers the model tests of both builds share: a core with a storage service, listings of
// any size, a text form of a tree, and a storage service whose writes can be made to fail.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/hostcore.h"
#include "model/diskdatamanager.h"
#include "platform/comobject.h"
#include "platform/textcodec.h"

namespace kx::test {

// Gives each number its own key: K and 29 zero-padded digits, so 7 becomes K, 28 zeros and 7. That
// is 30 characters, 31 with the terminator, which fits the 32 of text. The copy takes kItemIdSize
// bytes whatever they hold, so that size must not exceed the buffer.
inline ItemId FileKey(uint32_t n) {
  ItemId id;
  char text[32];
  std::snprintf(text, sizeof(text), "K%029u", static_cast<unsigned>(n));
  std::memcpy(id.bytes, text, kItemIdSize);
  return id;
}

// The times are derived from the id, so Dir(100, ...) has 1100 and 2100: a mix-up of the two
// fields, or of two folders, shows in a comparison.
inline DiskDirEntry Dir(uint32_t id, uint32_t parent, const std::string& name, uint32_t attributes = 0) {
  DiskDirEntry d;
  d.id = id;
  d.parentId = parent;
  d.name = name;
  d.attributes = attributes;
  d.createTime = 1000 + id;
  d.modifyTime = 2000 + id;
  return d;
}

// Every text and time follows from n, so a test can rebuild the expected entry from its number.
// Only multiples of 3, 0 included, get a description, which puts both empty and Chinese ones into
// a listing.
inline DiskFileEntry File(uint32_t n, uint32_t parent, const std::string& name, uint32_t size = 0) {
  DiskFileEntry f;
  f.key = FileKey(n);
  f.parentId = parent;
  f.name = name;
  f.size = size;
  f.auxSize = size;
  f.createTime = 3000 + n;
  f.modifyTime = 4000 + n;
  f.remark = "remark " + std::to_string(n);
  f.description = n % 3 == 0 ? Gbk("说明") : std::string();
  return f;
}

// A whole-disk listing of `items` entries: one folder in ten, folders nested a few levels,
// names partly Chinese, every text distinct.
inline DiskListing BigListing(size_t items) {
  DiskListing listing;
  const std::string chinese = Gbk("文件");
  uint32_t nextDir = 100;
  std::vector<uint32_t> dirs{0};
  for (size_t i = 0; i < items; ++i) {
    // Spreads the items over the folders made so far without a random source, so each run builds
    // the same tree. Item 0 becomes folder 100 under parent 0; item 1 takes index 7919 % 2 = 1 and
    // lands in folder 100. The parent is picked before a new folder joins dirs, so no folder is
    // its own parent and parents come before their children.
    const uint32_t parent = dirs[(i * 7919) % dirs.size()];
    if (i % 10 == 0) {
      listing.dirs.push_back(Dir(nextDir, parent, "dir" + std::to_string(i)));
      dirs.push_back(nextDir++);
    } else {
      listing.files.push_back(
          File(static_cast<uint32_t>(i), parent, chinese + std::to_string(i) + ".txt", static_cast<uint32_t>(i * 13)));
    }
  }
  return listing;
}

// One line per item, in tree order, with everything but the tree keys (new on every fill).
inline std::string DescribeTree(const DiskItem& root) {
  std::string out;
  // An explicit stack instead of recursion, holding borrowed pointers, so the tree must not change
  // meanwhile. The last entry pushed is popped first: subfolders go on before files, both in
  // reverse, so the text lists an item's files, then its subfolders, each in stored order.
  std::vector<std::pair<const DiskItem*, int>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [item, depth] = pending.back();
    pending.pop_back();
    char line[160];
    std::snprintf(line, sizeof(line), "%d %u %u %u %u %u %u %u %d ", depth, item->kindFlags, item->attributes,
                  item->parentId, item->createTime, item->modifyTime, item->size, item->auxSize, item->ownerUin);
    out += line;
    // Appended by length, as the key is raw bytes with no terminator to rely on.
    out.append(reinterpret_cast<const char*>(item->localKey.bytes), kItemIdSize);
    out += item->name + "|" + item->remark + "|" + item->description + "\n";
    for (auto it = item->subDirs.rbegin(); it != item->subDirs.rend(); ++it) pending.emplace_back(it->get(), depth + 1);
    for (auto it = item->files.rbegin(); it != item->files.rend(); ++it) pending.emplace_back(it->get(), depth + 1);
  }
  return out;
}

// Writes succeed until `budget` bytes have gone through any stream; then they fail, having
// written what was left of it (a medium that fills up half-way through a save).
struct WriteBudget {
  int64_t left = -1;  // -1: no limit
};

class BudgetStream final : public ComObject<IKxStream> {
 public:
  // ComPtr takes over a reference without adding one, so the AddRef supplies the one that inner_
  // later releases.
  BudgetStream(IKxStream* inner, std::shared_ptr<WriteBudget> budget) : inner_(inner), budget_(std::move(budget)) {
    inner->AddRef();
  }
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxStream, object);
  }
  HRESULT KX_STDCALL Read(void* b, uint32_t n, uint32_t* r) override { return inner_->Read(b, n, r); }
  HRESULT KX_STDCALL Write(const void* b, uint32_t n, uint32_t* w) override {
    if (budget_->left < 0) return inner_->Write(b, n, w);
    // With 10 left and 16 asked for, 10 bytes are written, left drops to 0 and the call reports a
    // full medium with *w = 10. The next non-empty write does not reach the inner stream. A write
    // that fits exactly still succeeds.
    const uint32_t allowed = budget_->left < n ? static_cast<uint32_t>(budget_->left) : n;
    uint32_t done = 0;
    HRESULT hr = allowed > 0 ? inner_->Write(b, allowed, &done) : S_OK;
    // Charges what the inner stream reports as written, so a short or failed write costs only that
    // much.
    budget_->left -= done;
    if (w) *w = done;
    return allowed < n ? static_cast<HRESULT>(0x80030070L) : hr;  // STG_E_MEDIUMFULL
  }
  HRESULT KX_STDCALL Seek(int64_t o, uint32_t origin, uint64_t* p) override { return inner_->Seek(o, origin, p); }
  // Cutting a stream gives nothing back to the budget.
  HRESULT KX_STDCALL Truncate() override { return inner_->Truncate(); }
  HRESULT KX_STDCALL GetSize(uint64_t* s) override { return inner_->GetSize(s); }
  HRESULT KX_STDCALL GetPosition(uint64_t* p) override { return inner_->GetPosition(p); }
  HRESULT KX_STDCALL GetBackingFile(char* b, uint32_t s, uint32_t* n) override {
    return inner_->GetBackingFile(b, s, n);
  }

 private:
  ComPtr<IKxStream> inner_;
  std::shared_ptr<WriteBudget> budget_;
};

class BudgetStorage final : public ComObject<IKxStorage> {
 public:
  BudgetStorage(IKxStorage* inner, std::shared_ptr<WriteBudget> budget) : inner_(inner), budget_(std::move(budget)) {
    inner->AddRef();
  }
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxStorage, object);
  }
  HRESULT KX_STDCALL OpenStream(const void* name, uint32_t n, int32_t create, IKxStream** out) override {
    ComPtr<IKxStream> s;
    // A result other than S_OK is passed on and *out is left alone. Otherwise the stream is
    // wrapped so that its writes are counted; s drops its reference on return, and the wrapper's
    // own keeps the inner stream open.
    HRESULT hr = inner_->OpenStream(name, n, create, s.Put());
    if (hr != S_OK) return hr;
    *out = new BudgetStream(s.Get(), budget_);
    return S_OK;
  }
  HRESULT KX_STDCALL OpenStorage(const void* name, uint32_t n, int32_t create, IKxStorage** out) override {
    ComPtr<IKxStorage> s;
    HRESULT hr = inner_->OpenStorage(name, n, create, s.Put());
    if (hr != S_OK) return hr;
    *out = new BudgetStorage(s.Get(), budget_);
    return S_OK;
  }
  HRESULT KX_STDCALL EnumElements(IKxStorageEnum** out) override { return inner_->EnumElements(out); }
  HRESULT KX_STDCALL DestroyElement(const void* name, uint32_t n) override { return inner_->DestroyElement(name, n); }

 private:
  ComPtr<IKxStorage> inner_;
  std::shared_ptr<WriteBudget> budget_;
};

// The entry to the chain: storages opened here come back as BudgetStorage, which hands out
// BudgetStream and nested BudgetStorage, all holding the same budget.
class BudgetService final : public ComObject<IKxStorageService> {
 public:
  BudgetService(IKxStorageService* inner, std::shared_ptr<WriteBudget> budget)
      : inner_(inner), budget_(std::move(budget)) {
    inner->AddRef();
  }
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxStorageService, object);
  }
  HRESULT KX_STDCALL OpenStorageFile(const char* path, const char* top, int32_t create, IKxStorage** out) override {
    ComPtr<IKxStorage> s;
    HRESULT hr = inner_->OpenStorageFile(path, top, create, s.Put());
    if (hr != S_OK) return hr;
    *out = new BudgetStorage(s.Get(), budget_);
    return S_OK;
  }
  // Temporary streams are handed out unwrapped, so writes to them neither use the budget nor fail
  // by it.
  HRESULT KX_STDCALL CreateTempStream(IKxStream** out) override { return inner_->CreateTempStream(out); }

 private:
  ComPtr<IKxStorageService> inner_;
  std::shared_ptr<WriteBudget> budget_;
};

// A signed-in core whose storage service is `service` behind a write budget.
class ModelHost {
 public:
  ModelHost(uint32_t uin, IKxStorageService* service)
      : core_(new HostCore()), budget_(std::make_shared<WriteBudget>()) {
    core_->SetUser(uin, "me");
    ComPtr<IKxStorageService> wrapped(new BudgetService(service, budget_));
    core_->RegisterService(kIidIKxStorageService, wrapped.Get());
  }
  // Runs before the members are released, so the core shuts down while the budget still exists,
  // even if a test holds another reference to the core.
  ~ModelHost() { core_->Shutdown(); }
  ModelHost(const ModelHost&) = delete;
  ModelHost& operator=(const ModelHost&) = delete;

  // Borrowed, with no reference added: the pointer must not be released by the caller or used
  // after this host is gone.
  IKxCore* Core() const { return core_.Get(); }
  HostCore* Host() const { return core_.Get(); }
  // The same object that open streams hold, so setting left in the middle of a test affects their
  // next write.
  WriteBudget& Budget() { return *budget_; }
  void RemoveStorage() { core_->UnregisterService(kIidIKxStorageService); }

 private:
  ComPtr<HostCore> core_;
  std::shared_ptr<WriteBudget> budget_;
};

}  // namespace kx::test
