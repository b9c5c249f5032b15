/*
 * Turns the command line of a search into the scope and output flags of an Invocation and checks
 * its operands against them. Options have to be taken before the operands are checked, because
 * REMOTE is refused once a scope option is set. Find converts both operands again without testing
 * the results, so it relies on the check having passed.
 */
#include "cli/findargs.h"

#include "cli/remotepath.h"
#include "platform/textcodec.h"

namespace kx::cli {

bool TakeFindOption(const std::string& arg, Invocation& inv, std::string* error) {
  if (arg == "--json") {
    inv.json = true;
    return true;
  }
  if (arg != "--shared" && arg != "--all") return false;
  const bool own = arg == "--all";
  // findShared is set by either scope option, so it tells whether one came earlier; repeating the
  // same option passes. A conflict still returns true, so the caller must look at error too.
  if (inv.findShared && inv.findOwn != own) *error = "--shared and --all exclude each other";
  inv.findShared = true;
  inv.findOwn = own;
  return true;
}

bool CheckFindOperands(const Invocation& inv, std::string* error) {
  const size_t n = inv.operands.size();
  if (n < 1 || n > 2) {
    *error = n < 1 ? "find needs a PATTERN" : "too many operands";
    return false;
  }
  std::string gbk;
  if (!Utf8ToGbk(inv.operands[0], &gbk)) {
    *error = "the pattern cannot be written in the disk's character set (GBK)";
    return false;
  }
  if (n == 2) {
    // Find ignores findShared when REMOTE is present, so the pair is refused here.
    if (inv.findShared) {
      *error = "REMOTE names where to search; --shared and --all search whole scopes";
      return false;
    }
    RemotePath path;
    if (!ParseRemotePath(inv.operands[1], &path, error)) return false;
  }
  return true;
}

std::string FindHelp() {
  return "\nPATTERN is read as the disk window's search reads it: words between blanks or commas\n"
         "are alternatives, \"+\" or \"&\" join words that must all appear, \"*\" separates parts\n"
         "found in order; letters match in either case. \"*.*\" as a word, only \"*\", or nothing\n"
         "but blanks and \"&+,.\" match every item. Only the first 50 characters count.\n"
         "Without options the own disk is searched (below REMOTE when given, itself included);\n"
         "--shared searches every friend's shared folders, listing them first, --all both.\n"
         "Prints one path a line (UIN:/path for a friend's item), folders before files as the\n"
         "tree shows them; --json prints an array of objects with path, name, type and uin.\n"
         "Exit status 0 also when nothing matches.\n";
}

}  // namespace kx::cli
