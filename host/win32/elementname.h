// Element names inside compound files. The module's names are byte strings of any value;
// the file format allows at most 31 characters, forbids '/', '\', ':' and '!', and compares
// names ignoring case. A name is stored as itself when it is printable ASCII without those
// characters, otherwise (or when its plain form is taken by a name that differs only in
// case) escaped: each byte b becomes the private-use character U+E000 + b, which has no
// case and no meaning to the format.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

constexpr size_t kMaxElementName = 31;

// Empty when the name cannot be stored as itself.
std::wstring PlainElementName(const std::string& name);
// Empty when the name is empty or longer than kMaxElementName.
std::wstring EscapedElementName(const std::string& name);
// The byte name of a stored element; false for names this service never makes.
bool DecodeElementName(const std::wstring& stored, std::string* name);

}  // namespace kx
