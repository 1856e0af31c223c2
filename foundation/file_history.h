#pragma once
// What the program remembers of the user's files between runs: the report
// files used most recently (the "Reports" menu lists them) and, for each
// kind of file, the folder a file dialog last opened or saved in.
//
// Both live in "AnalyserSettings.ini": section "RecentReports" with keys
// "File1" (the newest) to "File8", section "LastFolders" with one key per
// kind, section "LastPrintFiles" with the file each kind of print
// ("report", "chart") last went to, empty when it went to a printer. A kind
// of file is the extension of the first pattern of a dialog's filter
// ("TAVRO Reports (*.rep)" -> "rep"), "other" when the filter names none.
//
// The pure list and filter rules are free functions so they can be tested
// without a store; TFileHistory reads and writes the store and raises
// EStoreError like every store.

#include <QString>
#include <QStringList>

namespace tavro {

inline constexpr int RecentReportLimit = 8;

/// The kind of file a dialog filter asks for: the lower-case extension of
/// its first "*.ext" pattern, "other" when there is none or it is "*".
QString FileKindOfFilter(const QString &filter);

/// `list` with `path` at its head: an earlier entry for the same file
/// (compared as cleaned absolute paths) is dropped, and the list is cut to
/// `limit` entries.
QStringList WithRecentFile(QStringList list, const QString &path, int limit = RecentReportLimit);

/// `list` without any entry for the file `path`.
QStringList WithoutFile(QStringList list, const QString &path);

class TFileHistory {
public:
  static QStringList RecentReports();
  static void AddRecentReport(const QString &path);
  static void RemoveRecentReport(const QString &path);

  /// The folder last used for files of `kind`; empty when none is known or
  /// the folder is gone.
  static QString LastFolder(const QString &kind);
  /// Keeps the folder of `file` as the last one for `kind`.
  static void RememberFolder(const QString &kind, const QString &file);

  /// The file the last print of `kind` went to; empty when it went to a
  /// printer or nothing was printed yet.
  static QString LastPrintFile(const QString &kind);
  static void RememberPrintFile(const QString &kind, const QString &file);

private:
  static void writeRecentReports(const QStringList &files);
};

} // namespace tavro
