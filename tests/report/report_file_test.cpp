// Report files: the byte layout, the older versions, refusal of truncated
// and corrupt files, and the save and load commands without the window.

#include "qt_gtest_printers.h"
#include "report/measures.h"
#include "report/tavro_report.h"
#include "scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Each test gets a small cube of 4 stations, 2 audiences, one day part group, surveys 8 and 9 and
// four questions, plus two temporary folders: one for settings and one for report files.
class ReportFileTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_config.isValid());
    ASSERT_TRUE(m_files.isValid());
    // The previous value is kept so TearDown can restore it; pointing XDG_CONFIG_HOME at the
    // temporary folder keeps settings written during a test out of the user's own configuration.
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    cube = std::make_unique<TLocalRadioCube>(TCubeConnection{});
    for (int i = 0; i < 4; ++i) {
      auto s = std::make_unique<TLocalStation>();
      // Stations get IDs 1 to 4 and GUIDs {ST-0} to {ST-3}, which later tests use to find them
      // again in a cube with other handles.
      s->ID = i + 1;
      s->GUID = QStringLiteral("{ST-%1}").arg(i);
      s->name = QStringLiteral("Station %1").arg(i);
      stations[i] = cube->stations.Add(std::move(s));
    }
    for (int i = 0; i < 2; ++i) {
      audiences[i] = cube->audiences.Add();
      audiences[i]->GUID = QStringLiteral("{AU-%1}").arg(i);
      audiences[i]->name = QStringLiteral("Audience %1").arg(i);
    }
    group = cube->dayPartGroups.Add();
    group->GUID = QStringLiteral("{DG-0}");
    group->name = QStringLiteral("Breakfasts");
    for (int id : {8, 9}) {
      auto *survey = cube->surveys.Add();
      survey->ID = id;
      survey->name = QStringLiteral("Survey %1").arg(id);
    }
    // Question ID 5 is added twice, at positions 1 and 3, so loading can show which duplicate an
    // identifier resolves to.
    for (int id : {3, 5, 7, 5}) {
      auto *q = cube->questions.Add();
      q->ID = id;
    }
  }
  void TearDown() override {
    // The cube is released before the environment is restored, while the settings folder still
    // exists.
    cube.reset();
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
  }

  QString path(const QString &name) const { return m_files.filePath(name); }

  static void writeFile(const QString &p, const QByteArray &bytes) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  static QByteArray readFile(const QString &p) {
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  // Report files are little-endian, so every int32 read or written here goes through the
  // qFromLittleEndian and qToLittleEndian conversions whatever the host byte order.
  static std::int32_t int32At(const QByteArray &b, qsizetype offset) {
    return qFromLittleEndian<std::int32_t>(b.constData() + offset);
  }
  static void putInt32(QByteArray &b, std::int32_t v) {
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
  }

  // A definition with every stored field away from its new value.
  TTavroReport filled() const {
    TTavroReport r;
    r.downQuestionId = 5;
    r.down2QuestionId = 7;
    r.acrossQuestionId = 3;
    r.tsaStation = stations[0];
    r.reportingStation = stations[1];
    r.notListenedStation = stations[2];
    r.listenedStation = stations[3];
    r.audience = audiences[0];
    r.indexAudience = audiences[1];
    r.indexStation = stations[2];
    r.dayPartGroup = group;
    r.dayPartId = 42;
    r.dayOfWeek = 6;
    r.timeBandIndex = 3;
    r.periodicityIndex = 2;
    r.useOwnPeriod = false;
    r.outputTab = 1;
    r.whereListenedIndex = 2;
    r.sortColumn = 11;
    r.sortDirection = 1;
    r.stationList = TTavroReport::StationListText({stations[1], stations[3]});
    r.audienceList = TTavroReport::AudienceListText({audiences[1]});
    // The entries include an empty string and the characters é and £, which Windows-1252 stores as
    // one byte each, so both zero-length entries and non-ASCII encoding are exercised.
    r.preferredOrder = {QStringLiteral("Caf\u00e9 FM"), QString(), QStringLiteral("\u00a3 Radio")};
    // m % 3 != 1 gives the flags 1, 0, 1, 1, 0, 1, and so on, a pattern where a shifted or dropped
    // flag shows up.
    for (int m = 0; m < MeasureCount; ++m)
      r.MeasureFlag(m) = m % 3 != 1;
    r.awareStation = stations[3];
    r.firstPrefStation = stations[0];
    r.secondPrefStation = stations[1];
    r.surveyId = 9;
    // The ticked surveys are deliberately out of ascending order, so the load must keep their
    // order rather than sort them.
    r.tickedSurveyIds = {9, 8};
    r.platformIndex = 7;
    r.extendedReachWeeks = 12;
    return r;
  }

  std::unique_ptr<TLocalRadioCube> cube;
  std::array<TLocalStation *, 4> stations{};
  std::array<TLocalDemographic *, 2> audiences{};
  TLocalDayPartGroup *group = nullptr;
  ScriptedDialogs dialogs;

private:
  QTemporaryDir m_config;
  QTemporaryDir m_files;
  QByteArray m_oldConfig;
};

