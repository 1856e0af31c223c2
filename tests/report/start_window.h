#pragma once
// Starts a main window as the program does and waits for the end of its
// start-up: true when the window is ready, false when the program would
// end (the start-up's messages are in the dialogs by then).

#include "report/frm_main.h"
#include "wait_for.h"

#include <optional>

namespace tavro::test {

inline bool StartWindow(TfrmMain &window, int milliseconds = 60000) {
  std::optional<bool> ended;
  const QMetaObject::Connection heard = QObject::connect(
      &window, &TfrmMain::StartupEnded, [&ended](bool started) { ended = started; });
  window.FormCreate();
  WaitFor([&] { return ended.has_value(); }, milliseconds);
  QObject::disconnect(heard);
  return ended.value_or(false);
}

} // namespace tavro::test
