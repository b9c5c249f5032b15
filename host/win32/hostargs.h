// kxhost's command line, and reading the password without showing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

struct HostArgs {
  uint32_t uin = 0;            // 0: asked for at the console
  std::string passwordFile;    // empty: asked for at the console
  std::string accounts;        // "host:port"; empty: KX_ACCOUNTS or the built-in default
  std::string classDll;        // a COM server to create a class from; empty: the plug-in
  std::string clsid;           // "{...}"
  bool registerClass = false;  // through DllRegisterServer and CoCreateInstance
  std::string script;          // --script FILE: run its commands, then exit
  bool console = false;        // keep a console for prompts and messages
  bool exitAfterStart = false;
  bool help = false;
  uint32_t uploadLimit = 0;  // --bwlimit: bytes per second for the window's engines, 0 none
  uint32_t downloadLimit = 0;
};

// `args` without the program name. False with a message for the user on bad input.
bool ParseHostArgs(const std::vector<std::string>& args, HostArgs* out, std::string* error);
const char* HostUsage();

// The first line of the file, without its line end.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error);
// Reads a line from the console with echo off (or from a redirected input as it is).
bool PromptLine(const char* prompt, bool hidden, std::string* line);

}  // namespace kx
