// The password of a protected download link as a browser or a script sends it: the field of
// a small form (POST, application/x-www-form-urlencoded) or "Authorization: Basic" with any
// user name.
#pragma once

#include <string>

namespace kx::server {

// False when the header is not Basic or not decodable.
bool BasicPassword(const std::string& authorization, std::string* password);
// The "password" field of a form body; false when there is none.
bool FormPassword(const std::string& body, std::string* password);
// The page that asks for the password; `wrong` says the last one was not right.
std::string PasswordPage(bool wrong);

}  // namespace kx::server
