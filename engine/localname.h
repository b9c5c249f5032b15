// Local paths built from names that came from the service. A name that could place a file
// outside the chosen folder, name a device or another stream of a file is refused.
#pragma once

#include <string>
#include <string_view>

namespace kx {

enum class LocalNameFault {
  kNone,
  kEmpty,
  kDotsOnly,    // ".", ".." and any name of dots and spaces only
  kSeparator,   // "\", "/", or ":" (drive letters, alternate data streams)
  kReserved,    // * ? " < > |, which no file name may hold
  kControl,     // bytes below 0x20 and 0x7F
  kDeviceName,  // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, also with an extension
};

// GBK name: double-byte characters whose second byte reads as "\" or "|" are not faults.
LocalNameFault CheckLocalName(std::string_view name);

// `folder` (trailing separators dropped), the platform's separator and `name`. False, with
// `out` untouched, when the name is not a safe local name or the folder is empty.
bool JoinLocalName(std::string_view folder, std::string_view name, std::string* out);

}  // namespace kx
