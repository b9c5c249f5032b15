#include "cli/console.h"

namespace kx::cli {

Console::Console(std::FILE* out, std::FILE* err, bool quiet, bool outIsTerminal)
    : out_(out), err_(err), quiet_(quiet), terminal_(outIsTerminal), progress_(outIsTerminal && !quiet) {}

void Console::SetQuiet(bool quiet) {
  quiet_ = quiet;
  progress_ = terminal_ && !quiet;
}

void Console::Out(const std::string& text) {
  EndProgress();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Console::Error(const std::string& text) {
  EndProgress();
  std::fprintf(err_, "kxdisk: %s\n", text.c_str());
  std::fflush(err_);
}

void Console::Note(const std::string& text) {
  if (!quiet_) Error(text);
}

void Console::Progress(const std::string& line) {
  if (!progress_) return;
  // Back to the start of the line and clear it, so that a shorter line leaves nothing behind.
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  progressShown_ = true;
}

void Console::EndProgress() {
  if (!progressShown_) return;
  std::fputs("\n", out_);
  std::fflush(out_);
  progressShown_ = false;
}

}  // namespace kx::cli
