/*
 * Writes a report definition to a little-endian binary file and reads it back, resolving its
 * references against the local radio cube. FileBytes lays out a fixed block of question ids, cube
 * handles, indices and measure flags, then a version word and later groups, ending with a UTF-8
 * "key=value" text. ReadBytes follows the same order, reading each group only when the stored
 * version reaches it, and fills a fresh definition that replaces this one only after the whole
 * file is read. References the handles cannot find are looked up by the GUID in the text, and
 * whatever stays unfound is listed in `unresolved`. The command functions at the end wrap saving
 * and loading in file dialogs and show load errors to the user.
 */
#include "report/tavro_report.h"

#include "foundation/cp1252.h"
#include "foundation/user_dialogs.h"
#include "report/measures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <array>

namespace tavro {

namespace {

using FlagMember = bool TTavroReport::*;

// The flags in measure order.
constexpr std::array<FlagMember, MeasureCount> FlagMembers = {
#define TAVRO_FLAG_MEMBER(flag, caption, key, decimals, code, unit) &TTavroReport::flag,
    TAVRO_MEASURES(TAVRO_FLAG_MEMBER)
#undef TAVRO_FLAG_MEMBER
};

// Maps a measure position to its flag member; any position outside 0 to MeasureCount-1 throws
// std::out_of_range, so MeasureFlag never indexes past the table.
FlagMember flagOfPosition(int position) {
  if (position < 0 || position >= MeasureCount)
    throw std::out_of_range("measure position " + std::to_string(position));
  return FlagMembers[size_t(position)];
}

// The 13 flags at offset 64 and the groups after the version word.
constexpr std::array<FlagMember, 13> FirstFlags = {
    &TTavroReport::bGetReach,           &TTavroReport::bGetHours,
    &TTavroReport::bGetTSAReach,        &TTavroReport::bGetTSAHours,
    &TTavroReport::bGetImpacts,         &TTavroReport::bGetTSAPopulation,
    &TTavroReport::bGetAverageHours,    &TTavroReport::bGetSampleSize,
    &TTavroReport::bGetTSAAverageHours, &TTavroReport::bGetReachPct,
    &TTavroReport::bGetMarketShare,     &TTavroReport::bGetCommercialShare,
    &TTavroReport::bGetCommercialHours};
// These three groups follow the version word in this order, and FileBytes and ReadBytes must walk
// them identically.
constexpr std::array<FlagMember, 2> UniqueFlags = {&TTavroReport::bGetUniqueReach,
                                                   &TTavroReport::bGetUniqueReachPct};
constexpr std::array<FlagMember, 4> IndexFlags = {
    &TTavroReport::bGetIndexPopulation, &TTavroReport::bGetIndexReach,
    &TTavroReport::bGetIndexHours, &TTavroReport::bGetIndexImpacts};
constexpr std::array<FlagMember, 2> ProfileFlags = {&TTavroReport::bGetPopulationProfile,
                                                    &TTavroReport::bGetReachProfile};

// Offsets of the layout.
constexpr qsizetype VersionOffset = 116;
// 116 plus the 4-byte version word, two unique flags (8), two handles (8), two sort bytes (2) and
// four index flags (16) gives 154.
constexpr qsizetype Version1End = 154;

// Collects the file bytes; every integer is four bytes, least significant first.
class Writer {
public:
  // The value goes through uint32 so that negative numbers keep their two's-complement bytes; for
  // example, 0x01020304 is appended as 04 03 02 01.
  void Int32(std::int32_t v) {
    const auto u = std::uint32_t(v);
    for (int i = 0; i < 4; ++i)
      bytes.append(char((u >> (8 * i)) & 0xFF));
  }
  // A missing object is written as handle 0, which byHandle reads back as no object.
  void Handle(const TLocalCubeObject *o) { Int32(std::int32_t(o ? o->Handle() : 0)); }
  void Flag(bool b) { Int32(b ? 1 : 0); }
  void Byte(std::uint8_t b) { bytes.append(char(b)); }
  // Text is stored as a 4-byte length followed by its CP1252 bytes; Utf8 uses the same framing
  // with UTF-8 bytes.
  void Text(const QString &t) { raw(ToCp1252(t)); }
  void Utf8(const QString &t) { raw(t.toUtf8()); }
  QByteArray bytes;

private:
  void raw(const QByteArray &b) {
    Int32(std::int32_t(b.size()));
    bytes.append(b);
  }
};

// Reads the layout Writer produces, moving m_pos forward, and turns any overrun into an
// EReportFileError naming the file and offset.
class Reader {
public:
  Reader(const QByteArray &bytes, const QString &fileName) : m_bytes(bytes), m_file(fileName) {}

