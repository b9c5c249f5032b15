/*
 * Implements the keyed record, its integer arrays and an enumerator over records. A record keeps
 * its entries in one vector. The typed setters all end in Put, and most getters go through Find
 * and then check the stored type before copying anything out. Sub-records, arrays and enumerated
 * records are shared by reference, not copied, so a change made through one holder is seen by the
 * others. Allocation failures become result codes at the interface.
 */
#include "host/kxdata.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/comobject.h"

namespace kx {

namespace {

// A growable list of 32-bit values. Only Append makes it longer; SetAt and GetAt refuse an index
// at or past the end.
class KxArray final : public ComObject<IKxArray> {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxArray, object);
  }
  HRESULT KX_STDCALL GetCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<uint32_t>(values_.size());
    return S_OK;
  }
  HRESULT KX_STDCALL GetAt(uint32_t index, uint32_t* value) override {
    if (value == nullptr) return E_POINTER;
    if (index >= values_.size()) return E_INVALIDARG;
    *value = values_[index];
    return S_OK;
  }
  HRESULT KX_STDCALL SetAt(uint32_t index, uint32_t value) override {
    if (index >= values_.size()) return E_INVALIDARG;
    values_[index] = value;
    return S_OK;
  }
  HRESULT KX_STDCALL Append(uint32_t value) override {
    try {
      values_.push_back(value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT KX_STDCALL Clear() override {
    values_.clear();
    return S_OK;
  }

 private:
  std::vector<uint32_t> values_;
};

enum class Type { kByte, kWord, kLong, kDword, kText, kBytes, kRecord, kArray };

// One stored value. `type` says which member counts: `integer` for the four number types, `bytes`
// for text and raw bytes, `record` or `array` for the rest. Text is kept without its terminating
// NUL.
struct Value {
  Type type = Type::kByte;
  uint32_t integer = 0;
  std::string bytes;
  ComPtr<IKxData> record;
  ComPtr<IKxArray> array;
};

// Zero marks a type that is not a number, which GetInteger relies on to refuse it.
uint32_t Width(Type type) {
  switch (type) {
    case Type::kByte:
      return 1;
    case Type::kWord:
      return 2;
    case Type::kLong:
    case Type::kDword:
      return 4;
    default:
      return 0;
  }
}

// Entries stay in the order their keys were first set, and lookups scan them one by one. Put keeps
// keys unique, so the scan can stop at the first hit.
class KxData final : public ComObject<IKxData> {
 public:
  explicit KxData(const Iid& kind) : kind_(kind) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    // The extra kind is answered with the same IKxData pointer. A record made with kIidIUnknown
    // has no extra kind and takes the ordinary path below.
    if (object != nullptr && iid == kind_ && kind_ != kIidIUnknown) return Answer(kIidIKxData, kIidIKxData, object);
    return Answer(iid, kIidIKxData, object);
  }

  HRESULT KX_STDCALL Clear() override {
    entries_.clear();
    return S_OK;
  }
  HRESULT KX_STDCALL SetByte(const char* key, uint8_t value) override { return SetInteger(key, Type::kByte, value); }
  HRESULT KX_STDCALL SetWord(const char* key, uint16_t value) override { return SetInteger(key, Type::kWord, value); }
  HRESULT KX_STDCALL SetLong(const char* key, int32_t value) override {
    // The bits are kept as they are: -1 is stored as 0xFFFFFFFF, and GetLong casts it back to -1.
    return SetInteger(key, Type::kLong, static_cast<uint32_t>(value));
  }
  HRESULT KX_STDCALL SetDword(const char* key, uint32_t value) override { return SetInteger(key, Type::kDword, value); }
  HRESULT KX_STDCALL SetText(const char* key, const char* text) override {
    if (text == nullptr) return E_POINTER;
    return SetString(key, Type::kText, text, std::strlen(text));
  }
  HRESULT KX_STDCALL SetBytes(const char* key, const void* data, uint32_t size) override {
    // A null pointer with size 0 is allowed and stores an empty value.
    if (data == nullptr && size != 0) return E_POINTER;
    return SetString(key, Type::kBytes, static_cast<const char*>(data), size);
  }
  HRESULT KX_STDCALL SetSubRecord(const char* key, IKxData* record) override {
    if (record == nullptr) return E_POINTER;
    if (record == this) return E_INVALIDARG;  // a record holding itself would never be freed
    Value v;
    v.type = Type::kRecord;
    // The entry holds its own reference, and the caller keeps the one it came with.
    record->AddRef();
    v.record = ComPtr<IKxData>(record);
    return Put(key, std::move(v));
  }

  // A null `value` is accepted in the byte, word and long getters: the result then just tells
  // whether the key holds a number that fits. The width limit passed to GetInteger means that the
  // narrowing cast cannot lose bits.
  HRESULT KX_STDCALL GetByte(const char* key, uint8_t* value) override {
    uint32_t v = 0;
    HRESULT hr = GetInteger(key, 1, &v);
    if (hr == S_OK && value != nullptr) *value = static_cast<uint8_t>(v);
    return hr;
  }
  HRESULT KX_STDCALL GetWord(const char* key, uint16_t* value) override {
    uint32_t v = 0;
    HRESULT hr = GetInteger(key, 2, &v);
    if (hr == S_OK && value != nullptr) *value = static_cast<uint16_t>(v);
    return hr;
  }
  HRESULT KX_STDCALL GetLong(const char* key, int32_t* value) override {
    uint32_t v = 0;
    HRESULT hr = GetInteger(key, 4, &v);
    if (hr == S_OK && value != nullptr) *value = static_cast<int32_t>(v);
    return hr;
  }
  // Passes the caller's pointer straight on, so a null `value` gives E_POINTER here, unlike in the
  // narrower getters.
  HRESULT KX_STDCALL GetDword(const char* key, uint32_t* value) override { return GetInteger(key, 4, value); }

  HRESULT KX_STDCALL GetValueLength(const char* key, uint32_t* length) override {
    if (length == nullptr) return E_POINTER;
    const Value* v = nullptr;
    HRESULT hr = Find(key, &v);
    if (hr != S_OK) return hr;
    switch (v->type) {
      // Text counts its terminating NUL, so "abc" reports 4, which is the buffer size GetText
      // needs to return it whole.
      case Type::kText:
        *length = static_cast<uint32_t>(v->bytes.size() + 1);
        return S_OK;
      case Type::kBytes:
        *length = static_cast<uint32_t>(v->bytes.size());
        return S_OK;
      // Records and arrays have no byte length to report.
      case Type::kRecord:
      case Type::kArray:
        return E_INVALIDARG;
      default:
        *length = Width(v->type);
        return S_OK;
    }
  }
  HRESULT KX_STDCALL GetText(const char* key, char* buffer, uint32_t size) override {
    // Refusing size 0 also keeps `size - 1` below from wrapping around.
    if (buffer == nullptr || size == 0) return E_POINTER;
    const Value* v = nullptr;
    HRESULT hr = Find(key, &v);
    if (hr != S_OK) return hr;
    if (v->type != Type::kText) return E_INVALIDARG;
    // Text that does not fit is cut but still terminated: "hello" read into 4 bytes gives "hel"
    // and S_FALSE.
    size_t n = std::min<size_t>(v->bytes.size(), size - 1);
    std::memcpy(buffer, v->bytes.data(), n);
    buffer[n] = '\0';
    return n == v->bytes.size() ? S_OK : S_FALSE;
  }
  HRESULT KX_STDCALL GetBytes(const char* key, void* buffer, uint32_t size) override {
    if (buffer == nullptr && size != 0) return E_POINTER;
    const Value* v = nullptr;
    HRESULT hr = Find(key, &v);
    if (hr != S_OK) return hr;
    if (v->type != Type::kBytes) return E_INVALIDARG;
    // Copies no terminator and does not report how much was copied. A larger buffer keeps its old
    // contents past the value, so callers that need the length ask GetValueLength.
    size_t n = std::min<size_t>(v->bytes.size(), size);
    if (n != 0) std::memcpy(buffer, v->bytes.data(), n);
    return n == v->bytes.size() ? S_OK : S_FALSE;
  }

  HRESULT KX_STDCALL Remove(const char* key) override {
    if (key == nullptr) return E_POINTER;
    auto it = Locate(key);
    if (it == entries_.end()) return E_FAIL;
    // Later keys move down by one index, so a loop over GetKeyAt that removes entries must not
    // advance after a removal.
    entries_.erase(it);
    return S_OK;
  }
  HRESULT KX_STDCALL HasKey(const char* key) override {
    if (key == nullptr) return E_POINTER;
    // A missing key gives S_FALSE, which passes SUCCEEDED. Compare with S_OK.
    return Locate(key) != entries_.end() ? S_OK : S_FALSE;
  }
  HRESULT KX_STDCALL GetKeyCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<uint32_t>(entries_.size());
    return S_OK;
  }
  HRESULT KX_STDCALL GetSubRecord(const char* key, const Iid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const Value* v = nullptr;
    HRESULT hr = Find(key, &v);
    if (hr != S_OK) return hr;
    if (v->type != Type::kRecord) return E_INVALIDARG;
    // QueryInterface supplies the caller's reference and decides whether the sub-record answers
    // `iid`, including the extra kind it was created with.
    return v->record->QueryInterface(iid, out);
  }
  HRESULT KX_STDCALL GetKeyAt(uint32_t index, char* buffer, uint32_t size) override {
    if (buffer == nullptr || size == 0) return E_POINTER;
    if (index >= entries_.size()) return E_INVALIDARG;
    const std::string& k = entries_[index].first;
    // A long key is cut and terminated in the same way as in GetText, with S_FALSE as the sign.
    size_t n = std::min<size_t>(k.size(), size - 1);
    std::memcpy(buffer, k.data(), n);
    buffer[n] = '\0';
    return n == k.size() ? S_OK : S_FALSE;
  }
  HRESULT KX_STDCALL GetArray(const char* key, IKxArray** out) override {
    if (key == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    auto it = Locate(key);
    // The first request for a key creates an empty array under it, so callers can append without a
    // separate setter. It also means that asking for a missing key adds that key to the record.
    if (it == entries_.end()) {
      KxArray* array = new (std::nothrow) KxArray();
      if (array == nullptr) return E_OUTOFMEMORY;
      Value v;
      v.type = Type::kArray;
      v.array = ComPtr<IKxArray>(array);
      HRESULT hr = Put(key, std::move(v));
      if (FAILED(hr)) return hr;
      // Put may have moved the vector's storage, which makes the old iterator invalid.
      it = Locate(key);
    }
    // A key that already holds another type is refused, not overwritten.
    if (it->second.type != Type::kArray) return E_INVALIDARG;
    it->second.array->AddRef();
    *out = it->second.array.Get();
    return S_OK;
  }

 private:
  using Entries = std::vector<std::pair<std::string, Value>>;

  Entries::iterator Locate(const char* key) {
    return std::find_if(entries_.begin(), entries_.end(), [key](const auto& e) { return e.first == key; });
  }
  // The pointer given out points into `entries_`, so it is good only until the record is next
  // changed.
  HRESULT Find(const char* key, const Value** out) {
    if (key == nullptr) return E_POINTER;
    auto it = Locate(key);
    if (it == entries_.end()) return E_FAIL;
    *out = &it->second;
    return S_OK;
  }
  // Setting an existing key replaces both value and type but keeps the key's position. Moving the
  // new value in also releases any sub-record or array held before.
  HRESULT Put(const char* key, Value&& value) {
    if (key == nullptr) return E_POINTER;
    try {
      auto it = Locate(key);
      if (it != entries_.end()) {
        it->second = std::move(value);
      } else {
        entries_.emplace_back(key, std::move(value));
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT SetInteger(const char* key, Type type, uint32_t value) {
    Value v;
    v.type = type;
    v.integer = value;
    return Put(key, std::move(v));
  }
  HRESULT SetString(const char* key, Type type, const char* data, size_t size) {
    Value v;
    v.type = type;
    try {
      // The explicit size keeps NUL bytes inside raw data, and the empty literal stands in for a
      // null pointer, which comes only with size 0.
      v.bytes.assign(data == nullptr ? "" : data, size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return Put(key, std::move(v));
  }
  // Reads an integer stored with `width` bytes or fewer.
  HRESULT GetInteger(const char* key, uint32_t width, uint32_t* value) {
    if (value == nullptr) return E_POINTER;
    const Value* v = nullptr;
    HRESULT hr = Find(key, &v);
    if (hr != S_OK) return hr;
    uint32_t stored = Width(v->type);
    // The check is on the stored type, not on the value. A word can be read as a dword, but a
    // dword holding 5 is refused by GetWord.
    if (stored == 0 || stored > width) return E_INVALIDARG;
    *value = v->integer;
    return S_OK;
  }

  Iid kind_;
  Entries entries_;
};

// Walks a fixed list of records with a cursor, `next_`, that never passes the end of the list. The
// list is its own, but the records in it are shared.
class KxDataEnum final : public ComObject<IKxDataEnum> {
 public:
  explicit KxDataEnum(std::vector<ComPtr<IKxData>> items) : items_(std::move(items)) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxDataEnum, object);
  }
  HRESULT KX_STDCALL Next(uint32_t count, IKxData** items, uint32_t* fetched) override {
    if (items == nullptr && count != 0) return E_POINTER;
    if (fetched == nullptr && count != 1) return E_POINTER;  // the system's rule for enumerators
    uint32_t n = 0;
    // Hands out what is left and reports a short result with S_FALSE. With 5 items and the cursor
    // at 3, a request for 4 returns 2 items. Each item carries a reference the caller must
    // release.
    while (n < count && next_ < items_.size()) {
      IKxData* item = items_[next_++].Get();
      item->AddRef();
      items[n++] = item;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT KX_STDCALL Skip(uint32_t count) override {
    // Skipping too far stops at the end: with 5 items and the cursor at 3, Skip(4) moves to 5 and
    // returns S_FALSE.
    size_t left = items_.size() - next_;
    next_ += std::min<size_t>(left, count);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT KX_STDCALL Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT KX_STDCALL Clone(IKxDataEnum** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
      // The copy starts at the same position, and from then on the two cursors move independently.
      KxDataEnum* copy = new KxDataEnum(items_);
      copy->next_ = next_;
      *out = copy;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  std::vector<ComPtr<IKxData>> items_;
  size_t next_ = 0;
};

}  // namespace

HRESULT CreateKxDataOfKind(const Iid& kind, IKxData** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) KxData(kind);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Returns 1 for success and 0 for failure, not an HRESULT. SUCCEEDED would accept both, so test
// the value itself.
int CreateKxData(IKxData** out) { return SUCCEEDED(CreateKxDataOfKind(kIidIUnknown, out)) ? 1 : 0; }

HRESULT CreateKxDataEnum(const std::vector<ComPtr<IKxData>>& items, IKxDataEnum** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const auto& item : items) {
    // Null entries are refused here because Next adds a reference to each item without checking
    // it.
    if (!item) return E_INVALIDARG;
  }
  try {
    *out = new KxDataEnum(items);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace kx
