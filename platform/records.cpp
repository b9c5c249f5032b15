/*
 * Both readers ask for the value's length, fetch the value into a local buffer and assign the
 * output only on success.
 */
#include "platform/records.h"

#include <utility>

namespace kx {

bool ReadText(IKxData* data, const char* key, std::string* text) {
  uint32_t length = 0;
  if (data == nullptr || text == nullptr || data->GetValueLength(key, &length) != S_OK || length == 0) return false;
  std::string buffer(length, '\0');
  if (data->GetText(key, &buffer[0], length) != S_OK) return false;
  // The length includes the terminator: "abc" arrives as 4 bytes and is cut to 3.
  buffer.resize(length - 1);
  *text = std::move(buffer);
  return true;
}

bool ReadBytes(IKxData* data, const char* key, std::string* bytes) {
  uint32_t length = 0;
  if (data == nullptr || bytes == nullptr || data->GetValueLength(key, &length) != S_OK) return false;
  std::string buffer(length, '\0');
  // A zero length goes to the host with a null buffer, so an empty value can succeed here.
  if (data->GetBytes(key, length ? &buffer[0] : nullptr, length) != S_OK) return false;
  *bytes = std::move(buffer);
  return true;
}

}  // namespace kx
