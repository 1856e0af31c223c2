#pragma once
// The database layout and its versioned migrations.

#include "server/store/store.h"

namespace tavro::server {

/// The schema version this release writes.
int CurrentSchemaVersion();

/// Brings the database up to CurrentSchemaVersion(), applying every missing
/// migration in order, each in its own transaction. A database written by a
/// newer release (a higher version) is refused with EStoreError. Before a
/// database that holds data is changed, a backup of it is written beside
/// it ("tavro.db.schema-N.bak" for version N); answers that file's path,
/// empty when nothing was migrated or the database was new.
std::string Migrate(TDb &db);
/// The same up to `version` only (an earlier release's layout).
std::string Migrate(TDb &db, int version);

/// Reads one value of the meta table; `fallback` when the key is missing.
std::string MetaValue(TDb &db, const std::string &key, const std::string &fallback = {});
void SetMetaValue(TDb &db, const std::string &key, const std::string &value);
/// A new random survey token (meta "survey_token"): the survey waves
/// changed, and a survey model file of the old ones must not be used.
void RenewSurveyToken(TDb &db);

} // namespace tavro::server
