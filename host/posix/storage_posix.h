// The messenger's local storage service over a folder tree: a storage file and each
// storage in it are folders, a stream is a file. Element names are escaped so that any
// byte string is kept exactly and none can name anything outside its storage.
#pragma once

#include <string>

#include "platform/hostapi.h"

namespace kx {

// Temporary streams go to `tempFolder`, or to $TMPDIR (else /tmp) when it is empty.
HRESULT CreateFolderStorageService(const std::string& tempFolder, IKxStorageService** out);

// The on-disk form of an element name, and back; false for names that are not ours.
std::string EncodeElementName(const std::string& name);
bool DecodeElementName(const std::string& encoded, std::string* name);

}  // namespace kx
