#include "platform/shellopen.h"

namespace kx {

bool HasRiskyExtension(const std::string& name);

// The native build has no desktop shell: nothing is opened, so nothing can run.
bool ShellOpenPath(const std::string& /*path*/) { return false; }

bool MarkDownloaded(const std::string& /*path*/) { return true; }

bool IsRiskyToOpen(const std::string& name) { return HasRiskyExtension(name); }

}  // namespace kx
