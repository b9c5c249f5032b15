// The session kept between kxdisk runs: the two signatures of the sign-in in
// <data>/<uin>/session (mode 0600), and the user number of the current session in
// <data>/current. `logout` removes both. No password is ever part of it.
#pragma once

#include <cstdint>
#include <string>

namespace kx::cli {

struct SessionRecord {
  uint32_t uin = 0;
  std::string nickname;    // GBK
  std::string signature;   // 24 bytes
  std::string valueAdded;  // 32 bytes
  ~SessionRecord();
};

// <data>/<uin>, created with mode 0700 (and <data> too) when missing.
bool EnsureUserFolder(const std::string& data, uint32_t uin, std::string* error);
std::string UserFolder(const std::string& data, uint32_t uin);

// Written to a new file of mode 0600 and put in place by rename, so that a reader sees the
// old session or the new one. The session file of the user who was current before goes.
bool SaveSession(const std::string& data, const SessionRecord& record, std::string* error);
// The current session; false with a reason ("not signed in" among them).
bool LoadSession(const std::string& data, SessionRecord* record, std::string* error);
// Removes the files of the current session; false when there was none.
bool RemoveSession(const std::string& data, uint32_t* uin, std::string* error);

// The text form, apart from the files so that tests can read it.
std::string SessionText(const SessionRecord& record);
bool ParseSessionText(const std::string& text, SessionRecord* record);

}  // namespace kx::cli
