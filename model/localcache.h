// The byte layouts of the cache file's streams: the enciphered own tree ("LocalList"), and
// the records the store keeps beside it. Numbers are 32-bit little-endian, texts a 32-bit
// count and GBK bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/diskitem.h"
#include "protocol/disklisting.h"
#include "util/cipher.h"

namespace kx {

constexpr char kCacheFileName[] = "KxDisk.dat";
constexpr char kCacheTopStorage[] = "kxdisk10";
constexpr char kLocalListStream[] = "LocalList";
// A complete copy written before "LocalList" is overwritten, dropped once it has been.
constexpr char kLocalListSpareStream[] = "LocalList~";
constexpr char kPlayerStream[] = "dpi";
constexpr char kNotepadStorage[] = "Kx_Notepad";
constexpr char kNotepadSettingsStream[] = "settings";
constexpr char kUploadRecordStream[] = "put";
constexpr char kDownloadRecordStream[] = "dwn";
// Beside a complete file: the unfinished upload that is to replace it.
constexpr char kReplaceRecordStream[] = "rep";
constexpr char kNotepadFormatTag[] = "KxNotepad V10";
constexpr size_t kLogFontSize = 60;

// The user number in decimal digits, at most 16 of them, then zero bytes.
void MakeLocalListKey(uint32_t uin, uint8_t key[kTeaKeySize]);
void MakeLocalListKeyFromDigits(std::string_view digits, uint8_t key[kTeaKeySize]);

// The plaintext: the stamp, the folder records, the file records of the own tree.
std::vector<uint8_t> BuildLocalListPlaintext(const DiskItem& ownRoot, uint32_t stamp);
bool ParseLocalListPlaintext(const uint8_t* data, size_t n, uint32_t* stamp, DiskListing* listing);

// The stream: u32 ciphertext length, then the ciphertext.
std::vector<uint8_t> EncodeLocalList(const std::vector<uint8_t>& plaintext, const uint8_t key[kTeaKeySize]);
bool DecodeLocalList(const uint8_t* stream, size_t n, const uint8_t key[kTeaKeySize], uint32_t* stamp,
                     DiskListing* listing);

struct NotepadSettingsRecord {
  std::string formatTag = kNotepadFormatTag;
  uint8_t font[kLogFontSize] = {};  // a LOGFONTA as the system lays it out
  uint32_t textColor = 0;
  uint32_t backColor = 0xFFFFFF;
  uint8_t alpha = 255;
  bool opaqueOnHover = false;
};

std::vector<uint8_t> EncodeNotepadSettings(const NotepadSettingsRecord& record);
// False for a cut record and for one whose tag sorts after `ourTag` (a newer format); on
// failure `record` is left untouched.
bool DecodeNotepadSettings(const uint8_t* data, size_t n, std::string_view ourTag, NotepadSettingsRecord* record);

}  // namespace kx
