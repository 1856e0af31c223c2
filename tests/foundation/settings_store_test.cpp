/*
 * Tests the INI-style settings store. It covers how a store name maps to a file under the user's
 * configuration folder, how integers, booleans and text read back with defaults, key order, and
 * case-insensitive names. It also covers several open stores sharing one file, re-parsing only
 * when the file changes, and how damaged files, blocked folders and read-only folders are handled.
 * The fixture points XDG_CONFIG_HOME at a temporary folder before each test and restores it and
 * HOME afterwards, so tests that change either variable leave no trace. The last test parses text
 * in memory and uses no folder.
 */
#include "foundation/settings_store.h"

#include "hostile_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {
namespace {

// Points the settings stores at a fresh folder for the length of a test.
class SettingsStoreTest : public ::testing::Test {
protected:
  // Whether XDG_CONFIG_HOME was set at all is kept apart from its value, because an unset variable
  // and an empty one are different states to restore.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_savedXdg = qgetenv("XDG_CONFIG_HOME");
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_savedHome = qgetenv("HOME");
    // This redirection is what makes every store file land under m_dir; HOME stays as it is unless
    // a test sets it.
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
  }
  void TearDown() override {
    if (m_hadXdg)
      qputenv("XDG_CONFIG_HOME", m_savedXdg);
    else
      qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", m_savedHome);
  }

