/*
 * Implements the cube's entity lists: lookups by ID or GUID, XML fragments built by plain string
 * appends, and day-part time keys. The station list keeps a table from station number to position,
 * filled on Add and rebuilt whole on Remove, and shows only a few bad-ID messages one by one
 * before gathering the rest for a single report. Station categories go to a settings store when
 * set and again, for changed keys only, when the list is destroyed.
 */
#include "cube/local_cube_entities.h"

#include "cube/cube_support.h"
#include "cube/day_part_segments.h"
#include "cube/settings_snapshot.h"
#include "foundation/settings_store.h"

#include <algorithm>
#include <map>

namespace tavro {

namespace {

const QString kCategoriesStore = QStringLiteral("stationcategories.ini");
const QString kCategoriesSection = QStringLiteral("Categories");

// Appends ` NAME="value"` to an element being written.
void attribute(QString &out, const char *name, const QString &value) {
  out += QLatin1Char(' ');
  out += QLatin1String(name);
  out += QLatin1String("=\"");
  out += value;
  out += QLatin1Char('"');
}

void attribute(QString &out, const char *name, int value) {
  attribute(out, name, QString::number(value));
}

// Attribute names in the order of TLocalDayPart::segments: an even index is a day's start, the odd
// one after it that day's end, Monday first.
const char *const kSegmentNames[14] = {
    "MONDAYSTART",   "MONDAYEND",     "TUESDAYSTART", "TUESDAYEND",  "WEDNESDAYSTART",
    "WEDNESDAYEND",  "THURSDAYSTART", "THURSDAYEND",  "FRIDAYSTART", "FRIDAYEND",
    "SATURDAYSTART", "SATURDAYEND",   "SUNDAYSTART",  "SUNDAYEND"};

} // namespace

// No bounds check here: the index must be 0 to 13.
const char *DayPartSegmentAttribute(int index) { return kSegmentNames[index]; }

void RaiseListIndexError(int index, int count) {
  throw ECubeError(QStringLiteral("List index out of bounds (%1), the list holds %2 items")
                       .arg(index)
                       .arg(count));
}

// ---------------------------------------------------------------- questions

void TLocalQuestionAnswerList::SortByCode() {
  // Only the owning pointers move, so pointers to answers handed out earlier still point at the
  // same answers.
  std::stable_sort(m_items.begin(), m_items.end(),
                   [](const auto &a, const auto &b) { return a->code < b->code; });
}

bool TLocalTAVROQuestion::TotalsEnabled() const {
  // The key is the question's name, so questions sharing a name share one setting.
  return TMyIniFile(QStringLiteral("QELAnalyser.ini"))
      .ReadBool(QStringLiteral("TOTALS"), name, true);
}

void TLocalTAVROQuestion::SetTotalsEnabled(bool enabled) const {
  TMyIniFile(QStringLiteral("QELAnalyser.ini")).WriteBool(QStringLiteral("TOTALS"), name, enabled);
}

TLocalTAVROQuestion *TLocalTAVROQuestionList::LastWithID(int id) const {
  // Walks from the back, so with duplicate IDs the latest added wins, unlike FindByID.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
    if ((*it)->ID == id)
      return it->get();
  return nullptr;
}

TLocalTAVROQuestion *TLocalTAVROQuestionList::FindByID(int id) const {
  for (const auto &q : m_items)
    if (q->ID == id)
      return q.get();
  return nullptr;
}

// ----------------------------------------------------------------- stations

void TLocalStation::SetCategoryText(const QString &text) {
  m_categoryText = text;
  // A station without an industry code keeps the text in memory only, having no key to store it
  // under.
  if (!industryCode.isEmpty())
    TMyIniFile(kCategoriesStore).WriteString(kCategoriesSection, industryCode, text);
}

QString TLocalStation::DisplayName() const {
  // Any trading value other than 1, including 0, shows " (R)".
  return name + (trading == 1 ? QStringLiteral(" (T)") : QStringLiteral(" (R)"));
}

QString TLocalStation::XmlFragment() const {
  QString out = QStringLiteral("<STATION");
  attribute(out, "INDUSTRYCODE", industryCode);
  attribute(out, "GUID", GUID);
  attribute(out, "COMBIMAKEUPSTRING", makeUpString);
  attribute(out, "NAME", name);
  attribute(out, "PERIODICITY", periodicity);
  out += QLatin1String("/>");
  return out;
}

// One slot per possible number 0 to 9998, each -1 until a station with that number is added.
TLocalStationList::TLocalStationList() : m_idTable(MaxStationID + 1, -1) {}

TLocalStationList::~TLocalStationList() {
  try {
    WriteCategories();
  } catch (const std::exception &e) {
    // A destructor cannot hand the error on; the categories were
    // written when they were changed, so little is lost.
    qWarning("Station categories not saved: %s", e.what());
  }
}

TLocalStation *TLocalStationList::Add(std::unique_ptr<TLocalStation> station) {
  const int id = station->ID;
  // Out-of-range stations still join the list but get no table slot, so only iteration or IndexOf
  // reaches them.
  const bool inRange = id >= 0 && id <= MaxStationID;
  if (!inRange) {
    // The first three bad IDs each show a message at once; from the fourth on they are only
    // gathered for ReportBadIDs.
    if (m_badIDsShown < BadIDMessagesShown) {
      ++m_badIDsShown;
      CubeShowMessage(QStringLiteral("bad id"));
    } else {
      m_badIDsGathered.push_back(id);
    }
  }
  TLocalStation *added = TLocalOwningList<TLocalStation>::Add(std::move(station));
  if (inRange)
    m_idTable[size_t(id)] = Count() - 1;
  return added;
}

void TLocalStationList::ReportBadIDs() {
  if (m_badIDsGathered.empty())
    return;
  // At most 50 numbers are spelled out: with 70 gathered the message lists 50 and ends with " and
  // 20 more".
  constexpr size_t listed = 50;
  QStringList ids;
  for (size_t i = 0; i < m_badIDsGathered.size() && i < listed; ++i)
    ids << QString::number(m_badIDsGathered[i]);
  QString message = QStringLiteral("bad id: %1 more stations have numbers outside 0 to %2: %3")
                        .arg(m_badIDsGathered.size())
                        .arg(MaxStationID)
                        .arg(ids.join(QStringLiteral(", ")));
  if (m_badIDsGathered.size() > listed)
    message += QStringLiteral(" and %1 more").arg(m_badIDsGathered.size() - listed);
  // Cleared so that the next report lists only IDs gathered after this one.
  m_badIDsGathered.clear();
  CubeShowMessage(message);
}

TLocalStation *TLocalStationList::StationByID(int id) const {
  if (id < 0 || id > MaxStationID) {
    CubeShowMessage(QString::number(id) + QStringLiteral(" index out of range in station list"));
    return nullptr;
  }
  const int position = m_idTable[size_t(id)];
  // A slot still at -1 means the number was never added.
  if (position < 0 || position >= Count())
    return nullptr;
  return m_items[size_t(position)].get();
}

bool TLocalStationList::Remove(const TLocalStation *station) {
  const int at = IndexOf(station);
  if (at < 0)
    return false;
  deleteItem(at);
  // Erasing shifts every later position down by one, so the table is rebuilt from scratch; with
  // duplicate numbers the later station again takes the slot.
  std::fill(m_idTable.begin(), m_idTable.end(), -1);
  for (int i = 0; i < Count(); ++i) {
    const int id = m_items[size_t(i)]->ID;
    if (id >= 0 && id <= MaxStationID)
      m_idTable[size_t(id)] = i;
  }
  return true;
}

void TLocalStationList::WriteCategories() const {
  if (m_items.empty())
    return;
  // The last station of each industry code decides; only keys whose
  // stored text differs are written, so closing the program does not
  // rewrite the store once per station.
  std::map<QString, QString> wanted;
  // The map keeps one entry per code, a later station overwriting an earlier one's text.
  for (const auto &station : m_items)
    if (!station->industryCode.isEmpty())
      wanted[station->industryCode] = station->CategoryText();
  // The stored values are read once into a snapshot, so every comparison sees the store as it was
  // before this loop's writes.
  const TSettingsSnapshot stored(kCategoriesStore);
  TMyIniFile store(kCategoriesStore);
  for (const auto &[code, text] : wanted) {
    const std::optional<QString> old = stored.Value(kCategoriesSection, code);
    // A missing key compares as empty text, so an empty category is not written for a code the
    // store lacks.
    if (old.value_or(QString()) != text)
      store.WriteString(kCategoriesSection, code, text);
  }
}

QString TCombiStation::StationString() const {
  // Each included ID carries a trailing comma and each excluded one a leading minus, so a string
  // with no excluded stations ends in a comma: included 5 alone gives "5,".
  QString out;
  for (const TLocalStation *s : included) {
    out += QString::number(s->ID);
    out += QLatin1Char(',');
  }
  for (const TLocalStation *s : excluded) {
    out += QLatin1Char('-');
    out += QString::number(s->ID);
  }
  return out;
}

// ---------------------------------------------------------------- audiences

QString TLocalDemographic::XmlFragment() const {
  QString out = QStringLiteral("<DEMOGRAPHIC");
  attribute(out, "GUID", GUID);
  attribute(out, "NAME", name);
  attribute(out, "SELSTRING", selectionString);
  out += QLatin1String("/>");
  return out;
}

TLocalDemographic *TLocalDemographicList::FindByGUID(const QString &guid) const {
  for (const auto &a : m_items)
    if (a->GUID == guid)
      return a.get();
  return nullptr;
}

// ---------------------------------------------------------------- day parts

int TLocalDayPart::StartBand(int day) const {
  if (day < 0 || day > 6) {
    CubeShowMessage(QStringLiteral("day out of range in TLocalDayPart.startBand ulocalcube"));
    return -1;
  }
  // Day d's start sits at index 2d: Wednesday (2) reads segments[4], its end segments[5].
  return segments[2 * size_t(day)];
}

int TLocalDayPart::EndBand(int day) const {
  if (day < 0 || day > 6) {
    CubeShowMessage(QStringLiteral("day out of range in TLocalDayPart.endBand ulocalcube"));
    return -1;
  }
  return segments[2 * size_t(day) + 1];
}

double TLocalDayPart::StartTime(int day) const { return SegmentClockTime(StartBand(day)); }

double TLocalDayPart::EndTime(int day) const { return SegmentClockTime(EndBand(day)); }

double TLocalDayPart::EndBoundary(int day) const { return SegmentEndClockTime(EndBand(day)); }

QString TLocalDayPart::Key() const {
  QString key;
  // Compares clock times: a day whose start and end segments are equal, or a -1/-1 day, gives "0".
  for (int day = 0; day < 7; ++day)
    key += EndTime(day) != StartTime(day) ? QLatin1Char('1') : QLatin1Char('0');
  const auto times = [this](int day) {
    return ShortClockText(StartTime(day)) + QLatin1Char('-') + ShortClockText(EndTime(day));
  };
  // A day without time shows midnight here, since ShortClockText takes -1 as 00:00.
  key += QLatin1Char(',') + times(1) + QLatin1Char(',') + times(6) + QLatin1Char(',') + times(0);
  return key;
}

TDayPartSegments TLocalDayPart::Segments() const {
  TDayPartSegments s;
  for (size_t day = 0; day < 7; ++day) {
    s.start[day] = segments[2 * day];
    s.end[day] = segments[2 * day + 1];
  }
  return s;
}

void TLocalDayPart::SetSegments(const TDayPartSegments &s) {
  for (size_t day = 0; day < 7; ++day) {
    segments[2 * day] = s.start[day];
    segments[2 * day + 1] = s.end[day];
  }
}

QString TLocalDayPart::XmlFragment() const {
  QString out = QStringLiteral("<DAYPART");
  attribute(out, "ID", ID);
  attribute(out, "NAME", name);
  for (size_t i = 0; i < 14; ++i)
    attribute(out, kSegmentNames[i], segments[i]);
  attribute(out, "GUID", GUID);
  out += QLatin1String("/>");
  return out;
}

void TLocalDayPartList::Reorder(const std::vector<TLocalDayPart *> &order) {
  std::vector<std::unique_ptr<TLocalDayPart>> sorted;
  sorted.reserve(m_items.size());
  // Each named item is moved out of m_items as it is found, so naming an item twice, or one from
  // another list, raises ECubeError.
  for (TLocalDayPart *dp : order) {
    auto it =
        std::find_if(m_items.begin(), m_items.end(), [dp](const auto &p) { return p.get() == dp; });
    if (it == m_items.end())
      throw ECubeError(QStringLiteral("Day part not in the group's list"));
    sorted.push_back(std::move(*it));
    m_items.erase(it);
  }
  // Anything not named keeps its relative order at the end.
  for (auto &rest : m_items)
    sorted.push_back(std::move(rest));
  m_items = std::move(sorted);
}

int TLocalDayPartList::DeleteAllWithID(int id) {
  const auto before = m_items.size();
  // Every matching item is destroyed in one pass; the count is the drop in size.
  std::erase_if(m_items, [id](const auto &p) { return p->ID == id; });
  return int(before - m_items.size());
}

int TLocalDayPartGroup::PositionOf(TLocalDayPart *dayPart) const {
  // Once set, the cached value answers every later call without looking at the list again.
  if (dayPart->positionInGroup >= 0)
    return dayPart->positionInGroup;
  int position = dayParts.IndexOf(dayPart);
  if (position < 0) {
    const QString key = dayPart->Key();
    // Searching from the back makes the last of several day parts with equal Key decide the
    // position.
    for (int i = dayParts.Count() - 1; i >= 0; --i) {
      if (dayParts.Items(i)->Key() == key) {
        position = i;
        break;
      }
    }
  }
  dayPart->positionInGroup = position;
  return position;
}

QString TLocalDayPartGroup::XmlFragment(int selected) const {
  QString out = QStringLiteral("<DAYPARTGROUP>");
  for (int i = 0; i < dayParts.Count(); ++i) {
    QString part = dayParts.Items(i)->XmlFragment();
    if (i == selected)
      part.insert(part.size() - 2, QLatin1String(" SELECTED"));
    out += part;
  }
  out += QLatin1String("</DAYPARTGROUP>");
  return out;
}

TLocalDayPartGroup *TLocalDayPartGroupList::FindByGUID(const QString &guid) const {
  for (const auto &g : m_items)
    if (g->GUID == guid)
      return g.get();
  return nullptr;
}

TLocalDayPartGroup *TLocalDayPartGroupList::FindByID(int id) const {
  for (const auto &g : m_items)
    if (g->ID == id)
      return g.get();
  return nullptr;
}

// ------------------------------------------------------ time bands, surveys

TLocalSurvey *TLocalSurveyList::FindByID(int id) const {
  for (const auto &s : m_items)
    if (s->ID == id)
      return s.get();
  return nullptr;
}

} // namespace tavro
