/*
 * Tries to create the folder first and looks at what is there only when that fails.
 */
#include "server/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kx::server {

bool PrepareDataFolder(const std::string& dir, std::string* error) {
  // The umask can only take bits away from 0700.
  if (mkdir(dir.c_str(), 0700) == 0) return true;
  // Saved before stat can overwrite errno, so the last message gives the reason mkdir failed.
  const int made = errno;
  struct stat st {};
  if (made == EEXIST && stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = dir + ": not a folder";
    return false;
  }
  *error = dir + ": cannot be created: " + std::strerror(made);
  return false;
}

}  // namespace kx::server
