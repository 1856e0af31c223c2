#pragma once
// The access room's rule on users' items (server/access/visibility.h) under
// the names the engine uses: every report and analysis is answered for a
// TViewer, and every owned item a request names is looked at through
// ItemSeen, whose store failures are the engine's EDataError like its
// other readings. The engine states no rule of its own.

#include "server/access/visibility.h"
#include "server/engine/store_read.h"

#include <cstdint>

namespace tavro::engine {

using server::TItemKind;
using server::TViewer;

/// Whether the item exists and the viewer may see it, by the access room's
/// rule; a store failure throws EDataError.
inline bool ItemSeen(TDb *db, TItemKind kind, std::int64_t id, const TViewer &viewer) {
  return Reading([&] { return server::ItemVisible(db, kind, id, viewer); });
}

} // namespace tavro::engine
