#pragma once
// Copies a whole store into another, empty one: how a single service's
// SQLite database moves into the PostgreSQL database replicas share
// ("tavro-service --store postgresql://... import-store FILE"). Users with
// their passwords and items, sessions, the survey waves and the log-in
// records are copied table by table in one transaction of the target, so
// the target holds all of it or nothing. The source is only read (the
// command opens it read-only, and refuses while a service serves it): it
// must be a tavro-service database of this release's layout whose user
// names adduser would take (server/access/users.h); another program's database is
// refused, never changed. The target is brought to this release's layout
// first; one that already holds users or survey waves is refused, so
// nothing there is overwritten.

#include "server/store/store.h"

#include <string>
#include <utility>
#include <vector>

namespace tavro::server {

/// Copies `from` into `to`: the rows copied, by table, in the order they
/// were copied. Throws EStoreError (nothing copied) on any failure.
std::vector<std::pair<std::string, long long>> CopyStore(TDb &from, TDb &to);

} // namespace tavro::server
