#pragma once
// The database layout and its versioned migrations.

#include "server/store.h"

namespace tavro::server {

/// The schema version this release writes.
int CurrentSchemaVersion();

/// Brings the database up to CurrentSchemaVersion(), applying every missing
/// migration in order, each in its own transaction. A database written by a
/// newer release (a higher version) is refused with EStoreError.
void Migrate(TDb &db);

/// Reads one value of the meta table; `fallback` when the key is missing.
std::string MetaValue(TDb &db, const std::string &key, const std::string &fallback = {});
void SetMetaValue(TDb &db, const std::string &key, const std::string &value);

} // namespace tavro::server
