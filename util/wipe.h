// Overwriting a buffer that held a secret (a password, a signature) before it is freed.
#pragma once

#include <cstddef>

namespace kx {

// Zero bytes that the compiler may not leave out as dead stores.
void WipeBytes(void* data, size_t n);

// Zeroes the text's characters, then empties it.
template <typename Text>
void WipeSecret(Text* text) {
  if (!text->empty()) WipeBytes(&(*text)[0], text->size() * sizeof((*text)[0]));
  text->clear();
}

}  // namespace kx
