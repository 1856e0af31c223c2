// The settings stores: small named stores of sections, keys and text
// values, which keep every setting the client remembers between runs.
//
// A store named "AnalyserSettings.ini" is the file
//     <config>/qel/AnalyserSettings.ini
// where <config> is $XDG_CONFIG_HOME when that is an absolute path, and
// ~/.config otherwise; only the part of the store name before its first
// "." is used ("a.b.ini" -> "a.ini", "name" -> "name.ini"). The file is
// written in the escaped ini dialect of IniDocument.
//
// Users open a store, perform a few operations and release it. Every
// operation sees what other store objects (and other instances of the
// program) wrote: a file is parsed once per change and the parsed store is
// shared by all store objects of the program until the file's identity
// (inode, size, modification time) changes. Every write
// re-reads the file under a lock file, changes just the one key or
// section and replaces the file atomically, so writes of two store objects
// never undo each other.
//
// Values: integers are decimal text, Booleans "1" and "0". A line that
// cannot be read (no "=", a bad escape) is left out of the settings but
// kept in the file as it stands, and reported once per run (see
// TakeIgnoredSettingsLines); once the user has been told, the lines move
// to "<file>.unread" (SetAsideIgnoredSettingsLines). A file that is not UTF-8 at all reads as if
// empty (with a warning); the next write renames it to
// "<file>.corrupt-YYYYMMDD-HHMMSS" and starts a fresh file.
// Errors of the file system raise EStoreError naming the file.
#pragma once

#include "foundation/ini_document.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace tavro {

class EStoreError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The lines of settings files that could not be read and have not been
/// taken yet, as "<file>, line N: text" (each at most once per run); the
/// main window shows them to the user.
QStringList TakeIgnoredSettingsLines();

/// Moves the unreadable lines of every settings file reported so far out
/// of the file, appending them to "<file>.unread" beside it, so that a
/// line reported once is not reported at every start and nothing the user
/// wrote is lost. Answers the files the lines went to. Errors of the file
/// system raise EStoreError.
QStringList SetAsideIgnoredSettingsLines();

class TMyIniFile {
public:
  // Opening reads the environment for the store's place; nothing is
  // created until the first write. Throws EStoreError for a store name
  // that yields no file name (empty before the first ".", or with "/").
  explicit TMyIniFile(const QString &storeName);

  static QString StoreFilePath(const QString &storeName);
  // How many times a store file has been parsed in this program (for
  // diagnostics and tests of the cache).
  static int ParseCount();
  const QString &FileName() const { return m_fileName; }

  // The stored text; the default when the section or key is missing. An
  // existing empty value reads as empty.
  QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
  void WriteString(const QString &section, const QString &key, const QString &value);

  // The stored decimal text as an integer. Blanks around the digits are
  // allowed and a sign may lead; anything else ("abc", "0x1F", "1.5",
  // a number beyond int) gives the default.
  int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
  void WriteInteger(const QString &section, const QString &key, int value);

  // Read as an integer with default 1 for true and 0 for false; any
  // non-zero integer is true. Written as "1" or "0".
  bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
  void WriteBool(const QString &section, const QString &key, bool value);

  // Appends the section's keys, in the order they were first written, to
  // `keys`; appends nothing when the section is missing.
  void ReadSection(const QString &section, QStringList &keys) const;
  // Appends the names of all sections, in the order they were first written.
  void ReadSections(QStringList &sections) const;
  bool SectionExists(const QString &section) const;
  bool ValueExists(const QString &section, const QString &key) const;

  // Removes the section with all its keys / one key. Nothing is written
  // when there is nothing to remove.
  void EraseSection(const QString &section);
  void DeleteKey(const QString &section, const QString &key);

  // Ini text held in memory, such as the question layout the service
  // sends; read in the plain dialect (no escapes), keys in text order.
  static IniDocument ParseText(const QString &text);
  /// Moves this store's unreadable lines to "<file>.unread" (see
  /// SetAsideIgnoredSettingsLines); answers whether there were any.
  bool SetAsideUnreadLines();

  struct Contents;

private:
  Contents load() const;
  // The parsed file, from the program's cache while the file is unchanged.
  std::shared_ptr<const Contents> cached() const;
  void remember(Contents contents) const;
  // The store as it stands; valid until the next call.
  const IniDocument &current() const;
  // Re-reads the file, applies `change` and writes the result when
  // `change` returns true.
  template <typename Change>
  void update(Change change);
  void setAside(const QString &problem) const;

  QString m_fileName;
  mutable bool m_warned = false;
  mutable std::shared_ptr<const Contents> m_current;
};

} // namespace tavro