  // The stores keep their files in a subfolder of the configuration folder; every path helper
  // below builds on this one.
  QString storeFolder() const { return m_dir.path() + QStringLiteral("/qel"); }
  // Expected path for a store whose base name is given, with ".ini" appended; the base must be
  // Latin-1 text.
  QString storeFile(const char *base) const {
    return storeFolder() + QLatin1Char('/') + QString::fromLatin1(base) + QStringLiteral(".ini");
  }
  // Yields empty bytes when the file cannot be opened, so a missing file and an empty one compare
  // alike.
  static QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Creates the parent folders first, so damaged files can be planted before any store has made
  // its folder. A failed ASSERT here returns only from this helper; the calling test records the
  // failure and carries on.
  static void writeRaw(const QString &path, const QByteArray &bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Hidden files are listed too, so a dot-named file left behind by a write would show up; names
  // come back sorted.
  QStringList folderEntries() const {
    return QDir(storeFolder())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  // Removed with all its contents when the fixture is destroyed, which happens after TearDown.
  QTemporaryDir m_dir;

private:
  QByteArray m_savedXdg;
  QByteArray m_savedHome;
  bool m_hadXdg = false;
};

const QString kStore = QStringLiteral("AnalyserSettings.ini");
const QString kSection = QStringLiteral("Configuration");

TEST_F(SettingsStoreTest, StoreNameGivesFilePath) {
  // The base is the text before the first dot: "questionsettings.backup.ini" gives
  // "questionsettings" and "trailing." gives "trailing". A name with no dot is used whole, then
  // ".ini" is appended.
  const struct {
    const char *name;
    const char *base;
  } cases[] = {
      {"AnalyserSettings.ini", "AnalyserSettings"},
      {"standalone.ini", "standalone"},
      {"questionsettings.backup.ini", "questionsettings"},
      {"NoDot", "NoDot"},
      {"trailing.", "trailing"},
  };
  for (const auto &c : cases) {
    // The static path and an opened store's FileName must agree for every name.
    EXPECT_EQ(TMyIniFile::StoreFilePath(QString::fromLatin1(c.name)), storeFile(c.base)) << c.name;
    EXPECT_EQ(TMyIniFile(QString::fromLatin1(c.name)).FileName(), storeFile(c.base));
  }
}

TEST_F(SettingsStoreTest, ConfigFolderFallsBackToHome) {
  const QString home = m_dir.path() + QStringLiteral("/home");
  qputenv("HOME", home.toUtf8());
  // An empty value and a relative path are both ignored, like an unset variable, and the store
  // falls back to HOME plus "/.config". HOME points into the temporary folder here, so no real
  // folder is touched.
  for (const char *xdg : {"", "relative/config"}) {
    qputenv("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(TMyIniFile::StoreFilePath(kStore),
              home + QStringLiteral("/.config/qel/AnalyserSettings.ini"))
        << xdg;
  }
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(TMyIniFile::StoreFilePath(kStore),
            home + QStringLiteral("/.config/qel/AnalyserSettings.ini"));
}

TEST_F(SettingsStoreTest, NamesWithoutAFileNameAreRefused) {
  // Each name leaves no file name: empty text, an empty base before ".ini", or a folder separator.
  // The constructor itself throws.
  for (const char *name : {"", ".ini", "sub/dir.ini"})
    EXPECT_THROW(TMyIniFile(QString::fromLatin1(name)), EStoreError) << name;
}

TEST_F(SettingsStoreTest, ReadingIntegers) {
  // Only plain decimal text with an optional sign and surrounding blanks is accepted. Hexadecimal
  // in either notation, fractions, trailing letters, empty text and values beyond the int range
  // all yield the default, 7 here. The int limits themselves are accepted.
  const struct {
    const char *stored;
    int expected;
  } cases[] = {
      {"12", 12},
      {"-3", -3},
      {"+4", 4},
      {" 12 ", 12},
      {"0", 0},
      {"abc", 7},
      {"0x1F", 7},
      {"$1F", 7},
      {"1.5", 7},
      {"", 7},
      {"12abc", 7},
      {"99999999999", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
  };
  // One store serves every case; each WriteString replaces the previous case's value under the
  // same key.
  TMyIniFile store(kStore);
  for (const auto &c : cases) {
    store.WriteString(kSection, QStringLiteral("n"), QString::fromLatin1(c.stored));
    EXPECT_EQ(store.ReadInteger(kSection, QStringLiteral("n"), 7), c.expected) << c.stored;
  }
  EXPECT_EQ(store.ReadInteger(kSection, QStringLiteral("missing"), 7), 7);
  // A missing key and a missing section both give the caller's default.
  EXPECT_EQ(store.ReadInteger(QStringLiteral("No Section"), QStringLiteral("n"), -1), -1);

  // WriteInteger stores decimal text, which ReadString returns as "-42".
  store.WriteInteger(kSection, QStringLiteral("n"), -42);
  EXPECT_EQ(store.ReadString(kSection, QStringLiteral("n"), QString()), QStringLiteral("-42"));
  EXPECT_EQ(store.ReadInteger(kSection, QStringLiteral("n"), 0), -42);
}

TEST_F(SettingsStoreTest, ReadingBooleans) {
  // Any integer other than 0, including 2 and -1, is true, and 0 is false. Text that is not an
  // integer, even "true", gives the caller's default, as does a missing key.
  const struct {
    const char *stored; // nullptr: key missing
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"1", false, true},    {"2", false, true},      {"-1", false, true},   {"0", true, false},
      {"0", false, false},   {"abc", true, true},     {"abc", false, false}, {"true", false, false},
      {nullptr, true, true}, {nullptr, false, false},
  };
  for (const auto &c : cases) {
    // A fresh store per case, with the section erased first, so a value from the previous case
    // cannot answer for a missing key.
    TMyIniFile store(kStore);
    store.EraseSection(kSection);
    if (c.stored)
      store.WriteString(kSection, QStringLiteral("b"), QString::fromLatin1(c.stored));
    EXPECT_EQ(store.ReadBool(kSection, QStringLiteral("b"), c.defaultValue), c.expected)
        << (c.stored ? c.stored : "(missing)") << " default " << c.defaultValue;
  }
}

TEST_F(SettingsStoreTest, BooleansAreWrittenAsOneAndZero) {
  TMyIniFile store(kStore);
  // WriteBool stores "1" or "0" as text, which ReadBool reads back through the integer rule.
  store.WriteBool(kSection, QStringLiteral("yes"), true);
  store.WriteBool(kSection, QStringLiteral("no"), false);
  EXPECT_EQ(store.ReadString(kSection, QStringLiteral("yes"), QString()), QStringLiteral("1"));
  EXPECT_EQ(store.ReadString(kSection, QStringLiteral("no"), QString()), QStringLiteral("0"));
  EXPECT_TRUE(store.ReadBool(kSection, QStringLiteral("yes"), false));
  EXPECT_FALSE(store.ReadBool(kSection, QStringLiteral("no"), true));
}

TEST_F(SettingsStoreTest, TextDefaultsOnlyWhenMissing) {
  TMyIniFile store(kStore);
  const QString def = QStringLiteral("default");
  // No store file exists yet, so this default comes from a store with no file.
  EXPECT_EQ(store.ReadString(kSection, QStringLiteral("k"), def), def); // no file yet
  store.WriteString(kSection, QStringLiteral("empty"), QString());
  // An empty stored value is still a value: the default is used only when the key is absent, which
  // ValueExists reports below.
  EXPECT_EQ(store.ReadString(kSection, QStringLiteral("empty"), def), QString());
  EXPECT_EQ(store.ReadString(kSection, QStringLiteral("k"), def), def);
  // The same key in another section does not count.
  EXPECT_EQ(store.ReadString(QStringLiteral("Other"), QStringLiteral("empty"), def), def);
  EXPECT_TRUE(store.ValueExists(kSection, QStringLiteral("empty")));
  EXPECT_FALSE(store.ValueExists(kSection, QStringLiteral("k")));
}

TEST_F(SettingsStoreTest, ListingKeysAppendsInFirstWrittenOrder) {
  QStringList keys{QStringLiteral("kept")};
  // ReadSection appends to the caller's list and never clears it; a missing section leaves the
  // list as it was.
  TMyIniFile(kStore).ReadSection(QStringLiteral("Missing"), keys);
  EXPECT_EQ(keys, QStringList{QStringLiteral("kept")});

  {
    TMyIniFile store(kStore);
    for (const char *key : {"zeta", "alpha", "mid"})
      store.WriteString(QStringLiteral("Sort Orders"), QString::fromLatin1(key),
                        QStringLiteral("x"));
    // Rewriting "alpha" changes its value but keeps its place, so order follows each key's first
    // write.
    store.WriteString(QStringLiteral("Sort Orders"), QStringLiteral("alpha"), QStringLiteral("y"));
    // Same check made while a store with fresh writes is open.
    store.ReadSection(QStringLiteral("Missing"), keys);
    EXPECT_EQ(keys, QStringList{QStringLiteral("kept")});
  }
  // The earlier store was destroyed at the closing brace, so this instance reads what reached the
  // file.
  TMyIniFile reopened(kStore);
  reopened.ReadSection(QStringLiteral("Sort Orders"), keys);
  EXPECT_EQ(keys, (QStringList{QStringLiteral("kept"), QStringLiteral("zeta"),
                               QStringLiteral("alpha"), QStringLiteral("mid")}));

  // Deleting a key and writing it again puts it last: "zeta" moves from first to third.
  reopened.DeleteKey(QStringLiteral("Sort Orders"), QStringLiteral("zeta"));
  reopened.WriteString(QStringLiteral("Sort Orders"), QStringLiteral("zeta"), QStringLiteral("z"));
  QStringList again;
  TMyIniFile(kStore).ReadSection(QStringLiteral("Sort Orders"), again);
  EXPECT_EQ(again,
            (QStringList{QStringLiteral("alpha"), QStringLiteral("mid"), QStringLiteral("zeta")}));
}

TEST_F(SettingsStoreTest, NamesMatchWithoutRegardToCase) {
  TMyIniFile(kStore).WriteString(QStringLiteral("Configuration"), QStringLiteral("WSAddress"),
                                 QStringLiteral("http://a"));
  // This write differs from the first only in letter case, so it updates the same entry instead of
  // adding one.
  TMyIniFile(kStore).WriteString(QStringLiteral("CONFIGURATION"), QStringLiteral("wsaddress"),
                                 QStringLiteral("http://b"));
  TMyIniFile store(kStore);
  EXPECT_EQ(
      store.ReadString(QStringLiteral("configuration"), QStringLiteral("WSADDRESS"), QString()),
      QStringLiteral("http://b"));
  QStringList sections;
  // The section keeps the spelling of its first write, not the later upper-case one.
  store.ReadSections(sections);
  EXPECT_EQ(sections, QStringList{QStringLiteral("Configuration")});
}

TEST_F(SettingsStoreTest, HostileTextsRoundTrip) {
  const QList<QString> texts = testing::HostileTexts();
  {
    TMyIniFile store(kStore);
    for (const QString &text : texts) {
      // Each text serves as section, key and value at once, and also as a key in a shared section.
      // Everything is then read through a new store after the first is destroyed.
      store.WriteString(text, text, text);
      store.WriteString(QStringLiteral("Keys"), text, text);
    }
  }
  TMyIniFile store(kStore);
  QStringList keys;
  store.ReadSection(QStringLiteral("Keys"), keys);
  // The listing must match the texts in order. That also needs no two texts to match each other
  // ignoring case, since such names would share one entry.
  EXPECT_EQ(keys, QStringList(texts));
  for (const QString &text : texts) {
    EXPECT_EQ(store.ReadString(text, text, QStringLiteral("<missing>")), text);
    EXPECT_EQ(store.ReadString(QStringLiteral("Keys"), text, QStringLiteral("<missing>")), text);
  }
}

TEST_F(SettingsStoreTest, TwoOpenStoresKeepEachOthersWrites) {
  TMyIniFile a(kStore);
  TMyIniFile b(kStore);
  // Both stores are open on one file, and b's write must not drop a's. Each write therefore has to
  // merge into what the file holds now, not into a copy from when the store was opened.
  a.WriteString(QStringLiteral("S1"), QStringLiteral("x"), QStringLiteral("from a"));
  b.WriteString(QStringLiteral("S1"), QStringLiteral("y"), QStringLiteral("from b"));
  EXPECT_EQ(a.ReadString(QStringLiteral("S1"), QStringLiteral("y"), QString()),
            QStringLiteral("from b"));
  a.WriteInteger(QStringLiteral("S2"), QStringLiteral("n"), 5);
  b.WriteBool(QStringLiteral("S3"), QStringLiteral("flag"), true);
  // a erases a section b created and b deletes a key a wrote. c sees the combined result: S1 holds
  // y and z, S2 holds n, and S3 is gone.
  a.EraseSection(QStringLiteral("S3"));
  b.DeleteKey(QStringLiteral("S1"), QStringLiteral("x"));
  b.WriteString(QStringLiteral("S1"), QStringLiteral("z"), QStringLiteral("from b"));

  TMyIniFile c(kStore);
  QStringList keys;
  c.ReadSection(QStringLiteral("S1"), keys);
  EXPECT_EQ(keys, (QStringList{QStringLiteral("y"), QStringLiteral("z")}));
  EXPECT_EQ(c.ReadInteger(QStringLiteral("S2"), QStringLiteral("n"), 0), 5);
  EXPECT_FALSE(c.SectionExists(QStringLiteral("S3")));
  EXPECT_TRUE(c.SectionExists(QStringLiteral("S2")));
}

TEST_F(SettingsStoreTest, AStoreIsParsedOncePerChangeOfItsFile) {
  {
    // Two thousand keys make a parse costly enough that re-parsing for each store would matter.
    QByteArray big = "[Big]\n";
    for (int i = 0; i < 2000; ++i)
      big += "k" + QByteArray::number(i) + "=v\n";
    writeRaw(storeFile("AnalyserSettings"), big);
  }
  // A file is trusted to be unchanged once its last change is a moment old.
  QThread::msleep(200);
  // ParseCount is kept across instances, so the difference counts the parses done by the loop.
  const int before = TMyIniFile::ParseCount();
  for (int i = 0; i < 200; ++i) {
    TMyIniFile store(kStore); // short-lived objects, as the program uses them
    ASSERT_EQ(store.ReadString(QStringLiteral("Big"), QStringLiteral("k%1").arg(i), QString()),
              QStringLiteral("v"));
  }
  // At most one parse for 200 stores means the parsed content is shared between instances while
  // the file is unchanged.
  EXPECT_LE(TMyIniFile::ParseCount() - before, 1);

  // Another program replaces the file: the next read sees it.
  const QByteArray replaced = "[Big]\nk0=changed\n";
  {
    // Writing a sibling file and renaming it over the store replaces the file in one step, as a
    // program saving atomically would.
    const QString tmp = storeFile("AnalyserSettings") + QStringLiteral(".new");
    writeRaw(tmp, replaced);
    ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(),
                       QFile::encodeName(storeFile("AnalyserSettings")).constData()),
              0);
  }
  EXPECT_EQ(TMyIniFile(kStore).ReadString(QStringLiteral("Big"), QStringLiteral("k0"), QString()),
            QStringLiteral("changed"));
  // ... or rewrites it in place with a text of the same length, at once.
  writeRaw(storeFile("AnalyserSettings"), "[Big]\nk0=CHANGED\n");
  // "changed" and "CHANGED" have the same length, so the file size stays the same, and this write
  // follows the previous one with no pause. The new value must still be seen.
  EXPECT_EQ(TMyIniFile(kStore).ReadString(QStringLiteral("Big"), QStringLiteral("k0"), QString()),
            QStringLiteral("CHANGED"));
  // ... or removes it.
  ASSERT_TRUE(QFile::remove(storeFile("AnalyserSettings")));
  // With the file gone, the read gives the default, not the earlier content.
  EXPECT_EQ(TMyIniFile(kStore).ReadString(QStringLiteral("Big"), QStringLiteral("k0"), QString()),
            QString());
}

