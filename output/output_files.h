#pragma once
// Where the exports keep their files, and how they write them. Used by the
// HTML page, printing, the text export and the spreadsheet workbook.
//
// - The editable page templates live in the settings folder <config>/qel/
//   (the folder of the settings stores), because the program's own folder
//   is read-only once installed.
// - The page handed to printing goes to a private folder of this user
//   under the temporary folder (mode 0700), never to a shared name that
//   another user could plant or read.
// - Every file is written whole or not at all: a temporary file beside it
//   is renamed over the target, so a failed write leaves the old file (or
//   nothing) and no half-written file.
//
// Failures raise EOutputError, whose message names the file and says why
// in words a user can act on.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace tavro {

class EOutputError : public std::runtime_error {
public:
  explicit EOutputError(const QString &message)
      : std::runtime_error(message.toUtf8().toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};

/// The settings folder that holds the editable templates, with a trailing
/// "/": <config>/qel/. Not created here.
QString TemplateFolder();

/// The private temporary folder of this user (<temp>/tavro-<uid>/),
/// created with mode 0700 when missing. Raises EOutputError when the name
/// is taken by something that is not a folder of this user (a file, a
/// link, another user's folder) or the folder cannot be made private.
QString PrivateTempFolder();

/// The file's whole content as bytes. When `path` does not exist it is
/// created holding `defaultContent` first (its folder too), and that is
/// the answer; an existing file is never rewritten. Raises EOutputError.
QByteArray ReadOrCreateTemplate(const QString &path, const QByteArray &defaultContent);

/// Replaces the file at `path` by `bytes` in one step. Raises EOutputError
/// naming the file; nothing is left behind on failure.
void WriteFileWhole(const QString &path, const QByteArray &bytes);

/// A path as the user knows it (native separators), for messages.
QString ShownPath(const QString &path);

} // namespace tavro
