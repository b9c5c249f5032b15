// What the local storage service does the same over folders and over compound files: the
// service's argument checks, a stream's position, the element enumerator. A backend adds
// only the file and storage calls.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/comobject.h"
#include "platform/hostapi.h"

namespace kx {

// Byte name and kElementStorage or kElementStream.
using ElementList = std::vector<std::pair<std::string, uint32_t>>;

// Gives the elements sorted by name, as records with "FILETYPE" and "FILENAME".
HRESULT CreateElementEnum(ElementList elements, IKxStorageEnum** out);

// Copies `path` with its zero for GetBackingFile; S_FALSE, nothing copied, when `size` is
// short (`needed` says how much).
HRESULT CopyBackingFile(const std::string& path, char* buffer, uint32_t size, uint32_t* needed);

// A stream that keeps its own position; the end it seeks from is what GetSize says.
class PositionedStream : public ComObject<IKxStream> {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override;
  HRESULT KX_STDCALL Seek(int64_t offset, uint32_t origin, uint64_t* position) final;
  HRESULT KX_STDCALL GetPosition(uint64_t* position) final;

 protected:
  // `badSeek`: the answer to an unknown origin or a position outside 0..INT64_MAX.
  explicit PositionedStream(HRESULT badSeek) : badSeek_(badSeek) {}

  uint64_t position_ = 0;

 private:
  HRESULT badSeek_;
};

class StorageServiceBase : public ComObject<IKxStorageService> {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override;
  HRESULT KX_STDCALL OpenStorageFile(const char* path, const char* topName, int32_t create, IKxStorage** out) final;
  HRESULT KX_STDCALL CreateTempStream(IKxStream** out) final;

 protected:
  // Temporary streams go to `tempFolder`, or to the system's folder when it is empty.
  explicit StorageServiceBase(std::string tempFolder) : tempFolder_(std::move(tempFolder)) {}

  // The storage file at `path` (not empty) as a storage; created when missing and `create`.
  virtual HRESULT OpenRoot(const char* path, bool create, ComPtr<IKxStorage>* file) = 0;
  // A stream over a new file in `folder`, or in the system's temporary folder when empty.
  virtual HRESULT MakeTempStream(const std::string& folder, IKxStream** out) = 0;

 private:
  std::string tempFolder_;
};

}  // namespace kx