TEST_F(SettingsStoreTest, WritesLeaveOnlyTheStoreFile) {
  TMyIniFile store(QStringLiteral("QELAnalyser.ini"));
  store.WriteString(QStringLiteral("TOTALS"), QStringLiteral("k"), QStringLiteral("v"));
  store.WriteString(QStringLiteral("TOTALS"), QStringLiteral("k"), QStringLiteral("w"));
  // Only the store file remains after two writes; any temporary or backup file a write uses,
  // hidden ones included, must be gone.
  EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("QELAnalyser.ini")});
  // The exact bytes fix the layout: a bracketed section line, key=value, "\n" endings. The second
  // write replaces the value instead of adding a line.
  EXPECT_EQ(contents(storeFile("QELAnalyser")), QByteArray("[TOTALS]\nk=w\n"));
}

TEST_F(SettingsStoreTest, RemovingFromAMissingStoreCreatesNothing) {
  TMyIniFile store(kStore);
  store.DeleteKey(kSection, QStringLiteral("k"));
  store.EraseSection(kSection);
  // Removing from a store that has no file must not even create the folder.
  EXPECT_FALSE(QFileInfo::exists(storeFolder()));
}

TEST_F(SettingsStoreTest, ALineThatCannotBeReadLosesNothingElse) {
  // A user's hand edit: one line without "=", one value in quotes.
  const QByteArray edited("[Configuration]\nDecimals=3\nthis line is no setting\n"
                          "WSAddress=\"http://host/webservices/qeltavws.dll\"\n\n"
                          "[Recent]\nFile1=/home/a/weekly.rep\n");
  const QString path = storeFile("AnalyserSettings");
  writeRaw(path, edited);
  // TakeIgnoredSettingsLines returns the reported lines and empties the list; calling it here
  // drains reports left by earlier tests.
  TakeIgnoredSettingsLines(); // what earlier tests left
  TMyIniFile store(kStore);
  EXPECT_EQ(store.ReadInteger(kSection, QStringLiteral("Decimals"), 2), 3);
  // Quotes around a value are dropped when reading.
  EXPECT_EQ(store.ReadString(kSection, QStringLiteral("WSAddress"), {}),
            QStringLiteral("http://host/webservices/qeltavws.dll"));
  EXPECT_EQ(store.ReadString(QStringLiteral("Recent"), QStringLiteral("File1"), {}),
            QStringLiteral("/home/a/weekly.rep"));
  QStringList keys;
  store.ReadSection(kSection, keys);
  // The unreadable line is no key and is left out of the listing.
  EXPECT_EQ(keys, (QStringList{QStringLiteral("Decimals"), QStringLiteral("WSAddress")}));
  EXPECT_EQ(contents(path), edited); // reading changes nothing

  // Told once, with the file and the line.
  EXPECT_EQ(TakeIgnoredSettingsLines(),
            QStringList{path + QStringLiteral(", line 3: this line is no setting")});
  // A second store on the unchanged file adds no new report.
  EXPECT_EQ(TMyIniFile(kStore).ReadInteger(kSection, QStringLiteral("Decimals"), 2), 3);
  EXPECT_TRUE(TakeIgnoredSettingsLines().isEmpty());

  // A write keeps the bad line where it was and every other setting.
  store.WriteInteger(kSection, QStringLiteral("Other"), 1);
  // After the write, the bad line stays where it was and the quoted value is written back without
  // its quotes. The new key goes at the end of its section, before the blank line.
  EXPECT_EQ(contents(path), QByteArray("[Configuration]\nDecimals=3\nthis line is no setting\n"
                                       "WSAddress=http://host/webservices/qeltavws.dll\nOther=1\n\n"
                                       "[Recent]\nFile1=/home/a/weekly.rep\n"));
  // A file with only some unreadable lines is not set aside as damaged.
  EXPECT_TRUE(QDir(storeFolder())
                  .entryList({QStringLiteral("AnalyserSettings.ini.corrupt-*")}, QDir::Files)
                  .isEmpty());
  EXPECT_TRUE(TakeIgnoredSettingsLines().isEmpty());
}

