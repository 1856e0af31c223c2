/*
 * Reads and writes settings stores, which are ini files under <config>/qel, through a per-process
 * cache of parsed contents. The cache is keyed by path and checked against each file's stamp:
 * device, inode, size and modification time. Reads go through current(), which takes the cached or
 * freshly loaded contents, reports lines that could not be read and warns once about an unparsable
 * file. Each write runs update(): it creates the folder, takes a lock file shared with other
 * instances, applies a change to a copy of the cached document, moves an unparsable file aside,
 * saves atomically and caches the result. Every failure throws EStoreError.
 */
#include "foundation/settings_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QtDebug>

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace tavro {

namespace {

// How long a write waits for another writer of the same store.
constexpr int kLockTimeoutMs = 10000;

// The unreadable lines met in this run: those reported and those the
// window has still to show.
struct IgnoredLines {
  std::mutex mutex;
  // Every "file, line N: text" entry met so far, so each one is reported only once per run,
  // however often the file is read.
  QSet<QString> seen;
  // Entries not yet taken by TakeIgnoredSettingsLines.
  QStringList pending;
  QSet<QString> files; // files with reported lines not yet set aside
};

IgnoredLines &ignoredLines() {
  static IgnoredLines lines;
  return lines;
}

void noteIgnored(const QString &fileName, const QStringList &lines) {
  IgnoredLines &all = ignoredLines();
  std::lock_guard lock(all.mutex);
  for (const QString &line : lines) {
    const QString entry = QStringLiteral("%1, %2").arg(fileName, line);
    if (all.seen.contains(entry))
      continue;
    all.seen.insert(entry);
    all.pending.append(entry);
    all.files.insert(fileName);
    qWarning().noquote() << QStringLiteral("Settings file %1: %2 cannot be read; it is kept "
                                           "in the file as it stands and ignored")
                                .arg(fileName, line);
  }
}

// Every failure in this file leaves through here, as an EStoreError carrying the message.
[[noreturn]] void fail(const QString &message) { throw EStoreError(message.toStdString()); }

QString configFolder() {
  // An empty or relative XDG_CONFIG_HOME is ignored.
  QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
    return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

// One read of a store. A missing file gives an empty document with exists false; a file that
// cannot be parsed gives an empty document with corrupt set and the reason in problem.
struct TMyIniFile::Contents {
  IniDocument doc;
  bool exists = false;
  bool corrupt = false;
  QString problem;
  QStringList ignored; // lines kept as they stand, "line N: text"
};

namespace {

// What identifies one version of a file: replacing a store (QSaveFile
// renames a new file over it) changes the inode, writing in place changes
// the size or the modification time.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  // A file that cannot be stat'ed gives a stamp with exists false, so a missing file matches only
  // another missing file.
  static FileStamp Of(const QString &path) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
      return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
  }
  bool operator==(const FileStamp &o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

// File systems keep modification times to a few milliseconds, so a file
// rewritten in place with a text of the same length within that time
// keeps its stamp. A parse is trusted only for a file that had not been
// modified for this long when it was read.
constexpr qint64 kStampGranularityNs = 100'000'000;

// Example: 2 s and 5 ns give 2'000'000'005.
qint64 nanoseconds(const timespec &t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

qint64 nowNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
}

// Parsed stores by file, each with the stamp of the file it was read
// from: a store is parsed once and read again only when its file changed.
struct ParsedStore {
  FileStamp stamp;
  qint64 readAtNs = 0;
  std::shared_ptr<const TMyIniFile::Contents> contents;
  // A cached parse is used only when the stamp is unchanged and the file was last modified more
  // than 100 ms before the read began. Example: a file modified at t and read at t + 50 ms is
  // parsed again on its next read. For a missing file the stamp alone decides.
  bool Trusted(const FileStamp &now) const {
    return stamp == now &&
           (!now.exists || nanoseconds(now.modified) + kStampGranularityNs < readAtNs);
  }
};
struct ParsedStores {
  std::mutex mutex;
  std::map<QString, ParsedStore> byFile;
};

// Counts the loads that reached the parser; ParseCount answers it.
std::atomic<int> parses{0};

ParsedStores &parsedStores() {
  static ParsedStores *stores = new ParsedStores; // used until the program's very end
  return *stores;
}

} // namespace

TMyIniFile::TMyIniFile(const QString &storeName) : m_fileName(StoreFilePath(storeName)) {}

QString TMyIniFile::StoreFilePath(const QString &storeName) {
  // Only the text before the first dot names the file: "QELAnalyser.ini" and "QELAnalyser" both
  // give <config>/qel/QELAnalyser.ini.
  const QString base = storeName.section(QLatin1Char('.'), 0, 0);
  // An empty base, a '/' or a NUL character would leave the settings folder or cut the name short,
  // so such names throw.
  if (base.isEmpty() || base.contains(QLatin1Char('/')) || base.contains(QChar(0)))
    fail(QStringLiteral("Invalid settings store name \"%1\"").arg(storeName));
  return configFolder() + QStringLiteral("/qel/") + base + QStringLiteral(".ini");
}

IniDocument TMyIniFile::ParseText(const QString &text) { return IniDocument::ParsePlain(text); }

int TMyIniFile::ParseCount() { return parses; }

std::shared_ptr<const TMyIniFile::Contents> TMyIniFile::cached() const {
  // The stamp is taken before the lookup and the load, so a file that changes during the read ends
  // up with a newer stamp.
  const FileStamp stamp = FileStamp::Of(m_fileName);
  ParsedStores &stores = parsedStores();
  {
    std::lock_guard lock(stores.mutex);
    const auto it = stores.byFile.find(m_fileName);
    if (it != stores.byFile.end() && it->second.Trusted(stamp))
      return it->second.contents;
  }
  // Taken before loading, so Trusted measures against the earliest moment the read could have seen
  // the file.
  const qint64 readAt = nowNs();
  auto contents = std::make_shared<const Contents>(load());
  // The file may have changed while it was read: keep it only when its
  // stamp still matches.
  if (FileStamp::Of(m_fileName) == stamp) {
    std::lock_guard lock(stores.mutex);
    stores.byFile[m_fileName] = {stamp, readAt, contents};
  }
  // When the file changed meanwhile, the fresh contents are still returned but not cached.
  return contents;
}

void TMyIniFile::remember(Contents contents) const {
  // The write's own time is recorded as the read time, which Trusted compares against the file's
  // modification time.
  const qint64 writtenAt = nowNs();
  const FileStamp stamp = FileStamp::Of(m_fileName);
  ParsedStores &stores = parsedStores();
  std::lock_guard lock(stores.mutex);
  stores.byFile[m_fileName] = {stamp, writtenAt,
                               std::make_shared<const Contents>(std::move(contents))};
}

// A missing file is not an error. A file that cannot be opened or read throws. Bytes that are not
// UTF-8 mark the contents corrupt and leave the document empty.
TMyIniFile::Contents TMyIniFile::load() const {
  Contents contents;
  QFile file(m_fileName);
  if (!file.exists())
    return contents;
  contents.exists = true;
  if (!file.open(QIODevice::ReadOnly))
    fail(QStringLiteral("Cannot read settings file %1: %2").arg(m_fileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    fail(QStringLiteral("Cannot read settings file %1: %2").arg(m_fileName, file.errorString()));
  ++parses;
  if (auto doc = IniDocument::ParseTolerant(bytes, contents.ignored, &contents.problem))
    contents.doc = std::move(*doc);
  else
    contents.corrupt = true;
  return contents;
}

// Hands the pending entries to the caller and empties the list; seen is kept, so an entry already
// handed out is not handed out again.
QStringList TakeIgnoredSettingsLines() {
  IgnoredLines &all = ignoredLines();
  std::lock_guard lock(all.mutex);
  return std::exchange(all.pending, {});
}

QStringList SetAsideIgnoredSettingsLines() {
  QSet<QString> files;
  {
    IgnoredLines &all = ignoredLines();
    std::lock_guard lock(all.mutex);
    files = std::exchange(all.files, {});
  }
  QStringList written;
  for (const QString &path : files) {
    // The store of that file (its folder is the settings folder).
    TMyIniFile store(QFileInfo(path).fileName());
    if (store.FileName() != path)
      continue; // the settings folder moved meanwhile
    if (store.SetAsideUnreadLines())
      written << path + QStringLiteral(".unread");
  }
  return written;
}

// Runs as a write under the lock. The lines are appended to the side file first, and only when
// that succeeded does returning true let update save the store without them; a failure throws
// before the store is rewritten.
bool TMyIniFile::SetAsideUnreadLines() {
  bool moved = false;
  update([&](IniDocument &doc) {
    const QStringList lines = doc.TakeUnreadLines();
    // Nothing to move: false tells update not to rewrite the store.
    if (lines.isEmpty())
      return false;
    QFile side(m_fileName + QStringLiteral(".unread"));
    if (!side.open(QIODevice::Append | QIODevice::Text))
      fail(QStringLiteral("Cannot write %1: %2").arg(side.fileName(), side.errorString()));
    // The side file gets a header naming the store and the time, followed by the lines in file
    // order.
    const QByteArray text =
        (QStringLiteral("# moved from %1 on %2: these lines could not be read\n")
             .arg(QFileInfo(m_fileName).fileName(),
                  QDateTime::currentDateTime().toString(Qt::ISODate)) +
         lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
            .toUtf8();
    if (side.write(text) != text.size() || !side.flush())
      fail(QStringLiteral("Cannot write %1: %2").arg(side.fileName(), side.errorString()));
    moved = true;
    return true;
  });
  return moved;
}

const IniDocument &TMyIniFile::current() const {
  // Refreshed on every call; the returned reference stays valid until the next current() on this
  // object, because m_current holds the contents.
  m_current = cached();
  // Passed on at each read; noteIgnored drops the entries it has already seen.
  if (!m_current->ignored.isEmpty())
    noteIgnored(m_fileName, m_current->ignored);
  // m_warned limits this warning to once per store object.
  if (m_current->corrupt && !m_warned) {
    m_warned = true;
    qWarning().noquote() << QStringLiteral("Settings file %1 cannot be read (%2); "
                                           "its settings are taken as defaults")
                                .arg(m_fileName, m_current->problem);
  }
  return m_current->doc;
}

void TMyIniFile::setAside(const QString &problem) const {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString target = m_fileName + QStringLiteral(".corrupt-") + stamp;
  for (int n = 2; QFileInfo::exists(target); ++n)
    target = m_fileName + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
  QFile file(m_fileName);
  if (!file.rename(target)) {
    fail(QStringLiteral("Cannot move aside unreadable settings file %1: %2")
             .arg(m_fileName, file.errorString()));
  }
  qWarning().noquote() << QStringLiteral("Settings file %1 could not be read (%2); kept as %3 "
                                         "and replaced by a new file")
                              .arg(m_fileName, problem, target);
}

// change receives the document and answers whether it changed it; false ends the update with
// nothing written.
template <typename Change>
void TMyIniFile::update(Change change) {
  // The folder must exist before the lock file can be made next to the store.
  const QString folder = QFileInfo(m_fileName).absolutePath();
  if (!QDir().mkpath(folder))
    fail(QStringLiteral("Cannot create folder %1 for settings file %2").arg(folder, m_fileName));

  // The lock keeps read-modify-write cycles of several program instances
  // apart; QLockFile clears locks left by crashed processes.
  QLockFile lock(m_fileName + QStringLiteral(".lock"));
  // Waits up to 10 s; the lock's error picks the reason given in the message.
  if (!lock.tryLock(kLockTimeoutMs)) {
    QString reason;
    switch (lock.error()) {
    case QLockFile::LockFailedError:
      reason = QStringLiteral("another program keeps it locked");
      break;
    case QLockFile::PermissionError:
      reason = QStringLiteral("permission denied for its folder");
      break;
    default:
      reason = QStringLiteral("cannot create its lock file");
      break;
    }
    fail(QStringLiteral("Cannot write settings file %1: %2").arg(m_fileName, reason));
  }

  // Read under the lock, so a write another instance made before the lock was taken is seen; the
  // contents are copied because the cached ones are const.
  Contents contents = *cached();
  if (!change(contents.doc))
    return;
  // An unparsable file is renamed aside before the new one is saved, so its text survives; its
  // document was empty, so the new file holds only this change.
  if (contents.corrupt)
    setAside(contents.problem);

  // QSaveFile writes a temporary file and renames it over the store on commit, so a reader sees
  // either the old text or the new one, never a partial one.
  QSaveFile file(m_fileName);
  if (!file.open(QIODevice::WriteOnly))
    fail(QStringLiteral("Cannot write settings file %1: %2").arg(m_fileName, file.errorString()));
  const QByteArray bytes = contents.doc.ToUtf8();
  if (file.write(bytes) != bytes.size() || !file.commit())
    fail(QStringLiteral("Cannot write settings file %1: %2").arg(m_fileName, file.errorString()));
  // The copy to be cached now describes the file just written.
  contents.exists = true;
  contents.corrupt = false;
  contents.problem.clear();
  remember(std::move(contents));
}

QString TMyIniFile::ReadString(const QString &section, const QString &key,
                               const QString &defaultValue) const {
  // A missing section or key gives the default; an empty value comes back as an empty text.
  return current().Value(section, key).value_or(defaultValue);
}

void TMyIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
  update([&](IniDocument &doc) {
    doc.SetValue(section, key, value);
    return true;
  });
}

int TMyIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const {
  const std::optional<QString> text = current().Value(section, key);
  if (!text)
    return defaultValue;
  bool ok = false;
  // Decimal only, with surrounding blanks allowed: " 42 " gives 42, while "0x10" and "4.5" give
  // the default.
  const int value = text->trimmed().toInt(&ok, 10);
  return ok ? value : defaultValue;
}

void TMyIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  WriteString(section, key, QString::number(value));
}

bool TMyIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const {
  // Any non-zero integer reads as true; a value that is not an integer gives the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMyIniFile::WriteBool(const QString &section, const QString &key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMyIniFile::ReadSection(const QString &section, QStringList &keys) const {
  // Appends to keys rather than replacing its contents.
  keys.append(current().Keys(section));
}

void TMyIniFile::ReadSections(QStringList &sections) const {
  sections.append(current().SectionNames());
}

bool TMyIniFile::SectionExists(const QString &section) const {
  return current().HasSection(section);
}

bool TMyIniFile::ValueExists(const QString &section, const QString &key) const {
  return current().HasKey(section, key);
}

void TMyIniFile::EraseSection(const QString &section) {
  // A missing file stays missing instead of being created empty.
  if (!QFileInfo::exists(m_fileName))
    return;
  // RemoveSection's answer decides whether the file is rewritten.
  update([&](IniDocument &doc) { return doc.RemoveSection(section); });
}

void TMyIniFile::DeleteKey(const QString &section, const QString &key) {
  if (!QFileInfo::exists(m_fileName))
    return;
  update([&](IniDocument &doc) { return doc.RemoveKey(section, key); });
}

} // namespace tavro
