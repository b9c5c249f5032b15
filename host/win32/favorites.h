// IHostFavorites: the host's favorites organiser, a window listing the Internet shortcuts
// of the favorites folder with their addresses.
#pragma once

#include <string>

#include "platform/hostapi.h"

namespace kx {

constexpr wchar_t kFavoritesWindowClass[] = L"KxHostFavorites";

// `folder` (GBK) empty: the shell's Favorites folder of the current user.
HRESULT CreateHostFavorites(const std::string& folder, IHostFavorites** out);

}  // namespace kx
