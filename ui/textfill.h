// Fills the places of a resource text; the text itself is never used as a format. "%s", "%d"
// and "%u" are the engine's one filler (engine/messagetext.h), so that the module has one
// definition of it; the texts that pad a number come here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/messagetext.h"

namespace kx {

// "%s", "%d", "%u" and "%02d" each take the next argument, which the caller has written out
// ("%02d" pads it to two digits); "%%" is one "%".
std::string FillFields(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace kx