TEST_F(SettingsStoreTest, FileThatIsNoTextReadsAsDefaultsAndIsKeptAside) {
  // The value's bytes do not read as text, so the whole file counts as empty and the read gives
  // the default 2.
  const QByteArray broken("[Configuration]\nDecimals=\xff\xfe\n");
  const QString path = storeFile("AnalyserSettings");
  // Two rounds check that a second damaged file gets a set-aside name of its own.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    writeRaw(path, broken);
    TMyIniFile store(kStore);
    EXPECT_EQ(store.ReadInteger(kSection, QStringLiteral("Decimals"), 2), 2);
    EXPECT_EQ(contents(path), broken); // reading changes nothing

    store.WriteInteger(kSection, QStringLiteral("Other"), 1);
    // The write replaces the damaged file with one holding only the new setting. The old bytes
    // survive unchanged in a copy whose name adds ".corrupt-" and a suffix.
    EXPECT_EQ(contents(path), QByteArray("[Configuration]\nOther=1\n"));
    const QStringList aside =
        QDir(storeFolder())
            .entryList({QStringLiteral("AnalyserSettings.ini.corrupt-*")}, QDir::Files, QDir::Name);
    // Each damaged file gets a name of its own, even within one second.
    ASSERT_EQ(aside.size(), round + 1);
    for (const QString &name : aside)
      EXPECT_EQ(contents(storeFolder() + QLatin1Char('/') + name), broken);
  }
}

