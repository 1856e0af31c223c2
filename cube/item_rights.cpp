/*
 * Answers whether an edit goes ahead: the user's own non-standard items pass at once, while
 * standard or colleague items pass only when the user answers Yes to a question saying why the
 * service may refuse.
 */
#include "cube/item_rights.h"

#include "cube/local_radio_cube.h"

namespace tavro {

bool MayChange(IUserDialogs &dialogs, const TLocalRadioCube &cube, const QString &name,
               const QString &creator, bool standard) {
  if (!standard && (creator.isEmpty() || creator == cube.userGUID))
    return true;
  const QString whose = standard ? QStringLiteral("is one of the survey's standard items")
                                 : QStringLiteral("belongs to a colleague");
  return dialogs.MessageDlg(QStringLiteral("\"%1\" %2: you can use it, but only its owner or "
                                           "an administrator can change or delete it. Try "
                                           "anyway?")
                                .arg(name, whose),
                            TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes;
}

} // namespace tavro
