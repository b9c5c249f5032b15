// Fills the "%s" places of a resource text; the text itself is never used as a format.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kx {

// Each "%s" takes the next argument in turn ("" when they run out); "%%" is one "%".
std::string FillText(std::string_view pattern, std::initializer_list<std::string_view> args);
// The same for texts with numbers: "%s", "%d", "%u" and "%02d" each take the next argument,
// which the caller has written out ("%02d" pads it to two digits).
std::string FillFields(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace kx
