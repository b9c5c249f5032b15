// A data object as another program offers it, the shell's file list, reading a format back
// and the shell's copy of a dropped list: for driving the pane's drop targets as OLE would.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kx {

// A data object with fixed formats, as another program would offer them.
class OfferedData final : public IDataObject {
 public:
  void Add(CLIPFORMAT format, const std::string& bytes) {
    order_.push_back(format);
    formats_[format] = bytes;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* medium) override {
    auto it = formats_.find(f->cfFormat);
    if (it == formats_.end() || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, it->second.size() + 1);
    memcpy(GlobalLock(memory), it->second.data(), it->second.size());
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
    return formats_.count(f->cfFormat) && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    std::vector<FORMATETC> list;
    for (CLIPFORMAT f : order_) list.push_back({f, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    return SHCreateStdEnumFmtEtc(static_cast<UINT>(list.size()), list.data(), out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 1;
  std::vector<CLIPFORMAT> order_;
  std::map<CLIPFORMAT, std::string> formats_;
};

// The shell's file list as Explorer offers it.
inline std::string FileList(const std::vector<std::string>& paths) {
  std::string bytes(sizeof(DROPFILES), '\0');
  auto* header = reinterpret_cast<DROPFILES*>(&bytes[0]);
  header->pFiles = sizeof(DROPFILES);
  for (const std::string& p : paths) bytes += p + '\0';
  bytes += '\0';
  return bytes;
}

inline std::string Read(IDataObject* data, CLIPFORMAT format) {
  FORMATETC f = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  if (FAILED(data->GetData(&f, &medium))) return std::string();
  std::string bytes(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal));
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return bytes;
}

// The shell's copy of a dropped list's first file into a folder, as a folder's drop does it.
inline bool ShellCopy(const std::string& list, const std::string& folder) {
  if (list.size() <= sizeof(DROPFILES)) return false;
  std::string from(list.c_str() + sizeof(DROPFILES));
  from.append(2, '\0');
  std::string to = folder;
  to.append(2, '\0');
  SHFILEOPSTRUCTA op = {};
  op.wFunc = FO_COPY;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  return SHFileOperationA(&op) == 0 && !op.fAnyOperationsAborted;
}

}  // namespace kx