TEST_F(SettingsStoreTest, FolderThatCannotBeCreatedRaisesError) {
  // A file where the configuration folder should be.
  const QString blocker = m_dir.path() + QStringLiteral("/not-a-folder");
  writeRaw(blocker, "x");
  // A regular file at the configuration path makes creating the store folder fail.
  qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
  TMyIniFile store(kStore);
  // Reading where the folder cannot exist gives the default without throwing; only the write below
  // raises.
  EXPECT_EQ(store.ReadString(kSection, QStringLiteral("k"), QStringLiteral("d")),
            QStringLiteral("d"));
  try {
    store.WriteString(kSection, QStringLiteral("k"), QStringLiteral("v"));
    FAIL() << "expected EStoreError";
  } catch (const EStoreError &e) {
    // The error message must name the store file.
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(store.FileName())) << e.what();
  }
}

TEST_F(SettingsStoreTest, ReadOnlyFolderRaisesErrorAndKeepsFile) {
  TMyIniFile store(kStore);
  store.WriteString(kSection, QStringLiteral("k"), QStringLiteral("old"));
  const QByteArray before = contents(store.FileName());
  const QByteArray folder = QFile::encodeName(storeFolder());
  // Mode 0555 removes write permission on the folder, so no file in it can be created or renamed.
  ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
  // A user such as the superuser may write regardless; the checks are then skipped.
  const bool writable = ::access(folder.constData(), W_OK) == 0;
  if (!writable) {
    try {
      store.WriteString(kSection, QStringLiteral("k"), QStringLiteral("new"));
      ADD_FAILURE() << "expected EStoreError";
    } catch (const EStoreError &e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(store.FileName())) << e.what();
    }
    // A failed write leaves both the file's bytes and the store's view as they were.
    EXPECT_EQ(contents(store.FileName()), before);
    EXPECT_EQ(store.ReadString(kSection, QStringLiteral("k"), QString()), QStringLiteral("old"));
  }
  ::chmod(folder.constData(), 0755);
  // Permissions were restored before this skip so the temporary folder can still be removed.
  if (writable)
    GTEST_SKIP() << "permissions are not enforced for this user";
}

