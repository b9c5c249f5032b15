// The one table from task result codes to their texts.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

// String id of a result code's text; codes without a text of their own give "内部错误".
uint32_t ResultTextId(int32_t code);
// The text in GBK; empty for success.
std::string ResultText(int32_t code);

}  // namespace kx
