// How a protected link's password is read from a request: Basic credentials and form bodies.
#include <gtest/gtest.h>

#include "server/accounts/link_access.h"

namespace kx::server {
namespace {

TEST(LinkAccess, BasicCredentialsGiveTheirPasswordWhateverTheUserName) {
  struct Case {
    const char* header;
    bool ok;
    const char* password;
  } cases[] = {
      {"Basic eDpzM2NyZXQ=", true, "s3cret"},          // x:s3cret
      {"basic eDpzM2NyZXQ=", true, "s3cret"},
      {"Basic   OmE6Yg==", true, "a:b"},               // ":a:b": empty user, a colon in the password
      {"Basic eDo=", true, ""},                        // "x:"
      {"Basic eHl6", false, ""},                       // "xyz": no colon
      {"Basic e!Dp", false, ""},
      {"Bearer eDpzM2NyZXQ=", false, ""},
      {"", false, ""},
      {"Basic eDpz=M2", false, ""},                    // padding in the middle
  };
  for (const Case& c : cases) {
    std::string password = "unchanged";
    EXPECT_EQ(c.ok, BasicPassword(c.header, &password)) << c.header;
    if (c.ok) {
      EXPECT_EQ(c.password, password) << c.header;
    }
  }
}

TEST(LinkAccess, TheFormFieldIsDecodedAsBrowsersEncodeIt) {
  struct Case {
    const char* body;
    bool ok;
    const char* password;
  } cases[] = {
      {"password=s3cret+pass", true, "s3cret pass"},
      {"a=1&password=%E5%AF%86%26x", true, "\xE5\xAF\x86&x"},
      {"password=", true, ""},
      {"password=%4", false, ""},
      {"password=%zz", false, ""},
      {"passwords=x", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string password;
    EXPECT_EQ(c.ok, FormPassword(c.body, &password)) << c.body;
    if (c.ok) {
      EXPECT_EQ(c.password, password) << c.body;
    }
  }
  EXPECT_NE(std::string::npos, PasswordPage(true).find("not right"));
  EXPECT_EQ(std::string::npos, PasswordPage(false).find("not right"));
}

}  // namespace
}  // namespace kx::server
