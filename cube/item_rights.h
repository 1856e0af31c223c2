#pragma once
// Who may change a user's item, asked before the work rather than refused
// after it: the service decides (only an item's owner or an administrator
// changes it), but the editors of audiences, combination stations,
// day-part groups and day parts ask the same question first, so that a
// user never loses an edit to a refusal. Used by the main window's station
// and audience commands and by the day-part group dialog.

#include "foundation/user_dialogs.h"

#include <QString>

namespace tavro {

class TLocalRadioCube;

/// Whether the user goes on to change or delete the item `name` of
/// `creator`: at once for their own; for a colleague's or a standard item
/// only after saying yes to the question why it may be refused. An empty
/// `creator` (a service that does not say) counts as the user's own: the
/// service still decides.
bool MayChange(IUserDialogs &dialogs, const TLocalRadioCube &cube, const QString &name,
               const QString &creator, bool standard);

} // namespace tavro
