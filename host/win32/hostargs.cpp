/*
 * Turns kxhost's command line into a HostArgs and fetches the password from a file or a prompt.
 * ParseHostArgs checks the form of the options and how they combine; it opens no file, and what
 * was not given stays at its default for the caller to deal with. ReadPasswordFile and PromptLine
 * share no state with it, and each hands back one line without its line end.
 */
#include "host/win32/hostargs.h"

#include <windows.h>

#include <cstdio>
#include <fstream>

#include "engine/ratelimit.h"
#include "util/text.h"

namespace kx {

const char* HostUsage() {
  return "usage: kxhost [--uin N] [--password-file FILE] [--accounts HOST:PORT]\n"
         "              [--class-dll PATH --clsid {CLSID} [--register]] [--script FILE] [--console] [--exit]\n"
         "              [--bwlimit RATE[:RATE]]\n"
         "  Signs in to the accounts service (asking for what the command line leaves out),\n"
         "  offers the messenger's services, and shows the disk plug-in (KxNetDisk.dll beside\n"
         "  kxhost.exe, or the class given) in its window: through the DLL's class object, or\n"
         "  with --register through DllRegisterServer and CoCreateInstance.\n"
         "  --script runs the commands of FILE against the panel and exits; --console keeps a\n"
         "  console for prompts and messages; --exit ends after start-up. --bwlimit caps the\n"
         "  window's uploads and downloads (512k, 10M; UPLOAD:DOWNLOAD; off).\n";
}

// Fills a local copy that reaches *out only at the end, so a refused command line leaves *out as
// it was. An option given twice keeps its last value.
bool ParseHostArgs(const std::vector<std::string>& args, HostArgs* out, std::string* error) {
  HostArgs a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument whatever it looks like and moves i onto it, so that the loop's ++i
    // steps past it: in "--script --exit", --exit becomes the file name.
    auto value = [&](std::string* into) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        *error = arg + " needs a value";
        return false;
      }
      *into = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--uin") {
      if (!value(&v)) return false;
      if (!ParseUserNumber(v, &a.uin)) {
        *error = "--uin takes a user number from 1 to 4294967295";
        return false;
      }
    } else if (arg == "--password") {
      // A command line is visible to every local user.
      *error = "--password is not accepted: use --password-file FILE or answer the prompt";
      return false;
    } else if (arg == "--password-file") {
      if (!value(&a.passwordFile)) return false;
    } else if (arg == "--accounts") {
      if (!value(&a.accounts)) return false;
    } else if (arg == "--class-dll") {
      if (!value(&a.classDll)) return false;
    } else if (arg == "--clsid") {
      if (!value(&a.clsid)) return false;
    } else if (arg == "--register") {
      a.registerClass = true;
    } else if (arg == "--script") {
      if (!value(&a.script)) return false;
    } else if (arg == "--console") {
      a.console = true;
    } else if (arg == "--exit") {
      a.exitAfterStart = true;
    } else if (arg == "--bwlimit") {
      if (!value(&v)) return false;
      // RATE or UPLOAD:DOWNLOAD, as kxdisk takes it.
      const size_t colon = v.find(':');
      // "512k:10M" splits at the first colon; "512k" alone serves both directions.
      const std::string up = v.substr(0, colon), down = colon == std::string::npos ? up : v.substr(colon + 1);
      uint64_t u = 0, d = 0;
      // "1:2:3" leaves "2:3" as the download part and is refused for its colon. A rate above 32
      // bits is refused too, as the casts below would cut it down silently.
      if (down.find(':') != std::string::npos || !ParseRate(up.c_str(), &u) || !ParseRate(down.c_str(), &d) ||
          u > 0xFFFFFFFFu || d > 0xFFFFFFFFu) {
        *error = "--bwlimit takes RATE or UPLOAD:DOWNLOAD (512k, 10M, off)";
        return false;
      }
      a.uploadLimit = static_cast<uint32_t>(u);
      a.downloadLimit = static_cast<uint32_t>(d);
    } else if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (a.classDll.empty() != a.clsid.empty()) {
    *error = "--class-dll and --clsid go together";
    return false;
  }
  if (a.registerClass && a.classDll.empty()) {
    *error = "--register needs --class-dll and --clsid";
    return false;
  }
  *out = std::move(a);
  return true;
}

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the password file " + path;
    return false;
  }
  std::string line;
  // The binary stream keeps the '\r' of a CRLF file, hence the loop below: "secret\r\n" gives
  // "secret". Spaces stay part of the password.
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) {
    *error = "the password file " + path + " holds no password on its first line";
    return false;
  }
  *password = std::move(line);
  return true;
}

bool PromptLine(const char* prompt, bool hidden, std::string* line) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // Fails for a file or pipe, whose input is then read with no mode to change.
  bool console = GetConsoleMode(input, &mode) != 0;
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  // Clears the echo bit alone; the saved mode is put back after the line, or later typing would
  // stay invisible.
  if (console && hidden) SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  line->clear();
  bool got = false;
  for (int c; (c = std::fgetc(stdin)) != EOF;) {
    // Even an empty line counts as input: the result is false only when the input ends before any
    // character.
    got = true;
    if (c == '\n') break;
    if (c != '\r') line->push_back(static_cast<char>(c));
  }
  if (console && hidden) SetConsoleMode(input, mode);
  // The line end was not shown: typed with echo off, or read from a file or pipe.
  if (hidden || !console) std::fputs("\n", stdout);
  return got;
}

}  // namespace kx
