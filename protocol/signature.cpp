/*
 * Copies the login signature out of the core's temporary data record, leaving zeros whenever a
 * step fails.
 */
#include "protocol/signature.h"

#include <cstring>

namespace kx {

void ReadLoginSignature(IKxCore* core, uint8_t out[kSignatureSize]) {
  std::memset(out, 0, kSignatureSize);
  ComPtr<IKxData> temp;
  if (!GetCurrentSysTempData(core, temp.Put())) return;
  if (FAILED(temp->GetBytes(kKeySz24byteSignature, out, kSignatureSize))) std::memset(out, 0, kSignatureSize);
}

}  // namespace kx
