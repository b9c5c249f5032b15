// Filling the "%s", "%d" and "%u" places of a resource text, without a printf format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Each place takes the next argument in order; places without an argument stay as they are,
// arguments without a place are dropped. "%%" gives "%", as the formatting of the text would.
std::string FillText(std::string_view pattern, std::initializer_list<std::string_view> args);
// The string table's text `id` filled in the same way.
std::string FillString(uint32_t id, std::initializer_list<std::string_view> args);

// The parts of a tree path between "\" separators (a double-byte character whose second byte
// reads as "\" does not split); the root's part keeps its ":".
std::vector<std::string> SplitTreeParts(std::string_view path);

}  // namespace kx