TEST_F(ReportFileTest, EveryStoredFieldSurvivesSaveAndLoad) {
  // Saving and loading go through a real file in the temporary folder, resolving handles against
  // the same cube that supplied them.
  const TTavroReport saved = filled();
  saved.SaveToFile(path("all.rep"));
  TTavroReport loaded;
  loaded.LoadFromFile(path("all.rep"), *cube);

  EXPECT_EQ(loaded.downQuestionId, 5);
  EXPECT_EQ(loaded.down2QuestionId, 7);
  EXPECT_EQ(loaded.acrossQuestionId, 3);
  EXPECT_EQ(loaded.tsaStation, stations[0]);
  EXPECT_EQ(loaded.reportingStation, stations[1]);
  EXPECT_EQ(loaded.notListenedStation, stations[2]);
  EXPECT_EQ(loaded.listenedStation, stations[3]);
  EXPECT_EQ(loaded.audience, audiences[0]);
  EXPECT_EQ(loaded.indexAudience, audiences[1]);
  EXPECT_EQ(loaded.indexStation, stations[2]);
  EXPECT_EQ(loaded.dayPartGroup, group);
  EXPECT_EQ(loaded.dayPartId, 42);
  EXPECT_EQ(loaded.dayOfWeek, 6);
  EXPECT_EQ(loaded.timeBandIndex, 3);
  EXPECT_EQ(loaded.periodicityIndex, 2);
  EXPECT_EQ(loaded.useOwnPeriod, std::optional<bool>(false)) << "unticked is kept, not unset";
  EXPECT_EQ(loaded.outputTab, 1);
  EXPECT_EQ(loaded.whereListenedIndex, 2);
  EXPECT_EQ(loaded.sortColumn, 11);
  EXPECT_EQ(loaded.sortDirection, 1);
  EXPECT_EQ(loaded.stationList, saved.stationList);
  EXPECT_EQ(loaded.audienceList, saved.audienceList);
  EXPECT_EQ(loaded.preferredOrder, saved.preferredOrder);
  for (int m = 0; m < MeasureCount; ++m)
    EXPECT_EQ(loaded.MeasureFlag(m), saved.MeasureFlag(m)) << Measures[size_t(m)].caption.data();
  EXPECT_TRUE(loaded.allMeasuresStored);
  EXPECT_EQ(loaded.awareStation, stations[3]);
  EXPECT_EQ(loaded.firstPrefStation, stations[0]);
  EXPECT_EQ(loaded.secondPrefStation, stations[1]);
  EXPECT_EQ(loaded.surveyId, 9);
  EXPECT_EQ(loaded.tickedSurveyIds, (std::vector<int>{9, 8}));
  EXPECT_EQ(loaded.platformIndex, 7);
  EXPECT_EQ(loaded.extendedReachWeeks, 12);
  EXPECT_TRUE(loaded.unresolved.isEmpty())
      << loaded.unresolved.join(QLatin1Char(',')).toStdString();
  // Questions from the identifiers, the later of two questions 5 winning.
  EXPECT_EQ(loaded.downQuestion, cube->questions.Items(3));
  EXPECT_EQ(loaded.down2Question, cube->questions.Items(2));
  EXPECT_EQ(loaded.acrossQuestion, cube->questions.Items(0));
  EXPECT_TRUE(loaded.ListsStation(QStringLiteral("{ST-3}")));
  EXPECT_FALSE(loaded.ListsStation(QStringLiteral("{ST-2}")));
  EXPECT_TRUE(loaded.ListsAudience(QStringLiteral("{AU-1}")));
  EXPECT_FALSE(loaded.ListsAudience(QStringLiteral("{AU-0}")));
}

