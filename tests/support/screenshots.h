#pragma once
// Windows as the user sees them, saved as PNG into the folder
// TAVRO_SCREENSHOT_DIR names (see looking.h); nothing without it.

#include "looking.h"
#include "wait_for.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace tavro::test {

/// `widget` shown, given `settleMs` to lay itself out, and saved as
/// NAME.png.
inline void KeepScreenshot(QWidget &widget, const QString &name, int settleMs = 300) {
  const QString folder = LookingFolder();
  if (folder.isEmpty())
    return;
  widget.show();
  WaitFor([] { return false; }, settleMs);
  widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

/// The whole screen as it is now, saved as NAME.png.
inline void KeepScreenGrab(const QString &name, int settleMs = 300) {
  const QString folder = LookingFolder();
  if (folder.isEmpty())
    return;
  WaitFor([] { return false; }, settleMs);
  if (QScreen *screen = QGuiApplication::primaryScreen())
    screen->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace tavro::test
