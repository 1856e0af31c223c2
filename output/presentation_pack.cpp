/*
 * Finds where presentation templates live, lists them, and holds the HTML style's text helpers.
 * PresentationTemplateFolders puts the user's folder first and appends shared folders that exist,
 * each once. DefaultTemplateFolder picks the first folder where TemplateFiles finds a ".potx".
 * KeywordToken builds the "%TOKEN%" form that FillKeywords replaces from "token=text" pairs.
 */
#include "output/presentation_pack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tavro {

namespace {
const QString TemplatesSubfolder = QStringLiteral("tavro/templates");
}

QString UserTemplateFolder() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QLatin1Char('/') + TemplatesSubfolder);
}

QStringList PresentationTemplateFolders() {
  QStringList folders{UserTemplateFolder()};
  QStringList shared;
  for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    shared << QDir::cleanPath(data + QLatin1Char('/') + TemplatesSubfolder);
  // applicationDirPath needs an application object; without one, only the desktop's data folders
  // are searched.
  if (QCoreApplication::instance())
    shared << QDir::cleanPath(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/../share/") + TemplatesSubfolder);
  for (const QString &folder : shared) {
    if (!QFileInfo(folder).isDir())
      continue;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    bool known = false;
    for (const QString &f : folders)
      known = known || QFileInfo(f).canonicalFilePath() == canonical || f == folder;
    if (!known)
      folders << folder;
  }
  return folders;
}

QString DefaultTemplateFolder() {
  const QStringList folders = PresentationTemplateFolders();
  for (const QString &folder : folders)
    if (!TemplateFiles(folder).isEmpty())
      return folder;
  // The list always starts with the user's folder, so first() is valid.
  return folders.first();
}

QList<TTemplateFile> TemplateFiles(const QString &folder) {
  QList<TTemplateFile> files;
  if (folder.trimmed().isEmpty())
    return files;
  const QDir dir(folder);
  for (const QFileInfo &info :
       dir.entryInfoList({QStringLiteral("*.potx"), QStringLiteral("*.POTX")},
                         QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase)) {
    // For example, "Blue.v2.potx" lists as "Blue", while ".potx" has an empty first section and
    // lists by its whole name.
    const QString name = info.fileName().section(QLatin1Char('.'), 0, 0);
    files << TTemplateFile{name.isEmpty() ? info.fileName() : name, info.absoluteFilePath()};
  }
  return files;
}

QString KeywordToken(const QString &answer) {
  const QString token = answer.trimmed().toUpper();
  return token.isEmpty() ? QString() : QLatin1Char('%') + token + QLatin1Char('%');
}

QString FillKeywords(QString page, const QStringList &keywords) {
  for (const QString &pair : keywords) {
    const qsizetype equals = pair.indexOf(QLatin1Char('='));
    const QString token = pair.left(equals);
    // A pair without "=" (equals is -1) or starting with "=" is skipped. For example, "%CO%=Blue"
    // replaces every "%CO%". Pairs apply in order, so a later token can rewrite text an earlier
    // one inserted.
    if (equals <= 0 || token.isEmpty())
      continue;
    page.replace(token, pair.mid(equals + 1));
  }
  return page;
}

QString HtmlPictureName(const QString &folder, int counter) {
  // The classic "%sx%d.bmp" of the folder and the counter.
  return folder + QStringLiteral("x%1.bmp").arg(counter);
}

} // namespace tavro
