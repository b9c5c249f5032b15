// Demo data for a new data folder: users (10000 among them), friendships, folders and files.
#pragma once

#include <string>

namespace kx::server {

struct Config;
class MetadataStore;
class BlobStore;

// Does nothing when the folder already has users. Passwords are random and go to
// DATA/demo-accounts.txt (mode 0600), nowhere else.
bool SeedDemo(MetadataStore& store, BlobStore& blobs, const Config& config, std::string* error);

}  // namespace kx::server
