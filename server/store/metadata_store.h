// Every store interface of the metadata, as one backend (SQLite or PostgreSQL) provides them.
#pragma once

#include "server/store/account_store.h"
#include "server/store/disk_store.h"
#include "server/store/mail_store.h"
#include "server/store/portrait_store.h"
#include "server/store/share_store.h"

namespace kx::server {

class MetadataStore : public DiskStore,
                      public AccountStore,
                      public ShareStore,
                      public MailStore,
                      public PortraitStore {};

}  // namespace kx::server
