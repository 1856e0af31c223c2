#pragma once
// The common shape of the main window's commands that work on the cube,
// for the selection panel and the station, audience and analysis
// commands. Before login (and after a failed reconnection) there is no
// cube, and such a command does nothing.
//
//   RunCubeCommand  runs a command inside RunCommand, given the cube;
//   RunCubeDialog   opens a dialog made over the cube for one modal use
//                   (its constructor takes the cube, then `args`);
//
// MayChange, the question asked before changing an item that is not the
// user's own, is in cube/item_rights.h.

#include "cube/item_rights.h"
#include "foundation/user_dialogs.h"

#include <QString>

#include <utility>

namespace tavro {

class TLocalRadioCube;

template <class F>
void RunCubeCommand(IUserDialogs &dialogs, TLocalRadioCube *cube, F &&command) {
  RunCommand(dialogs, [&] {
    if (cube)
      command(*cube);
  });
}

template <class TDialog, class... Args>
void RunCubeDialog(IUserDialogs &dialogs, TLocalRadioCube *cube, Args &&...args) {
  RunCubeCommand(dialogs, cube, [&](TLocalRadioCube &c) {
    TDialog dialog(c, std::forward<Args>(args)...);
    dialogs.ExecModal(dialog);
  });
}

} // namespace tavro
