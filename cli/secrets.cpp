/*
 * Reads one password line from a file or from the controlling terminal. Both ways use the same
 * line reader and refuse the same things: a read error, an overlong line and an empty line. On
 * each of these the buffer is wiped and cleared before the reason is written.
 */
#include "cli/secrets.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/wipe.h"

namespace kx::cli {
namespace {

constexpr size_t kMaxPassword = 4096;

// One line from fd into `out`: up to "\n" (a "\r" before it dropped) or the end.
bool ReadLine(int fd, std::string* out, bool* tooLong) {
  out->clear();
  *tooLong = false;
  char c = 0;
  for (;;) {
    // Byte by byte, so that nothing after the line end is taken from fd.
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0 || c == '\n') break;
    // An overlong line is still read to its end, without being stored, so that its rest does not
    // stay in the terminal's input.
    if (out->size() >= kMaxPassword) {
      *tooLong = true;
      continue;
    }
    out->push_back(c);
  }
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return true;
}

// Changes the terminal's echo for its lifetime and restores the saved settings at the end; fd is
// borrowed and must stay open until then.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The line end is still echoed, so later output starts on a new line.
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    // Without a successful change there is nothing to restore.
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  bool tooLong = false;
  const bool read = ReadLine(fd, password, &tooLong);
  // close may overwrite errno, which the message below needs.
  const int readErrno = errno;
  close(fd);
  if (!read || tooLong || password->empty()) {
    WipeSecret(password);
    password->clear();
    *error = !read     ? "cannot read the password file " + path + ": " + std::strerror(readErrno)
             : tooLong ? "the first line of " + path + " is too long for a password"
                       : "the password file " + path + " begins with an empty line";
    return false;
  }
  return true;
}

bool PromptPassword(const std::string& prompt, std::string* password, std::string* error) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = "no terminal to ask for the password on; give it in a file";
    return false;
  }
  bool ok = false;
  bool tooLong = false;
  {
    // The inner scope puts the saved settings back before fd is closed.
    EchoOff echo(fd);
    ok = write(fd, prompt.data(), prompt.size()) == static_cast<ssize_t>(prompt.size()) &&
         ReadLine(fd, password, &tooLong);
  }
  close(fd);
  if (!ok || tooLong || password->empty()) {
    WipeSecret(password);
    password->clear();
    *error = !ok       ? "the password could not be read from the terminal"
             : tooLong ? "the password is too long"
                       : "no password given";
    return false;
  }
  return true;
}

bool ObtainPassword(const std::string& file, const std::string& prompt, std::string* password, std::string* error) {
  return file.empty() ? PromptPassword(prompt, password, error) : ReadPasswordFile(file, password, error);
}

}  // namespace kx::cli
