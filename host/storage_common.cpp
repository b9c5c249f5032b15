/*
 * Holds the parts of the storage service that do not depend on how storages are kept. The service
 * checks arguments and then calls the backend's OpenRoot or MakeTempStream; streams inherit the
 * position arithmetic and ask the backend only for their size. The enumerator walks a sorted
 * snapshot taken at its creation, so later changes to the storage do not show in it.
 */
#include "host/storage_common.h"

#include <algorithm>
#include <cstring>

#include "host/kxdata.h"

namespace kx {

namespace {

class ElementEnum final : public ComObject<IKxStorageEnum> {
 public:
  explicit ElementEnum(ElementList elements) : elements_(std::move(elements)) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxStorageEnum, object);
  }
  HRESULT KX_STDCALL GetCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<uint32_t>(elements_.size());
    return S_OK;
  }
  HRESULT KX_STDCALL Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT KX_STDCALL Next(IKxData** element) override {
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    if (next_ >= elements_.size()) return S_FALSE;
    const auto& [name, type] = elements_[next_];
    ComPtr<IKxData> record;
    if (!CreateKxData(record.Put())) return E_OUTOFMEMORY;
    HRESULT hr = record->SetDword(kKeyFileType, type);
    if (SUCCEEDED(hr)) hr = record->SetBytes(kKeyFileName, name.data(), static_cast<uint32_t>(name.size()));
    if (FAILED(hr)) return hr;
    // The cursor moves only after the record is complete, so a call that failed can be repeated
    // for the same element. S_FALSE above marks the end of the list.
    ++next_;
    *element = record.Detach();
    return S_OK;
  }

 private:
  ElementList elements_;
  size_t next_ = 0;
};

}  // namespace

HRESULT CreateElementEnum(ElementList elements, IKxStorageEnum** out) {
  std::sort(elements.begin(), elements.end());
  return NewComObject<ElementEnum>(out, std::move(elements));
}

HRESULT CopyBackingFile(const std::string& path, char* buffer, uint32_t size, uint32_t* needed) {
  // The terminating zero is counted: "/a/b" needs 5 bytes, so a buffer of 4 gets S_FALSE and stays
  // untouched. A null buffer serves to ask for the size.
  uint32_t want = static_cast<uint32_t>(path.size() + 1);
  if (needed) *needed = want;
  if (buffer == nullptr || size < want) return S_FALSE;
  std::memcpy(buffer, path.c_str(), want);
  return S_OK;
}

// ---------------------------------------------------------------------------

HRESULT KX_STDCALL PositionedStream::QueryInterface(const Iid& iid, void** object) {
  return Answer(iid, kIidIKxStream, object);
}

HRESULT KX_STDCALL PositionedStream::Seek(int64_t offset, uint32_t origin, uint64_t* position) {
  int64_t base = 0;
  if (origin == kSeekCur) {
    base = static_cast<int64_t>(position_);
  } else if (origin == kSeekEnd) {
    uint64_t size = 0;
    HRESULT hr = GetSize(&size);
    if (FAILED(hr)) return hr;
    base = static_cast<int64_t>(size);
  } else if (origin != kSeekSet) {
    return badSeek_;
  }
  // The upper bound is tested by subtraction because base + offset itself could overflow. From
  // base 10, an offset of -20 gives -10 and is refused, while -10 gives 0 and is allowed. Nothing
  // stops a position beyond the current end, and a refused seek leaves position_ as it was.
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return badSeek_;
  position_ = static_cast<uint64_t>(base + offset);
  if (position) *position = position_;
  return S_OK;
}

HRESULT KX_STDCALL PositionedStream::GetPosition(uint64_t* position) {
  if (position == nullptr) return STG_E_INVALIDPOINTER;
  *position = position_;
  return S_OK;
}

// ---------------------------------------------------------------------------

HRESULT KX_STDCALL StorageServiceBase::QueryInterface(const Iid& iid, void** object) {
  return Answer(iid, kIidIKxStorageService, object);
}

HRESULT KX_STDCALL StorageServiceBase::OpenStorageFile(const char* path, const char* topName, int32_t create,
                                                       IKxStorage** out) {
  if (out == nullptr || path == nullptr || topName == nullptr) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (*path == '\0') return STG_E_INVALIDNAME;
  ComPtr<IKxStorage> file;
  // Two levels are opened: the storage file itself, then the storage named topName inside it,
  // which is what the caller gets. `create` applies to both, so a failure in the second step can
  // leave a newly made file behind.
  HRESULT hr = OpenRoot(path, create != 0, &file);
  if (FAILED(hr)) return hr;
  return file->OpenStorage(topName, static_cast<uint32_t>(std::strlen(topName)), create, out);
}

HRESULT KX_STDCALL StorageServiceBase::CreateTempStream(IKxStream** out) {
  if (out == nullptr) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  return MakeTempStream(tempFolder_, out);
}

}  // namespace kx
