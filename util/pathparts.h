// Splitting of tree paths (always "\") and local paths (the platform's separator; the native
// build also splits at "/"). Double-byte characters are never split.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// After trailing "\", " " and "/" are removed: the part after the last separator; empty when
// that separator is missing or at position 0.
std::string GetFileNamePart(std::string_view path);
// After the same trimming: everything up to and including the last separator; empty when
// none is found after position 0.
std::string GetFolderPart(std::string_view path);
// Everything before the last separator, without trimming; empty when it is missing or at 0.
std::string GetParentPath(std::string_view path);
// The part after the last dot; empty without a dot.
std::string GetExtension(std::string_view name);

bool IsSeparatorChar(char c);
// Position of the last separator that is a character of its own, or npos.
size_t FindLastSeparator(std::string_view path);

}  // namespace kx
