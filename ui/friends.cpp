#include "ui/friends.h"

namespace kx {
namespace {

std::string TextOf(IKxData* record, const char* key) {
  uint32_t length = 0;
  if (FAILED(record->GetValueLength(key, &length)) || length == 0) return std::string();
  std::string text(length, '\0');
  if (FAILED(record->GetText(key, &text[0], length))) return std::string();
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

uint32_t DwordOf(IKxData* record, const char* key) {
  uint32_t value = 0;
  if (FAILED(record->GetDword(key, &value))) return 0;
  return value;
}

// Every record of an enumerator, each with its reference.
std::vector<ComPtr<IKxData>> Records(IKxDataEnum* items) {
  std::vector<ComPtr<IKxData>> out;
  for (;;) {
    IKxData* item = nullptr;
    uint32_t fetched = 0;
    const HRESULT hr = items->Next(1, &item, &fetched);
    if (FAILED(hr) || fetched == 0 || !item) break;
    out.emplace_back(item);
  }
  return out;
}

}  // namespace

std::vector<FriendGroup> ReadFriendGroups(IKxFriendList* list) {
  std::vector<FriendGroup> groups;
  if (!list) return groups;
  ComPtr<IKxDataEnum> groupEnum;
  if (FAILED(list->EnumGroups(0, groupEnum.Put())) || !groupEnum) return groups;
  for (const ComPtr<IKxData>& record : Records(groupEnum.Get())) {
    FriendGroup group;
    group.id = DwordOf(record.Get(), "ID");
    if (group.id == 2 || group.id == 3) continue;  // never offered as friends
    group.name = TextOf(record.Get(), "NAME");
    ComPtr<IKxDataEnum> friendEnum;
    if (SUCCEEDED(list->EnumFriends(group.id, friendEnum.Put())) && friendEnum) {
      for (const ComPtr<IKxData>& f : Records(friendEnum.Get())) {
        FriendEntry entry;
        entry.number = DwordOf(f.Get(), "UIN");
        entry.face = static_cast<int32_t>(DwordOf(f.Get(), "IMAGE"));
        entry.nickname = TextOf(f.Get(), "NAME");
        entry.gender = TextOf(f.Get(), "GENDER");
        ComPtr<IKxData> dynamic;
        if (SUCCEEDED(f->GetSubRecord("KXUSER_DYNAMIC_DATA", kIidIKxData, dynamic.PutVoid())) && dynamic)
          entry.status = DwordOf(dynamic.Get(), "KXDD_STATUS");
        group.friends.push_back(std::move(entry));
      }
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<FriendGroup> ReadFriendGroups(IKxCore* core) {
  if (!core) return {};
  ComPtr<IUnknown> service;
  if (core->QueryService(kIidIKxFriendList, service.Put()) != S_OK || !service) return {};
  ComPtr<IKxFriendList> list;
  if (FAILED(service->QueryInterface(kIidIKxFriendList, list.PutVoid())) || !list) return {};
  return ReadFriendGroups(list.Get());
}

int FaceImageOf(const FriendEntry& entry) {
  const int shift = entry.status == 20 ? 1 : entry.status == 30 ? 2 : 0;
  return entry.face + shift;
}

FaceImages ReadFaceImages(IKxCore* core) {
  FaceImages out;
  if (!core) return out;
  ComPtr<IUnknown> service;
  if (core->QueryService(kIidIKxFaceImages, service.Put()) != S_OK || !service) return out;
  ComPtr<IKxFaceImages> faces;
  if (FAILED(service->QueryInterface(kIidIKxFaceImages, faces.PutVoid())) || !faces) return out;
  if (FAILED(faces->GetFaceImages(2, out.holder.Put())) || !out.holder) return out;
  void* handle = nullptr;
  if (SUCCEEDED(out.holder->GetImageList(&handle))) out.list = static_cast<HIMAGELIST>(handle);
  return out;
}

}  // namespace kx
