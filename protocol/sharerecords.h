// Plain records that the sharing, play and mail requests of CPIMProtocolCenter take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/itemid.h"

namespace kx {

// One file of an online-play request.
struct PlayFile {
  ItemId key;
  uint32_t size = 0;
  std::string name;
};

// A mail of disk files to friends, as the mail dialog fills it. The four lists run in
// parallel for the files: key, name and size of file i at index i.
struct MailRequest {
  std::string signature;   // the identify text that names every recipient
  std::string sender;      // "\"BASE64 NICKNAME\"<UIN@DOMAIN>"
  std::string recipients;  // the same form for each recipient, joined by ";"
  std::string text4;       // left empty by the dialog
  std::string text5;       // left empty by the dialog
  std::string subject;
  std::string message;
  std::vector<ItemId> fileKeys;
  std::vector<std::string> fileNames;
  std::vector<uint32_t> recipientNumbers;
  std::vector<uint32_t> fileSizes;
};

}  // namespace kx
