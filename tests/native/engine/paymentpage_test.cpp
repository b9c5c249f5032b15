/*
 * Checks how the payment page's address is put together from a base, a user number and a
 * signature, and that the base can be replaced by a setting and returned to its default.
 */
#include "engine/paymentpage.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(PaymentPage, AddressWithUserNumberAndTheSignatureInHex) {
  uint8_t signature[kValueAddedSignatureSize];
  // Gives 0A, 1B, 2C and so on, wrapping at 256: index 15 makes 265, stored as 09. This shows that
  // leading zeros are kept.
  for (size_t i = 0; i < sizeof signature; ++i) signature[i] = static_cast<uint8_t>(i * 17 + 10);
  const std::string url =
      PaymentPageUrl("http://pay.test/cgi-bin/showopenservice.cgi?service_type=disk", 10001, signature);
  EXPECT_EQ(url,
            "http://pay.test/cgi-bin/showopenservice.cgi?service_type=disk&clientuin=10001&clientkey="
            "0A1B2C3D4E5F708192A3B4C5D6E7F8091A2B3C4D5E6F8091A2B3C4D5E6F70819");
  EXPECT_EQ(PaymentPageUrl("p", -5, signature).substr(0, 16), "p&clientuin=-5&c") << "the number as %d";
}

TEST(PaymentPage, ASettingOverridesTheDefault) {
  EXPECT_NE(std::string::npos, PaymentPageAddress().find("/cgi-bin/showopenservice.cgi?service_type=disk"));
  SetPaymentPageAddress("http://other/pay?service_type=disk");
  EXPECT_EQ(PaymentPageAddress(), "http://other/pay?service_type=disk");
  // An empty setting brings the default back, which also keeps the override from reaching later
  // tests.
  SetPaymentPageAddress("");
  EXPECT_NE(PaymentPageAddress(), "http://other/pay?service_type=disk");
}

}  // namespace
}  // namespace kx