TEST_F(ReportFileTest, BytesFollowTheLayout) {
  TTavroReport r = filled();
  // NoQuestion is stored as -99 at offset 8, the same value a new definition writes at offset 4.
  r.acrossQuestionId = TTavroReport::NoQuestion;
  const QByteArray b = r.FileBytes();
  EXPECT_EQ(int32At(b, 0), 5);
  EXPECT_EQ(int32At(b, 8), -99);
  // Handles are unsigned but stored in int32 slots, so both sides are compared as quint32.
  EXPECT_EQ(quint32(int32At(b, 12)), stations[0]->Handle());
  EXPECT_EQ(quint32(int32At(b, 16)), stations[1]->Handle());
  EXPECT_EQ(quint32(int32At(b, 20)), stations[1]->Handle());
  EXPECT_EQ(quint32(int32At(b, 32)), audiences[0]->Handle());
  EXPECT_EQ(int32At(b, 36), 6);
  EXPECT_EQ(int32At(b, 40), 3);
  EXPECT_EQ(quint32(int32At(b, 56)), group->Handle());
  EXPECT_EQ(int32At(b, 60), 42);
  EXPECT_EQ(int32At(b, 64), 1) << "bGetReach";
  // Measure flags are int32 slots starting at 64; the tenth flag lies at 64 + 9 * 4 = 100.
  EXPECT_EQ(int32At(b, 64 + 9 * 4), r.bGetReachPct ? 1 : 0);
  EXPECT_EQ(int32At(b, 116), 5);
  EXPECT_EQ(quint32(int32At(b, 128)), stations[2]->Handle());
  // Sort direction and sort column take one byte each at offsets 136 and 137, not int32 slots.
  EXPECT_EQ(quint8(b[136]), 1) << "sort direction";
  EXPECT_EQ(quint8(b[137]), 11) << "sort column";
  // Texts: audience list, station list, then the preferred order entries
  // in Windows-1252.
  const qsizetype audienceLength = int32At(b, 162);
  EXPECT_EQ(b.mid(166, audienceLength), r.audienceList.toLatin1());
  const qsizetype stationAt = 166 + audienceLength;
  EXPECT_EQ(b.mid(stationAt + 4, int32At(b, stationAt)), r.stationList.toLatin1());
  const qsizetype p = stationAt + 4 + int32At(b, stationAt);
  EXPECT_EQ(int32At(b, p), 3);
  EXPECT_EQ(int32At(b, p + 4), 7);
  // Café FM is 7 bytes because é takes one byte in Windows-1252, so the empty entry's length sits
  // at p + 8 + 7 = p + 15 and the next entry's length at p + 19.
  EXPECT_EQ(b.mid(p + 8, 7), QByteArray("Caf\xe9 FM"));
  EXPECT_EQ(int32At(b, p + 15), 0);
  EXPECT_EQ(int32At(b, p + 19), 7);
  EXPECT_EQ(b.mid(p + 23, 7), QByteArray("\xa3 Radio"));
  // Version 5: the kept choices as UTF-8 "key=value" lines, last.
  const qsizetype keptAt = p + 30;
  const QStringList kept =
      QString::fromUtf8(b.mid(keptAt + 4, int32At(b, keptAt))).split(QLatin1Char('\n'));
  // The file must end exactly where the kept text ends, so nothing may follow it.
  EXPECT_EQ(b.size(), keptAt + 4 + int32At(b, keptAt));
  EXPECT_TRUE(kept.contains(QStringLiteral("TSAStation={ST-0}\tStation 0")));
  EXPECT_TRUE(kept.contains(QStringLiteral("Audience={AU-0}\tAudience 0")));
  EXPECT_TRUE(kept.contains(QStringLiteral("DayPartGroup={DG-0}\tBreakfasts")));
  EXPECT_TRUE(kept.contains(QStringLiteral("Survey=9")));
  EXPECT_TRUE(kept.contains(QStringLiteral("Surveys=9,8")));
  // The 28 digits follow the flag pattern from filled, with 1 for a ticked measure and 0
  // otherwise.
  EXPECT_TRUE(kept.contains(QStringLiteral("Measures=1011011011011011011011011011")));

  TTavroReport fresh;
  const QByteArray n = fresh.FileBytes();
  // In a new definition both texts are empty and there are no entries, so the kept text's length
  // sits at 162 + 4 + 4 + 4 = 174.
  EXPECT_EQ(n.size(), 162 + 4 + 4 + 4 + 4 + int32At(n, 174))
      << "a new definition has empty texts, no entries and only plain kept values";
  EXPECT_EQ(int32At(n, 4), -99);
  EXPECT_EQ(int32At(n, 12), 0) << "no station: handle 0";
}

