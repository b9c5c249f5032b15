#include "protocol/signature.h"

#include <cstring>

namespace kx {

void ReadLoginSignature(IKxCore* core, uint8_t out[kSignatureSize]) {
  std::memset(out, 0, kSignatureSize);
  ComPtr<IKxData> temp;
  if (!GetCurrentSysTempData(core, temp.Put())) return;
  if (FAILED(temp->GetBytes(kKeySz24byteSignature, out, kSignatureSize))) std::memset(out, 0, kSignatureSize);
}

void WipeBytes(void* data, size_t n) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (n-- > 0) *p++ = 0;
}

}  // namespace kx
