/*
 * Turns plain friend and group structs into keyed records and serves them through enumerators. The
 * service works on its own copy of the groups, which nothing here changes after construction. Each
 * enumeration builds new records from that copy, so a caller that edits a record does not alter
 * the list. A caller first enumerates the groups, then passes a group's "ID" value back to get its
 * friends.
 */
#include "host/friends.h"

#include <new>

#include "host/kxdata.h"
#include "platform/comobject.h"

namespace kx {

HRESULT MakeFriendRecord(const FriendInfo& info, IKxData** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IKxData> record, dynamic;
  HRESULT hr = CreateKxDataOfKind(kIidIUnknown, record.Put());
  // The kind set here lets a reader of the finished record ask for the sub-record under
  // kIidKxUserDynamicData as well as under IKxData.
  if (SUCCEEDED(hr)) hr = CreateKxDataOfKind(kIidKxUserDynamicData, dynamic.Put());
  // The first failure skips the remaining steps. `out` then stays null and the two ComPtrs release
  // whatever was built.
  if (SUCCEEDED(hr)) hr = dynamic->SetDword(kKeyDdStatus, info.status);
  if (SUCCEEDED(hr)) hr = record->SetDword(kKeyUin, info.uin);
  if (SUCCEEDED(hr)) hr = record->SetDword(kKeyImage, info.image);
  if (SUCCEEDED(hr)) hr = record->SetText(kKeyName, info.nickname.c_str());
  if (SUCCEEDED(hr)) hr = record->SetText(kKeyGender, info.gender.c_str());
  if (SUCCEEDED(hr)) hr = record->SetSubRecord(kKeyUserDynamicData, dynamic.Get());
  if (FAILED(hr)) return hr;
  *out = record.Detach();
  return S_OK;
}

HRESULT MakeGroupRecord(const FriendGroupInfo& group, IKxData** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IKxData> record;
  HRESULT hr = CreateKxDataOfKind(kIidIUnknown, record.Put());
  if (SUCCEEDED(hr)) hr = record->SetDword(kKeyId, group.id);
  if (SUCCEEDED(hr)) hr = record->SetText(kKeyName, group.name.c_str());
  if (FAILED(hr)) return hr;
  *out = record.Detach();
  return S_OK;
}

namespace {

class FriendList final : public ComObject<IKxFriendList> {
 public:
  explicit FriendList(std::vector<FriendGroupInfo> groups) : groups_(std::move(groups)) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxFriendList, object);
  }

  HRESULT KX_STDCALL EnumGroups(uint32_t reserved, IKxDataEnum** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    try {
      std::vector<ComPtr<IKxData>> items;
      for (const FriendGroupInfo& g : groups_) {
        ComPtr<IKxData> record;
        HRESULT hr = MakeGroupRecord(g, record.Put());
        // One failed record fails the whole call, so a caller does not receive a partial list.
        if (FAILED(hr)) return hr;
        items.push_back(record);
      }
      return CreateKxDataEnum(items, out);
    } catch (const std::bad_alloc&) {
      // Growing the vector can throw, and callers of this interface expect a result code rather
      // than an exception.
      return E_OUTOFMEMORY;
    }
  }

  // An unknown group gives an empty enumerator, as a group without friends would.
  HRESULT KX_STDCALL EnumFriends(uint32_t groupId, IKxDataEnum** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
      std::vector<ComPtr<IKxData>> items;
      for (const FriendGroupInfo& g : groups_) {
        // The search goes on after a match, so groups that share an id are listed as one.
        if (g.id != groupId) continue;
        for (const FriendInfo& f : g.friends) {
          ComPtr<IKxData> record;
          HRESULT hr = MakeFriendRecord(f, record.Put());
          if (FAILED(hr)) return hr;
          items.push_back(record);
        }
      }
      return CreateKxDataEnum(items, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  std::vector<FriendGroupInfo> groups_;
};

}  // namespace

HRESULT CreateFriendList(const std::vector<FriendGroupInfo>& groups, IKxFriendList** out) {
  return NewComObject<FriendList>(out, groups);
}

}  // namespace kx