TEST_F(SettingsStoreTest, DirectoryInPlaceOfTheFileRaisesError) {
  // mkpath creates a folder at the exact path of the store file, so a write cannot put a file
  // there.
  ASSERT_TRUE(QDir().mkpath(storeFile("AnalyserSettings")));
  TMyIniFile store(kStore);
  try {
    store.WriteString(kSection, QStringLiteral("k"), QStringLiteral("v"));
    FAIL() << "expected EStoreError";
  } catch (const EStoreError &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(store.FileName())) << e.what();
  }
}

// No fixture: ParseText works on text in memory and touches no file or environment.
TEST(SettingsStoreText, QuestionLayoutHeldInMemory) {
  // CRLF line endings are accepted, and a backslash in a key and a trailing comma in a value are
  // kept literally.
  const IniDocument doc = TMyIniFile::ParseText(
      QStringLiteral("[QuestionTabs]\r\nDemographics=1,2,3,\r\nRadio\\TV=10,11,\r\n"
                     "Lifestyle=20,\r\n"));
  // Keys come back in file order.
  EXPECT_EQ(doc.Keys(QStringLiteral("QuestionTabs")),
            (QStringList{QStringLiteral("Demographics"), QStringLiteral("Radio\\TV"),
                         QStringLiteral("Lifestyle")}));
  EXPECT_EQ(doc.Value(QStringLiteral("QuestionTabs"), QStringLiteral("Radio\\TV")),
            QStringLiteral("10,11,"));
}

} // namespace
} // namespace tavro
