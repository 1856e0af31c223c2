/*
 * Keeps the recent-report list, and per kind the last folder and print file, in the analyser
 * settings store. The free functions reshape lists of paths by comparing cleaned absolute forms.
 * TFileHistory reads the list from keys File1 to File8, reshapes it with them and writes it back
 * whole; each call opens its own store object.
 */
#include "foundation/file_history.h"

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tavro {

namespace {

const QString RecentSection = QStringLiteral("RecentReports");
const QString FoldersSection = QStringLiteral("LastFolders");
const QString PrintFilesSection = QStringLiteral("LastPrintFiles");

// Two spellings of one file compare equal: with /tmp as the working folder, "a/../r.rep" and
// "/tmp/r.rep" both give "/tmp/r.rep".
QString sameFileKey(const QString &path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString FileKindOfFilter(const QString &filter) {
  // Only the first match counts: "Reports (*.rep);;All (*)" gives "rep", while "All (*)" has no
  // "*." followed by a letter or digit and gives "other".
  static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9_]+))"));
  const QRegularExpressionMatch match = pattern.match(filter);
  return match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("other");
}

QStringList WithRecentFile(QStringList list, const QString &path, int limit) {
  list = WithoutFile(std::move(list), path);
  // The new head is the cleaned absolute path, not `path` as given.
  list.prepend(sameFileKey(path));
  while (list.size() > limit)
    list.removeLast();
  return list;
}

QStringList WithoutFile(QStringList list, const QString &path) {
  const QString key = sameFileKey(path);
  list.removeIf([&](const QString &entry) { return sameFileKey(entry) == key; });
  return list;
}

QStringList TFileHistory::RecentReports() {
  const TMyIniFile store(AnalyserSettingsStore);
  QStringList files;
  for (int i = 1; i <= RecentReportLimit; ++i) {
    const QString file =
        store.ReadString(RecentSection, QStringLiteral("File%1").arg(i), QString());
    // Empty keys are skipped, and a later key naming a file already read is dropped, so the entry
    // nearer File1 wins.
    if (!file.isEmpty() && WithoutFile(files, file).size() == files.size())
      files << file;
  }
  return files;
}

void TFileHistory::AddRecentReport(const QString &path) {
  writeRecentReports(WithRecentFile(RecentReports(), path));
}

void TFileHistory::RemoveRecentReport(const QString &path) {
  writeRecentReports(WithoutFile(RecentReports(), path));
}

void TFileHistory::writeRecentReports(const QStringList &files) {
  TMyIniFile store(AnalyserSettingsStore);
  // Erasing first removes keys past the new list's end, such as File8 after the list shrinks to
  // seven.
  store.EraseSection(RecentSection);
  for (int i = 0; i < files.size(); ++i)
    store.WriteString(RecentSection, QStringLiteral("File%1").arg(i + 1), files[i]);
}

QString TFileHistory::LastFolder(const QString &kind) {
  const QString folder =
      TMyIniFile(AnalyserSettingsStore).ReadString(FoldersSection, kind, QString());
  // A remembered folder that no longer exists reads as empty.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void TFileHistory::RememberFolder(const QString &kind, const QString &file) {
  if (file.isEmpty())
    return;
  TMyIniFile(AnalyserSettingsStore)
      .WriteString(FoldersSection, kind, QFileInfo(file).absolutePath());
}

QString TFileHistory::LastPrintFile(const QString &kind) {
  return TMyIniFile(AnalyserSettingsStore).ReadString(PrintFilesSection, kind, QString());
}

void TFileHistory::RememberPrintFile(const QString &kind, const QString &file) {
  TMyIniFile(AnalyserSettingsStore).WriteString(PrintFilesSection, kind, file);
}

} // namespace tavro
