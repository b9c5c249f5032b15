// The module that holds the class layer's code, window classes and resources.
#pragma once

#include <windows.h>

namespace kx {

// The DLL when the layer is linked into it, the program otherwise.
HINSTANCE UiModule();

}  // namespace kx
