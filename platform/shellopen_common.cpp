#include <cctype>
#include <string>

namespace kx {

// The types the module itself warns about before opening.
bool HasRiskyExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* risky : {"exe", "com", "reg", "rgs", "bat", "asp"}) {
    if (ext == risky) return true;
  }
  return false;
}

}  // namespace kx
