#pragma once
// The access room's rule on users' items (server/engine/viewer.h) under
// the names the engine uses: every report and analysis is answered for a
// TViewer, and every owned item a request names is looked at through
// ItemVisible. The engine states no rule of its own.

#include "server/access/visibility.h"

namespace tavro::engine {

using server::ItemVisible;
using server::TItemKind;
using server::TViewer;

} // namespace tavro::engine