// The fixed part of a file (offsets 0 to 115) with some values set.
QByteArray fixedPart() {
  // Bytes not set stay zero; 116 bytes is a complete version-0 file.
  QByteArray b(116, '\0');
  auto put = [&](qsizetype offset, std::int32_t v) { qToLittleEndian(v, b.data() + offset); };
  put(0, 5);
  put(4, -99);
  put(8, 3);
  put(36, 2);
  put(40, 1);
  put(64, 0x100);  // low byte zero: false
  put(68, 0x0101); // low byte non-zero: true
  return b;
}

TEST_F(ReportFileTest, OlderVersionsKeepTheValuesOfANewDefinition) {
  struct Case {
    int version;
    bool unique, profile, lists, order;
  };
  // Each case states which groups of fields the version stores: the unique reach block from
  // version 1, the profile and lists from 3, and the preferred order from 4.
  for (const Case c : {Case{0, false, false, false, false}, Case{1, true, false, false, false},
                       Case{2, true, false, false, false}, Case{3, true, true, true, false},
                       Case{4, true, true, true, true}, Case{5, true, true, true, true}}) {
    SCOPED_TRACE(c.version);
    QByteArray b = fixedPart();
    // Versions 1 and up append the version at 116, then the unique reach block and two sort bytes,
    // ending at offset 154.
    if (c.version > 0) {
      putInt32(b, c.version);
      putInt32(b, 1);                                   // unique reach
      putInt32(b, 1);                                   // unique reach %
      putInt32(b, std::int32_t(stations[3]->Handle())); // index station
      putInt32(b, 0);                                   // index audience
      b.append(char(1));                                // sort direction
      b.append(char(4));                                // sort column
      for (int i = 0; i < 4; ++i)
        putInt32(b, 1);
    }
    // From version 3 the audience list's length lands at 162, as in the current layout, holding
    // the 2 bytes ab and followed by an empty station list.
    if (c.version >= 3) {
      putInt32(b, 1);
      putInt32(b, 0);
      putInt32(b, 2);
      b.append("ab");
      putInt32(b, 0);
    }
    // One preferred order entry, 1 byte long, holding 0xA3, which is read back through
    // Windows-1252 as £.
    if (c.version >= 4) {
      putInt32(b, 1);
      putInt32(b, 1);
      b.append('\xa3');
    }
    // Version 0 is the fixed part alone, so the version field itself is absent.
    if (c.version == 0) {
      ASSERT_EQ(b.size(), 116);
    }
    writeFile(path("old.rep"), b);
    TTavroReport r;
    r.LoadFromFile(path("old.rep"), *cube);
    EXPECT_EQ(r.downQuestionId, 5);
    EXPECT_EQ(r.acrossQuestionId, 3);
    EXPECT_EQ(r.dayOfWeek, 2);
    EXPECT_FALSE(r.bGetReach);
    EXPECT_TRUE(r.bGetHours);
    EXPECT_EQ(r.bGetUniqueReach, c.unique);
    EXPECT_EQ(r.bGetUniqueReachPct, c.unique);
    EXPECT_EQ(r.indexStation, c.unique ? stations[3] : nullptr);
    EXPECT_EQ(r.indexAudience, nullptr);
    EXPECT_EQ(r.sortDirection, c.unique ? 1 : 0);
    EXPECT_EQ(r.sortColumn, c.unique ? 4 : 0);
    EXPECT_EQ(r.bGetIndexImpacts, c.unique);
    EXPECT_EQ(r.bGetPopulationProfile, c.profile);
    EXPECT_FALSE(r.bGetReachProfile);
    EXPECT_EQ(r.audienceList, c.lists ? "ab" : "");
    EXPECT_EQ(r.stationList, "");
    EXPECT_FALSE(r.useOwnPeriod.has_value()) << "older files leave it to the program's setting";
    // Fields that the case's version does not store must keep a new definition's values, such as
    // false, null, 0, empty or unset.
    EXPECT_EQ(r.preferredOrder, c.order ? QStringList{QStringLiteral("\u00a3")} : QStringList{});
  }
}

