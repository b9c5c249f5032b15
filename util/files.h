// Local folders and files: creation, length and the client's base folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// Creates every missing folder along the path; true when the whole path exists afterwards.
bool CreateFolderChain(std::string_view path);
// Creates the file empty, with its folders, when it does not exist; an existing file is kept.
bool EnsureFileExists(std::string_view path);
// 0 when the file cannot be opened.
int64_t GetFileLength(const std::string& path);

// Folder of the host process's executable, without the trailing separator.
std::string GetModuleFolder();
// GetModuleFolder, or its parent when the host keeps the data one level up.
std::string GetBaseFolder(bool oneLevelUp);
// <base>/<uin>/Temp (with the platform's separator), created when no such folder exists.
std::string GetUserTempFolder(const std::string& baseFolder, uint32_t uin);

}  // namespace kx
