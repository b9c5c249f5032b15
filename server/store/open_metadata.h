// The metadata backend the settings name.
#pragma once

#include <memory>

#include "server/config.h"
#include "server/store/metadata_store.h"

namespace kx::server {

// The data folder's SQLite file, or the shared PostgreSQL database; throws std::runtime_error
// with the reason when it cannot be opened.
std::unique_ptr<MetadataStore> OpenMetadata(const Config& config);

}  // namespace kx::server