// Offset of the version 5 text's length: after the preferred order.
qsizetype keptAt(const QByteArray &b) {
  const auto at = [&](qsizetype o) { return qFromLittleEndian<std::int32_t>(b.constData() + o); };
  // Skips the audience text from 166, then the station text, to reach the entry count.
  qsizetype p = 166 + at(162);
  p += 4 + at(p);
  const std::int32_t entries = at(p);
  p += 4;
  // Each entry is an int32 length plus its bytes; after the last entry p points at the kept text's
  // length.
  for (std::int32_t i = 0; i < entries; ++i)
    p += 4 + at(p);
  return p;
}

TEST_F(ReportFileTest, FilesFromBeforeTheLaterMeasuresKeepTheirFlags) {
  // Version 5 files written before AQH Audience, AQH Rating % and Hours per
  // Head hold 25 measure flags: those are read, and the three later ones
  // are left for the window to keep as they were.
  const TTavroReport saved = filled();
  // The bytes are rebuilt from the current format, with only the Measures line shortened and the
  // kept text's length rewritten to match.
  QByteArray b = saved.FileBytes();
  const qsizetype at = keptAt(b);
  QString text = QString::fromUtf8(b.mid(at + 4));
  const qsizetype m = text.indexOf(QStringLiteral("Measures="));
  ASSERT_GE(m, 0);
  // Offset 9 is the length of Measures=, so this checks that a full set of flag digits follows
  // before any are cut.
  ASSERT_EQ(text.mid(m + 9, MeasureCount).size(), MeasureCount);
  // Removing the digits from FirstLaterMeasure to the end leaves exactly FirstLaterMeasure flags,
  // as an earlier writer would have saved.
  text.remove(m + 9 + FirstLaterMeasure, MeasureCount - FirstLaterMeasure);
  const QByteArray utf8 = text.toUtf8();
  b = b.left(at);
  putInt32(b, std::int32_t(utf8.size()));
  b.append(utf8);
  writeFile(path("before.rep"), b);

  TTavroReport earlier;
  earlier.LoadFromFile(path("before.rep"), *cube);
  EXPECT_TRUE(earlier.allMeasuresStored);
  // storedMeasures tells the caller how many flags came from the file, so it can keep the rest as
  // they were.
  EXPECT_EQ(earlier.storedMeasures, FirstLaterMeasure);
  for (int i = 0; i < FirstLaterMeasure; ++i)
    EXPECT_EQ(earlier.MeasureFlag(i), saved.MeasureFlag(i)) << Measures[size_t(i)].caption.data();
  EXPECT_EQ(earlier.sortColumn, saved.sortColumn);

  saved.SaveToFile(path("now.rep"));
  TTavroReport now;
  now.LoadFromFile(path("now.rep"), *cube);
  for (int i = FirstLaterMeasure; i < MeasureCount; ++i)
    EXPECT_EQ(now.MeasureFlag(i), saved.MeasureFlag(i)) << Measures[size_t(i)].caption.data();
  EXPECT_EQ(now.storedMeasures, MeasureCount);
}

TEST_F(ReportFileTest, TruncatedFilesAreRefusedAndTheDefinitionStays) {
  const QByteArray full = filled().FileBytes();
  TTavroReport current;
  // The marker 1234 is not in the file, so finding it after a refused load shows that nothing was
  // changed.
  current.downQuestionId = 1234;
  // Every cut from 0 bytes up to one byte short of the full file is tried.
  for (qsizetype length = 0; length < full.size(); ++length) {
    if (length == 116 || length == keptAt(full))
      continue; // a complete version-0 file; a complete file without the kept choices
    SCOPED_TRACE(length);
    writeFile(path("cut.rep"), full.left(length));
    try {
      current.LoadFromFile(path("cut.rep"), *cube);
      ADD_FAILURE() << "a file cut at " << length << " loaded";
    } catch (const EReportFileError &e) {
      EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(path("cut.rep"))))
          << e.Message().toStdString();
    }
    // A refused load must leave the whole definition as it was, not half overwritten.
    EXPECT_EQ(current.downQuestionId, 1234);
  }
  // The first 116 bytes alone are a valid version-0 file and do load.
  writeFile(path("v0.rep"), full.left(116));
  current.LoadFromFile(path("v0.rep"), *cube);
  EXPECT_EQ(current.downQuestionId, 5);
}

