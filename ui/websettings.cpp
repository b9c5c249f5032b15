#include "ui/websettings.h"

#include <cstdlib>

namespace kx {

namespace {

std::string& Override() {
  static std::string site;
  return site;
}

std::string WithoutTrailingSlash(std::string site) {
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

}  // namespace

std::string ServiceWebSite() {
  if (!Override().empty()) return Override();
  const char* env = std::getenv("KX_WEB_SITE");
  return WithoutTrailingSlash(env != nullptr && env[0] != '\0' ? env : "http://127.0.0.1:9980");
}

// An override made up only of slashes ends up empty and so counts as none.
void SetServiceWebSite(const std::string& site) { Override() = WithoutTrailingSlash(site); }

std::string MailDomain() {
  const char* env = std::getenv("KX_MAIL_DOMAIN");
  return env != nullptr && env[0] != '\0' ? env : "kxmail.local";
}

}  // namespace kx
