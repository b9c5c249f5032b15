// What kxdisk says of a failed task where the module has only "内部错误 (N)".
#include "cli/taskrun.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/disktask.h"

namespace kx::cli {
namespace {

namespace fs = std::filesystem;

// The same result code gives different texts depending on what is found at the path, so the folder
// is laid out with one obstacle per case.
TEST(FailureText, ADroppedConnectionAndADownloadsUnwritableFileSayWhatHappened) {
  char pattern[] = "/tmp/kxdisk_failureXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  std::ofstream(dir + "/victim") << "x";
  // The link's target exists, so this case is refused for being a link and not for a missing file.
  fs::create_symlink(dir + "/victim", dir + "/linked.bin.kxt");
  std::ofstream(dir + "/plain.bin.kxt") << "";
  struct Case {
    int32_t result;
    int32_t type;
    std::string file;
    std::string says;
  };
  // The 304-byte name exceeds the usual limit of 255. The last case is an ordinary file with no
  // obstacle to find, so only the general "cannot write" with its path remains.
  const Case cases[] = {
      {kTaskConnectionClosed, TASK_DOWNLOAD, "", "connection to the disk service was lost"},
      {kTaskConnectionClosed, TASK_UPLOAD, "", "connection to the disk service was lost"},
      {kTaskLocalFileUnreadable, TASK_DOWNLOAD, dir + "/" + std::string(300, 'n') + ".kxt",
       "name is too long for the local file system"},
      {kTaskLocalFileUnreadable, TASK_DOWNLOAD, dir + "/linked.bin.kxt", "is not a regular file"},
      {kTaskLocalFileUnreadable, TASK_DOWNLOAD, dir + "/missing/x.kxt", "No such file or directory"},
      {kTaskLocalFileUnreadable, TASK_DOWNLOAD, dir + "/plain.bin.kxt", "cannot write " + dir + "/plain.bin.kxt"},
  };
  for (const Case& c : cases) {
    const std::string text = FailureText(c.result, c.type, c.file);
    EXPECT_NE(std::string::npos, text.find(c.says)) << c.result << " " << c.file << ": " << text;
    // A specific reason must replace the module's generic internal error text, not merely be added
    // to it.
    EXPECT_EQ(std::string::npos, text.find("内部错误")) << text;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kx::cli
