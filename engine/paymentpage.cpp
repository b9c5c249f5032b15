/*
 * Builds the address of the payment page by appending the user number and a hexadecimal signature
 * to a base address. The base is taken from the process-wide override first, then the environment,
 * then the built-in default. It must already contain a query string, because both parts are
 * appended with "&".
 */
#include "engine/paymentpage.h"

#include <cstdlib>
#include <cstring>

#include "util/text.h"
#include "util/wipe.h"

namespace kx {
namespace {

constexpr char kDefaultPage[] = "http://localhost:9980/cgi-bin/showopenservice.cgi?service_type=disk";

std::string& Override() {
  static std::string page;
  return page;
}

}  // namespace

std::string PaymentPageAddress() {
  if (!Override().empty()) return Override();
  const char* env = std::getenv("KX_PAY_PAGE");
  return env && *env ? std::string(env) : std::string(kDefaultPage);
}

void SetPaymentPageAddress(const std::string& address) { Override() = address; }

std::string PaymentPageUrl(const std::string& page, int32_t uin, const uint8_t signature[kValueAddedSignatureSize]) {
  std::string key(reinterpret_cast<const char*>(signature), kValueAddedSignatureSize);
  ToHexText(&key);
  const std::string url = page + "&clientuin=" + std::to_string(uin) + "&clientkey=" + key;
  WipeSecret(&key);
  return url;
}

std::string PaymentPageUrlFor(IKxCore* core) {
  uint8_t signature[kValueAddedSignatureSize] = {};
  ComPtr<IKxData> temp;
  // The buffer starts zeroed and is zeroed again when the read fails, so without a signature the
  // URL keeps its shape with zero digits as clientkey.
  if (GetCurrentSysTempData(core, temp.Put()) &&
      FAILED(temp->GetBytes(kKeySz32byteValueAddedSignature, signature, sizeof signature))) {
    std::memset(signature, 0, sizeof signature);
  }
  const std::string url = PaymentPageUrl(PaymentPageAddress(), static_cast<int32_t>(GetCurrentUin(core)), signature);
  WipeBytes(signature, sizeof signature);
  return url;
}

}  // namespace kx
