// The service's payment page, which the upgrade offer opens: the address (a setting) with the
// user number and the value-added signature as 64 upper-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hostapi.h"

namespace kx {

// KX_PAY_PAGE when set, else the local service's page
// "http://localhost:9980/cgi-bin/showopenservice.cgi?service_type=disk".
std::string PaymentPageAddress();
// Overrides the above for this process (the host's configuration, tests); empty restores it.
void SetPaymentPageAddress(const std::string& address);

// `page` + "&clientuin=%d&clientkey=%s".
std::string PaymentPageUrl(const std::string& page, int32_t uin, const uint8_t signature[kValueAddedSignatureSize]);
// The same with the user number and the signature of the signed-in user, read from the core.
std::string PaymentPageUrlFor(IKxCore* core);

}  // namespace kx