  qsizetype Pos() const { return m_pos; }
  qsizetype Left() const { return m_bytes.size() - m_pos; }
  bool AtEnd() const { return m_pos >= m_bytes.size(); }

  std::int32_t Int32(const char *what) {
    need(4, what);
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
      u |= std::uint32_t(std::uint8_t(m_bytes[m_pos + i])) << (8 * i);
    m_pos += 4;
    return std::int32_t(u);
  }
  // Only the low byte counts, so a stored 0x100 reads as false.
  bool Flag(const char *what) { return (Int32(what) & 0xFF) != 0; }
  std::uint8_t Byte(const char *what) {
    need(1, what);
    return std::uint8_t(m_bytes[m_pos++]);
  }
  QString Text(const char *what) { return FromCp1252(raw(what)); }
  QString Utf8(const char *what) { return QString::fromUtf8(raw(what)); }

  // Throws, so callers never continue past a corrupt field.
  [[noreturn]] void Corrupt(const QString &why) const {
    throw EReportFileError(
        QStringLiteral("The report file \"%1\" cannot be loaded: %2.").arg(m_file, why));
  }

private:
  // `start` is kept so the message points at the length word itself and not at the bytes after it.
  QByteArray raw(const char *what) {
    const qsizetype start = m_pos;
    const std::int32_t length = Int32(what);
    if (length < 0)
      Corrupt(QStringLiteral("the length of the %1 at offset %2 is negative (%3)")
                  .arg(QLatin1String(what))
                  .arg(start)
                  .arg(length));
    // Checking the length against the bytes left keeps mid() from silently returning a shorter
    // string.
    need(length, what);
    QByteArray t = m_bytes.mid(m_pos, length);
    m_pos += length;
    return t;
  }

  // Throws when fewer than `n` bytes remain; for example, with 10 bytes and m_pos at 8, asking for
  // 4 fails.
  void need(qsizetype n, const char *what) const {
    if (n > Left())
      Corrupt(QStringLiteral("it ends at byte %1, inside the %2 at offset %3")
                  .arg(m_bytes.size())
                  .arg(QLatin1String(what))
                  .arg(m_pos));
  }

