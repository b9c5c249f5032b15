// Where kxdisk writes: results on stdout, messages in UTF-8 on stderr, the progress line
// only on a terminal and never with --quiet.
#pragma once

#include <cstdio>
#include <string>

namespace kx::cli {

class Console {
 public:
  Console(std::FILE* out, std::FILE* err, bool quiet, bool outIsTerminal);

  void Out(const std::string& text);
  void Error(const std::string& text);  // "kxdisk: " and a line end added
  void Note(const std::string& text);   // like Error, left out with --quiet
  // Overwrites the progress line; nothing without a terminal or with --quiet.
  void Progress(const std::string& line);
  void EndProgress();
  bool ShowsProgress() const { return progress_; }
  // --quiet, once the command line is read.
  void SetQuiet(bool quiet);

 private:
  std::FILE* out_;
  std::FILE* err_;
  bool quiet_;
  bool terminal_;
  bool progress_;
  bool progressShown_ = false;
};

}  // namespace kx::cli