TEST_F(ReportFileTest, CorruptLengthsAreRefused) {
  const QByteArray full = filled().FileBytes();
  const qsizetype audienceLength = int32At(full, 162);
  const qsizetype stationAt = 166 + audienceLength;
  const qsizetype countAt = stationAt + 4 + int32At(full, stationAt);
  struct Case {
    const char *what;
    qsizetype offset;
    std::int32_t value;
  };
  // Each case overwrites one int32 of an otherwise valid file with a negative or oversized count;
  // each must raise EReportFileError rather than read out of bounds or allocate without limit.
  for (const Case &c :
       {Case{"negative version", 116, -1}, Case{"negative text length", 162, -5},
        Case{"text beyond the file", 162, 0x7fffffff},
        Case{"station text beyond the file", stationAt, int32At(full, stationAt) + 200},
        Case{"negative entry count", countAt, -1}, Case{"too many entries", countAt, 1000000},
        Case{"kept choices beyond the file", full.size() - 4 - int32At(full, keptAt(full)),
             0x1000}}) {
    SCOPED_TRACE(c.what);
    QByteArray b = full;
    qToLittleEndian(c.value, b.data() + c.offset);
    writeFile(path("bad.rep"), b);
    TTavroReport r;
    EXPECT_THROW(r.LoadFromFile(path("bad.rep"), *cube), EReportFileError);
    // A new definition keeps downQuestionId 0 after a throw, so no field from the bad file reached
    // it.
    EXPECT_EQ(r.downQuestionId, 0);
  }
}

TEST_F(ReportFileTest, HandlesOfAnotherRunSelectNothing) {
  filled().SaveToFile(path("earlier.rep"));
  // Another run: a cube whose objects have other handles.
  TLocalRadioCube later{TCubeConnection{}};
  // The only station here has none of the saved GUIDs, and its handle has no tie to the saved
  // ones, so no station can resolve.
  auto *s = later.stations.Add(std::make_unique<TLocalStation>());
  auto *q = later.questions.Add();
  q->ID = 7;
  TTavroReport r;
  r.LoadFromFile(path("earlier.rep"), later);
  EXPECT_EQ(r.tsaStation, nullptr);
  EXPECT_EQ(r.reportingStation, nullptr);
  EXPECT_EQ(r.audience, nullptr);
  EXPECT_EQ(r.dayPartGroup, nullptr);
  EXPECT_NE(s, nullptr);
  // Questions are found by ID rather than by handle, so ID 7 resolves in the new cube, while ID 5
  // does not exist there and resolves to null.
  EXPECT_EQ(r.down2Question, q);
  EXPECT_EQ(r.downQuestion, nullptr);
  // Plain numbers such as the time band index do not depend on the cube and load unchanged.
  EXPECT_EQ(r.timeBandIndex, 3);
  // The station list text is kept as saved, so it still names {ST-1} although that station is
  // absent.
  EXPECT_TRUE(r.ListsStation(QStringLiteral("{ST-1}")));
}

