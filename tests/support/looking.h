#pragma once
// What tests leave for a person to look at: with TAVRO_SCREENSHOT_DIR naming
// a folder, copies of the files the program wrote go there (and, through
// screenshots.h, windows as the user sees them); without it these do
// nothing. The pictures and files are how a change is checked by eye
// before it is done.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace tavro::test {

/// The folder named by TAVRO_SCREENSHOT_DIR; empty when none is.
inline QString LookingFolder() { return qEnvironmentVariable("TAVRO_SCREENSHOT_DIR"); }

/// A copy of the file at `path`, named `name` (its own name when empty).
inline void KeepForLooking(const QString &path, const QString &name = {}) {
  const QString folder = LookingFolder();
  if (folder.isEmpty())
    return;
  const QString copy = QDir(folder).filePath(name.isEmpty() ? QFileInfo(path).fileName() : name);
  QFile::remove(copy);
  QFile::copy(path, copy);
}

} // namespace tavro::test