  const QByteArray &m_bytes;
  QString m_file;
  qsizetype m_pos = 0;
};

// Handle 0 means no object and skips the cube lookup; any other handle goes to the given cube
// finder.
template <class T>
T *byHandle(std::int32_t handle, T *(TLocalRadioCube::*find)(TCubeHandle) const,
            const TLocalRadioCube &cube) {
  return handle == 0 ? nullptr : (cube.*find)(TCubeHandle(std::uint32_t(handle)));
}

// The references of a definition, with the key under which version 5 keeps
// them and the caption of their control.
template <class T>
struct TRefField {
  const char *key;
  const char *caption;
  TCubeRef<T> TTavroReport::*member;
};

// These tables drive both the writing of the version 5 text and the resolving in ReadBytes, so a
// key must stay stable once files carry it.
constexpr TRefField<TLocalStation> StationRefs[] = {
    {"TSAStation", "TSA Station", &TTavroReport::tsaStation},
    {"ReportingStation", "Reporting Station", &TTavroReport::reportingStation},
    {"ListenersTo", "Listeners to", &TTavroReport::listenedStation},
    {"NotListenersTo", "Not listeners to", &TTavroReport::notListenedStation},
    {"IndexStation", "Index Station", &TTavroReport::indexStation},
    {"AwareOf", "Aware Of", &TTavroReport::awareStation},
    {"FirstPreference", "First Preference", &TTavroReport::firstPrefStation},
    {"SecondPreference", "Second Preference", &TTavroReport::secondPrefStation},
};
constexpr TRefField<TLocalDemographic> AudienceRefs[] = {
    {"Audience", "Audience", &TTavroReport::audience},
    {"IndexAudience", "Index Audience", &TTavroReport::indexAudience},
};
constexpr TRefField<TLocalDayPartGroup> GroupRefs[] = {
    {"DayPartGroup", "Day Part Group", &TTavroReport::dayPartGroup},
};

// The name follows the first tab; resolve takes everything after that tab, so a tab inside the
// name is kept.
QString guidAndName(const QString &guid, const QString &name) {
  return guid + QLatin1Char('\t') + name;
}

// The version 5 text: one "key=value" line per kept choice.
QString extensionText(const TTavroReport &r) {
  // Station, audience and group entries and "Survey" and "UseOwnPeriod" appear only when set,
  // while "Surveys", "Platform", "ExtendedReachWeeks" and "Measures" are always written, even when
  // empty or zero.
  QStringList lines;
  auto add = [&](const char *key, const QString &value) {
    lines << QLatin1String(key) + QLatin1Char('=') + value;
  };
  for (const auto &f : StationRefs)
    if (const TLocalStation *st = (r.*f.member).Get())
      add(f.key, guidAndName(st->GUID, st->name));
  for (const auto &f : AudienceRefs)
    if (const TLocalDemographic *a = (r.*f.member).Get())
      add(f.key, guidAndName(a->GUID, a->name));
  for (const auto &f : GroupRefs)
    if (const TLocalDayPartGroup *g = (r.*f.member).Get())
      add(f.key, guidAndName(g->GUID, g->name));
  if (r.surveyId != 0)
    add("Survey", QString::number(r.surveyId));
  QStringList surveys;
  for (int id : r.tickedSurveyIds)
    surveys << QString::number(id);
  add("Surveys", surveys.join(QLatin1Char(',')));
  add("Platform", QString::number(r.platformIndex));
  add("ExtendedReachWeeks", QString::number(r.extendedReachWeeks));
  if (r.useOwnPeriod)
    add("UseOwnPeriod", *r.useOwnPeriod ? QStringLiteral("1") : QStringLiteral("0"));
  QString measures;
  // One character per measure in measure order, for example "10" when only the first of two is
  // ticked.
  for (int i = 0; i < MeasureCount; ++i)
    measures += r.MeasureFlag(i) ? QLatin1Char('1') : QLatin1Char('0');
  add("Measures", measures);
  return lines.join(QLatin1Char('\n'));
}

// Resolves the references of a definition read from a file: a handle of
// this run first, then the GUID version 5 keeps; what neither finds is
// listed as unresolved. `handles` holds the handles the file stored.
template <class T, class FindByGuid>
void resolve(TTavroReport &r, const TRefField<T> &field, std::int32_t storedHandle,
             const QHash<QString, QString> &kept, FindByGuid findByGuid) {
  // A reference the stored handle already found is left as it is, so the GUID is only a fallback.
  if ((r.*field.member).Get())
    return;
  const QString value = kept.value(QLatin1String(field.key));
  const QString guid = value.section(QLatin1Char('\t'), 0, 0);
  const QString name = value.section(QLatin1Char('\t'), 1);
  if (!guid.isEmpty())
    if (T *found = findByGuid(guid)) {
      r.*field.member = found;
      return;
    }
  // Nothing is reported when the file held neither a handle nor a GUID, because the field was
  // simply empty; otherwise the caption, and the name when known, is listed.
  if (storedHandle != 0 || !guid.isEmpty())
    r.unresolved << (name.isEmpty()
                         ? QLatin1String(field.caption)
                         : QStringLiteral("%1 \"%2\"").arg(QLatin1String(field.caption), name));
}

// The plain values of the version 5 text; a value that is not a number
// leaves its field as in a new definition.
void readKept(TTavroReport &r, const QHash<QString, QString> &kept) {
  // A "Survey" value may carry a tab and a name; only the part before the first tab is parsed.
  bool ok = false;
  const int survey =
      kept.value(QStringLiteral("Survey")).section(QLatin1Char('\t'), 0, 0).toInt(&ok);
  if (ok)
    r.surveyId = survey;
  for (const QString &id :
       kept.value(QStringLiteral("Surveys")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const int n = id.toInt(&ok);
    if (ok)
      r.tickedSurveyIds.push_back(n);
  }
  const int platform = kept.value(QStringLiteral("Platform")).toInt(&ok);
  if (ok)
    r.platformIndex = platform;
  const int weeks = kept.value(QStringLiteral("ExtendedReachWeeks")).toInt(&ok);
  if (ok)
    r.extendedReachWeeks = weeks;
  const QString own = kept.value(QStringLiteral("UseOwnPeriod"));
  // Any value other than "1" or "0" leaves useOwnPeriod as in a new definition.
  if (own == QLatin1String("1") || own == QLatin1String("0"))
    r.useOwnPeriod = own == QLatin1String("1");
  // 25 flags from files written before the last three measures were
  // added; those keep their ticks.
  const QString measures = kept.value(QStringLiteral("Measures"));
  // A string that is too short or too long is ignored as a whole, so the measure ticks keep their
  // defaults rather than taking partial values.
  if (measures.size() >= FirstLaterMeasure && measures.size() <= MeasureCount) {
    for (int i = 0; i < measures.size(); ++i)
      r.MeasureFlag(i) = measures.at(i) == QLatin1Char('1');
    r.allMeasuresStored = true;
    r.storedMeasures = int(measures.size());
  }
}

} // namespace

// Both overloads reach the flag through the member-pointer table, so a position out of range
// throws.
bool &TTavroReport::MeasureFlag(int position) { return this->*flagOfPosition(position); }

bool TTavroReport::MeasureFlag(int position) const { return this->*flagOfPosition(position); }

QString TTavroReport::StationListText(const std::vector<TLocalStation *> &stations) {
  // An empty list gives an empty string, not an empty pair of tags.
  if (stations.empty())
    return {};
  QString t = QStringLiteral("<STATIONLIST>");
  for (const TLocalStation *s : stations)
    t += s->XmlFragment();
  return t + QStringLiteral("</STATIONLIST>");
}

QString TTavroReport::AudienceListText(const std::vector<TLocalDemographic *> &audiences) {
  if (audiences.empty())
    return {};
  QString t = QStringLiteral("<DEMOGRAPHICLIST>");
  for (const TLocalDemographic *a : audiences)
    t += a->XmlFragment();
  return t + QStringLiteral("</DEMOGRAPHICLIST>");
}

bool TTavroReport::ListsStation(const QString &guid) const {
  // Searches the stored list text for the attribute GUID=" followed by the GUID, without parsing
  // the XML.
  return stationList.contains(QStringLiteral("GUID=\"") + guid);
}

bool TTavroReport::ListsAudience(const QString &guid) const {
  return audienceList.contains(QStringLiteral("GUID=\"") + guid);
}

void TTavroReport::FindQuestions(const TLocalTAVROQuestionList &questions) {
  // Each id is matched across the whole list; a pointer whose id does not appear keeps its
  // previous value.
  for (TLocalTAVROQuestion *q : questions) {
    if (q->ID == downQuestionId)
      downQuestion = q;
    if (q->ID == down2QuestionId)
      down2Question = q;
    if (q->ID == acrossQuestionId)
      acrossQuestion = q;
  }
}

QByteArray TTavroReport::FileBytes() const {
  Writer w;
  w.Int32(downQuestionId);
  w.Int32(down2QuestionId);
  w.Int32(acrossQuestionId);
  w.Handle(tsaStation);
  w.Handle(reportingStation);
  w.Handle(reportingStation);
  w.Handle(notListenedStation);
  w.Handle(listenedStation);
  w.Handle(audience);
  w.Int32(dayOfWeek);
  w.Int32(timeBandIndex);
  w.Int32(periodicityIndex);
  w.Int32(outputTab);
  w.Int32(whereListenedIndex);
  w.Handle(dayPartGroup);
  w.Int32(dayPartId);
  for (FlagMember f : FirstFlags)
    w.Flag(this->*f);
  // The version word sits at offset 116 (16 ints plus 13 flags), which ReadBytes asserts before
  // reading it.
  w.Int32(FileVersion);
  for (FlagMember f : UniqueFlags)
    w.Flag(this->*f);
  w.Handle(indexStation);
  w.Handle(indexAudience);
  w.Byte(sortDirection);
  w.Byte(sortColumn);
  for (FlagMember f : IndexFlags)
    w.Flag(this->*f);
  for (FlagMember f : ProfileFlags)
    w.Flag(this->*f);
  w.Text(audienceList);
  w.Text(stationList);
  // The entry count comes first so the reader can check it against the bytes left.
  w.Int32(std::int32_t(preferredOrder.size()));
  for (const QString &entry : preferredOrder)
    w.Text(entry);
  w.Utf8(extensionText(*this));
  return w.bytes;
}

void TTavroReport::SaveToFile(const QString &path) const {
  const QByteArray bytes = FileBytes();
  QSaveFile file(path);
  // QSaveFile replaces the target only when commit succeeds, so a failed write leaves an existing
  // file untouched.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EReportFileError(QStringLiteral("The report file \"%1\" cannot be saved: %2.")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
}

void TTavroReport::ReadBytes(const QByteArray &bytes, const TLocalRadioCube &cube,
                             const QString &fileName) {
  // Read into a new definition (fields a file does not carry keep its
  // values), which replaces this one only when the whole file is read.
  TTavroReport r;

  // `in` keeps a reference to `bytes`, which stays alive for the whole read.
  Reader in(bytes, fileName);
  // The handles as stored, by the key of their reference.
  QHash<QString, std::int32_t> handles;
  auto handle = [&](const char *key, const char *what) {
    const std::int32_t h = in.Int32(what);
    handles[QLatin1String(key)] = h;
    return h;
  };

  r.downQuestionId = in.Int32("first Down question");
  r.down2QuestionId = in.Int32("second Down question");
  r.acrossQuestionId = in.Int32("Across question");
  r.tsaStation =
      byHandle(handle("TSAStation", "TSA station"), &TLocalRadioCube::StationByHandle, cube);
  r.reportingStation = byHandle(handle("ReportingStation", "reporting station"),
                                &TLocalRadioCube::StationByHandle, cube);
  r.reportingStation = byHandle(handle("ReportingStation", "reporting station"),
                                &TLocalRadioCube::StationByHandle, cube);
  r.notListenedStation = byHandle(handle("NotListenersTo", "not listened station"),
                                  &TLocalRadioCube::StationByHandle, cube);
  r.listenedStation =
      byHandle(handle("ListenersTo", "listened station"), &TLocalRadioCube::StationByHandle, cube);
  r.audience = byHandle(handle("Audience", "audience"), &TLocalRadioCube::AudienceByHandle, cube);
  r.dayOfWeek = in.Int32("day of week");
  r.timeBandIndex = in.Int32("time band");
  r.periodicityIndex = in.Int32("periodicity");
  r.outputTab = in.Int32("output tab");
  r.whereListenedIndex = in.Int32("listening place");
  r.dayPartGroup = byHandle(handle("DayPartGroup", "day part group"),
                            &TLocalRadioCube::DayPartGroupByHandle, cube);
  r.dayPartId = in.Int32("day part");
  for (FlagMember f : FirstFlags)
    r.*f = in.Flag("measure flags");

  // The fixed block always ends here; a file that ends exactly at this point reads as version 0.
  Q_ASSERT(in.Pos() == VersionOffset);
  int version = 0;
  if (!in.AtEnd()) {
    version = in.Int32("format version");
    if (version < 0)
      in.Corrupt(QStringLiteral("its format version %1 is not valid").arg(version));
  }
  // Version 2 adds nothing to read, so a version 2 file reads like version 1.
  if (version >= 1) {
    for (FlagMember f : UniqueFlags)
      r.*f = in.Flag("unique reach flags");
    r.indexStation =
        byHandle(handle("IndexStation", "index station"), &TLocalRadioCube::StationByHandle, cube);
    r.indexAudience = byHandle(handle("IndexAudience", "index audience"),
                               &TLocalRadioCube::AudienceByHandle, cube);
    r.sortDirection = in.Byte("sort direction");
    r.sortColumn = in.Byte("sort column");
    for (FlagMember f : IndexFlags)
      r.*f = in.Flag("index flags");
    Q_ASSERT(in.Pos() == Version1End);
  }
  if (version >= 3) {
    for (FlagMember f : ProfileFlags)
      r.*f = in.Flag("profile flags");
    r.audienceList = in.Text("audience list");
    r.stationList = in.Text("station list");
  }
  if (version >= 4) {
    // A count above the bytes left divided by 4 cannot be satisfied; with 40 bytes left, at most
    // 10 entries are allowed.
    const std::int32_t count = in.Int32("number of preferred order entries");
    // Every entry takes at least its 4-byte length.
    if (count < 0 || count > in.Left() / 4)
      in.Corrupt(QStringLiteral("it claims %1 preferred order entries").arg(count));
    for (std::int32_t i = 0; i < count; ++i)
      r.preferredOrder << in.Text("preferred order entry");
  }
  // `kept` stays empty before version 5, so resolve then falls back only on the handles.
  QHash<QString, QString> kept;
  // A version 5 file without the text (from a writer that knew the version
  // number but not the text) reads as version 4.
  if (version >= 5 && !in.AtEnd()) {
    const QStringList lines = in.Utf8("kept choices").split(QLatin1Char('\n'));
    for (const QString &line : lines) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      // Lines with no '=' or with an empty key are skipped, and the value keeps any further '='
      // signs.
      if (eq > 0)
        kept.insert(line.left(eq), line.mid(eq + 1));
    }
    readKept(r, kept);
  }
  // Resolving runs after the whole file is read, because the text that holds the GUIDs comes last.
  for (const auto &f : StationRefs)
    resolve(r, f, handles.value(QLatin1String(f.key)), kept, [&](const QString &guid) {
      for (TLocalStation *st : cube.stations)
        if (st->GUID == guid)
          return st;
      return static_cast<TLocalStation *>(nullptr);
    });
  for (const auto &f : AudienceRefs)
    resolve(r, f, handles.value(QLatin1String(f.key)), kept,
            [&](const QString &guid) { return cube.audiences.FindByGUID(guid); });
  for (const auto &f : GroupRefs)
    resolve(r, f, handles.value(QLatin1String(f.key)), kept,
            [&](const QString &guid) { return cube.dayPartGroups.FindByGUID(guid); });
  // A stored survey the cube lacks is listed as unresolved and cleared to 0.
  if (r.surveyId != 0 && !cube.surveys.FindByID(r.surveyId)) {
    r.unresolved << QStringLiteral("Survey");
    r.surveyId = 0;
  }
  r.FindQuestions(cube.questions);
  *this = std::move(r);
}

void TTavroReport::LoadFromFile(const QString &path, const TLocalRadioCube &cube) {
  // The native form of the path is used in every message, including those the Reader raises.
  const QString shown = QDir::toNativeSeparators(path);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw EReportFileError(QStringLiteral("The report file \"%1\" cannot be opened: %2.")
                               .arg(shown, file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EReportFileError(QStringLiteral("The report file \"%1\" cannot be read: %2.")
                               .arg(shown, file.errorString()));
  ReadBytes(bytes, cube, shown);
}

namespace {
const QString ReportFilter = QStringLiteral("TAVRO Reports (*.rep)");
}

// An empty path from the dialog means the user cancelled, so false is returned and nothing is
// written. A save failure throws EReportFileError to the caller.
bool SaveReportCommand(IUserDialogs &dialogs, const TTavroReport &report, QString *savedPath) {
  const QString path = dialogs.SaveFileName(QStringLiteral("Save Report"), QString(), ReportFilter,
                                            QStringLiteral("rep"));
  if (path.isEmpty())
    return false;
  report.SaveToFile(path);
  if (savedPath)
    *savedPath = path;
  return true;
}

std::unique_ptr<TTavroReport> LoadReportCommand(IUserDialogs &dialogs, const TLocalRadioCube &cube,
                                                QString *loadedPath) {
  const QString path = dialogs.OpenFileName(QStringLiteral("Load Report"), QString(), ReportFilter);
  if (path.isEmpty())
    return nullptr;
  std::unique_ptr<TTavroReport> report = LoadReportFileCommand(dialogs, cube, path);
  // The path is passed back only when the report actually loaded.
  if (report && loadedPath)
    *loadedPath = path;
  return report;
}

std::unique_ptr<TTavroReport>
LoadReportFileCommand(IUserDialogs &dialogs, const TLocalRadioCube &cube, const QString &path) {
  auto report = std::make_unique<TTavroReport>();
  // Only EReportFileError is caught and shown; the user sees the message and gets no report, while
  // any other exception reaches the caller.
  try {
    report->LoadFromFile(path, cube);
  } catch (const EReportFileError &e) {
    dialogs.MessageDlg(e.Message(), TMsgDlgType::Error, mbOK);
    return nullptr;
  }
  return report;
}

} // namespace tavro