TEST_F(ReportFileTest, AnotherRunFindsItemsByGuidAndListsWhatItCannot) {
  filled().SaveToFile(path("earlier.rep"));
  // Another run: other handles; some items still there (by GUID), others
  // deleted since.
  TLocalRadioCube later{TCubeConnection{}};
  std::array<TLocalStation *, 2> kept{};
  for (int i = 0; i < 2; ++i) {
    auto st = std::make_unique<TLocalStation>();
    st->ID = i + 1;
    st->GUID = QStringLiteral("{ST-%1}").arg(i);
    kept[size_t(i)] = later.stations.Add(std::move(st));
  }
  TLocalDemographic *audience = later.audiences.Add();
  audience->GUID = QStringLiteral("{AU-0}");
  later.surveys.Add()->ID = 8;

  TTavroReport r;
  r.LoadFromFile(path("earlier.rep"), later);
  // These stations resolve through the GUIDs in the kept text: {ST-0} for the TSA and first
  // preference stations, {ST-1} for the reporting station.
  EXPECT_EQ(r.tsaStation, kept[0]);
  EXPECT_EQ(r.reportingStation, kept[1]);
  EXPECT_EQ(r.firstPrefStation, kept[0]);
  EXPECT_EQ(r.audience, audience);
  EXPECT_EQ(r.listenedStation, nullptr);
  EXPECT_EQ(r.surveyId, 0) << "survey 9 is gone";
  // Each reference that could not be found is named by its control and by the saved name, in a
  // fixed order; the survey has no name to show.
  EXPECT_EQ(r.unresolved, (QStringList{QStringLiteral("Listeners to \"Station 3\""),
                                       QStringLiteral("Not listeners to \"Station 2\""),
                                       QStringLiteral("Index Station \"Station 2\""),
                                       QStringLiteral("Aware Of \"Station 3\""),
                                       QStringLiteral("Index Audience \"Audience 1\""),
                                       QStringLiteral("Day Part Group \"Breakfasts\""),
                                       QStringLiteral("Survey")}));

  // A version 4 file of another run holds only handles: nothing found,
  // and each stored reference listed by its control.
  QByteArray v4 = filled().FileBytes();
  // Changing the version field to 4 makes the loader stop before the kept text, so only handles
  // are left to resolve.
  qToLittleEndian<std::int32_t>(4, v4.data() + 116);
  writeFile(path("v4.rep"), v4);
  TTavroReport old;
  old.LoadFromFile(path("v4.rep"), later);
  EXPECT_EQ(old.tsaStation, nullptr);
  // Version 4 stores the older measure flags but not the kept text, so allMeasuresStored stays
  // false.
  EXPECT_FALSE(old.allMeasuresStored);
  EXPECT_TRUE(old.unresolved.contains(QStringLiteral("TSA Station")));
  EXPECT_TRUE(old.unresolved.contains(QStringLiteral("Audience")));
  // Aware Of is not listed because version 4 never stored that station, so there is nothing to
  // find.
  EXPECT_FALSE(old.unresolved.contains(QStringLiteral("Aware Of"))) << "not kept by version 4";
}

TEST_F(ReportFileTest, SavingReplacesTheWholeFileAndFailuresNameIt) {
  TTavroReport big = filled();
  // A 500-character entry makes the first file much longer, so a second save that only overwrote
  // the start would leave old bytes behind.
  big.preferredOrder << QString(500, QLatin1Char('x'));
  big.SaveToFile(path("r.rep"));
  const TTavroReport fresh;
  fresh.SaveToFile(path("r.rep"));
  EXPECT_EQ(readFile(path("r.rep")), fresh.FileBytes());
  EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files), QStringList{QStringLiteral("r.rep")})
      << "no temporary file left behind";

  // Saving into a folder that does not exist must fail, and the error must name the file in native
  // separators.
  const QString nowhere = path(QStringLiteral("missing/dir/r.rep"));
  try {
    fresh.SaveToFile(nowhere);
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const EReportFileError &e) {
    EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(nowhere)));
  }
}

TEST_F(ReportFileTest, CommandsAskForTheFileAndReportRefusals) {
  const TTavroReport saved = filled();
  // An empty name is taken as the user cancelling the file dialog, so the first save returns false
  // and writes nothing.
  dialogs.AnswerFileNames({QString(), path("cmd.rep")});
  EXPECT_FALSE(SaveReportCommand(dialogs, saved));
  EXPECT_TRUE(SaveReportCommand(dialogs, saved));
  EXPECT_EQ(readFile(path("cmd.rep")), saved.FileBytes());

  writeFile(path("short.rep"), saved.FileBytes().left(50));
  // The answers are used in turn: cancel, a valid file, then the 50-byte file, which is too short
  // to load.
  dialogs.AnswerFileNames({QString(), path("cmd.rep"), path("short.rep")});
  EXPECT_EQ(LoadReportCommand(dialogs, *cube), nullptr);
  EXPECT_TRUE(dialogs.messages.empty()) << "cancelling says nothing";
  const auto loaded = LoadReportCommand(dialogs, *cube);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->reportingStation, stations[1]);
  // A refused file gives a null result and exactly one error message naming the file, unlike a
  // cancel, which shows nothing.
  EXPECT_EQ(LoadReportCommand(dialogs, *cube), nullptr);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].type, TMsgDlgType::Error);
  EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("short.rep")));
}

} // namespace
