// What kxdisk says of a failure, in the user's language: under a Chinese locale the module's
// own texts, otherwise English ones, each with what to do next where there is something.
#pragma once

#include <cstdint>
#include <string>

#include "cli/args.h"

namespace kx::cli {

enum class Language { kEnglish, kChinese };

// From LC_ALL, else LC_MESSAGES, else LANG (the first one set and not empty): "zh..." is Chinese.
Language LanguageFrom(const EnvironmentLookup& env);
void SetMessageLanguage(Language language);
Language MessageLanguage();

// A failed task's text and code in the message language: "the text (code)", and with `hint`
// what continues a break.
std::string TaskFailureMessage(int32_t code, bool hint = true);
// A code of the service (1001...) in the message language, without the code.
std::string ServiceCodeText(uint32_t code);
// The exit status a failed task's code stands for: kExitTemporary for a network fault or a
// busy service (trying later may do), kExitNoFile/kExitNoFolder for an item gone meanwhile,
// else kExitFailed.
int StatusOfTaskCode(int32_t code);
// The worse of two statuses for a command's end: a failure for good beats a temporary one.
int WorseStatus(int a, int b);

}  // namespace kx::cli
