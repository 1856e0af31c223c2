/*
 * Builds the survey catalog from the store, table by table, into one TCatalog whose stations are
 * indexed by ID and guid. A fingerprint of the fields that compiling reads is taken last. Current
 * keeps one catalog per connection with the change stamp it was read under, and returns it until
 * the stamp differs. The lookups scan or search what Load filled, and the two area queries read
 * station_postcodes directly.
 */
#include "server/engine/catalog.h"

#include "server/engine/store_read.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <sstream>

namespace tavro::engine {

// Any non-digits before a number are skipped, and a '-' among them marks only that number as
// excluded. For example, "3,5,-7" gives includes {3,5} and excludes {7}. Text with no digits adds
// nothing.
void ParseMakeup(const std::string &text, std::vector<int> &includes, std::vector<int> &excludes) {
  std::size_t i = 0;
  while (i < text.size()) {
    bool excluded = false;
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (text[i] == '-')
        excluded = true;
      ++i;
    }
    if (i >= text.size())
      break;
    int v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
      v = v * 10 + (text[i++] - '0');
    (excluded ? excludes : includes).push_back(v);
  }
}

namespace {

// FNV-1a over the fields a compile reads; a fingerprint, not a secret.
class TFingerprint {
public:
  // Feeds the eight bytes lowest first, so the fingerprint does not depend on the machine's byte
  // order.
  void Add(std::int64_t v) {
    for (int k = 0; k < 8; ++k)
      byte(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * k)));
  }
  // The length goes in first, so "ab" then "c" fingerprints differently from "a" then "bc".
  void Add(const std::string &s) {
    Add(static_cast<std::int64_t>(s.size()));
    for (char c : s)
      byte(static_cast<unsigned char>(c));
  }
  std::uint64_t Value() const { return m_h; }

private:
  void byte(unsigned char b) { m_h = (m_h ^ b) * 1099511628211ULL; }
  std::uint64_t m_h = 14695981039346656037ULL;
};

// The list sizes are hashed, so moving a number from includes to excludes changes the key. Names
// are left out, so renaming a station, day part or question keeps the key.
std::uint64_t CompileKeyOf(const TCatalog &c) {
  TFingerprint f;
  for (const TStation &s : c.stations) {
    f.Add(s.id);
    f.Add(s.guid);
    f.Add(static_cast<std::int64_t>(s.includes.size()));
    for (int id : s.includes)
      f.Add(id);
    f.Add(static_cast<std::int64_t>(s.excludes.size()));
    for (int id : s.excludes)
      f.Add(id);
  }
  for (const TDayPart &d : c.dayParts) {
    f.Add(d.guid);
    for (int v : d.segments)
      f.Add(v);
  }
  for (const TTimeBand &t : c.timeBands) {
    f.Add(t.id);
    f.Add(t.start);
    f.Add(t.duration);
  }
  for (const auto &q : c.questions)
    f.Add(q.first);
  return f.Value();
}

} // namespace

TCatalog TCatalog::Load(TDb *db) {
  TCatalog c;
  {
    TQuery q(db, "SELECT id, guid, name, industry_code, is_commercial, is_national, airtime, "
                 "periodicity, no_longer_reporting, makeup, owner_id IS NOT NULL FROM stations "
                 "ORDER BY id");
    while (q.Step()) {
      TStation s;
      s.id = static_cast<int>(q.Integer(0));
      s.guid = q.Text(1);
      s.name = q.Text(2);
      s.industryCode = q.Text(3);
      s.commercial = q.Integer(4) != 0;
      s.national = q.Integer(5) != 0;
      s.airtime = q.Integer(6) != 0;
      s.periodicity = static_cast<int>(q.Integer(7));
      s.noLongerReporting = q.Integer(8) != 0;
      s.owned = q.Integer(10) != 0;
      std::string makeup = q.Text(9);
      // A plain station counts only its own listening, so its includes list holds just its own ID.
      s.isCombination = !makeup.empty();
      if (s.isCombination)
        ParseMakeup(makeup, s.includes, s.excludes);
      else
        s.includes.push_back(s.id);
      // The index is the vector's size before push_back, which is where the new station lands.
      // When guids repeat, the later station wins.
      c.m_byId[s.id] = c.stations.size();
      c.m_byGuid[s.guid] = c.stations.size();
      c.stations.push_back(std::move(s));
    }
  }
  {
    // Spot rates come with the demo's rate card when it has one.
    if (Reading([&] { return db->HasTable("rate_card"); })) {
      TQuery q(db, "SELECT station_id, spot_rate FROM rate_card");
      while (q.Step())
        if (auto it = c.m_byId.find(static_cast<int>(q.Integer(0))); it != c.m_byId.end())
          c.stations[it->second].spotRate = q.Real(1);
    }
  }
  {
    TQuery q(db, "SELECT id, name FROM surveys ORDER BY id");
    while (q.Step())
      c.surveys.emplace_back(static_cast<int>(q.Integer(0)), q.Text(1));
  }
  {
    TQuery q(db, "SELECT id, name, start, duration FROM timebands ORDER BY id");
    while (q.Step())
      c.timeBands.push_back({static_cast<int>(q.Integer(0)), q.Text(1),
                             static_cast<int>(q.Integer(2)), static_cast<int>(q.Integer(3))});
  }
  {
    TQuery q(db, "SELECT id, name FROM questions");
    while (q.Step()) {
      // operator[] creates the entry keyed by its ID, and the answers loop below fills it.
      TQuestion &t = c.questions[static_cast<int>(q.Integer(0))];
      t.id = static_cast<int>(q.Integer(0));
      t.name = q.Text(1);
    }
    TQuery a(db, "SELECT question_id, code, name FROM answers ORDER BY question_id, code");
    while (a.Step())
      if (auto it = c.questions.find(static_cast<int>(a.Integer(0))); it != c.questions.end())
        it->second.answers.emplace_back(static_cast<int>(a.Integer(1)), a.Text(2));
  }
  {
    TQuery q(db, "SELECT d.id, d.guid, d.name, d.group_id, d.segments, g.owner_id IS NOT NULL "
                 "FROM dayparts d JOIN daypart_groups g ON g.id = d.group_id "
                 "ORDER BY d.group_id, d.id");
    while (q.Step()) {
      TDayPart d;
      d.id = static_cast<int>(q.Integer(0));
      d.guid = q.Text(1);
      d.name = q.Text(2);
      d.groupId = static_cast<int>(q.Integer(3));
      d.owned = q.Integer(5) != 0;
      // Reads up to 14 comma fields. Fields that are missing stay -1, and atoi turns a non-numeric
      // field into 0. For example, "360,600" sets Monday's start to 360 and its end to 600,
      // leaving the rest at -1.
      d.segments.fill(-1);
      std::stringstream ss(q.Text(4));
      std::string f;
      for (int k = 0; k < 14 && std::getline(ss, f, ','); ++k)
        d.segments[static_cast<std::size_t>(k)] = std::atoi(f.c_str());
      c.dayParts.push_back(std::move(d));
    }
  }
  // Taken after every table is read, because the key covers stations, day parts, time bands and
  // questions.
  c.compileKey = CompileKeyOf(c);
  return c;
}

std::shared_ptr<const TCatalog> TCatalog::Current(TDb *db) {
  struct TKept {
    std::pair<std::int64_t, std::int64_t> version;
    std::shared_ptr<const TCatalog> catalog;
  };
  static std::mutex mutex;
  static std::map<std::int64_t, TKept> kept; // by connection number
  // The stamp is read before the catalog: a change committed between the
  // two is read now and read again on the next call.
  const std::int64_t connection = db->Serial();
  // No lock is held while loading, so two calls on one connection may both load. The later one to
  // store its result replaces the other's.
  const std::pair<std::int64_t, std::int64_t> version = Reading([&] { return db->ChangeStamp(); });
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = kept.find(connection);
    if (it != kept.end() && it->second.version == version)
      return it->second.catalog;
  }
  // Loading outside the lock keeps other connections from waiting on this read.
  auto fresh = std::make_shared<const TCatalog>(Load(db));
  std::lock_guard<std::mutex> lock(mutex);
  kept[connection] = {version, fresh};
  return fresh;
}

const TStation *TCatalog::StationById(int id) const {
  auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : &stations[it->second];
}

const TStation *TCatalog::StationByGuid(const std::string &guid) const {
  auto it = m_byGuid.find(guid);
  return it == m_byGuid.end() ? nullptr : &stations[it->second];
}

const TDayPart *TCatalog::DayPartByGuid(const std::string &guid) const {
  for (const auto &d : dayParts)
    if (d.guid == guid)
      return &d;
  return nullptr;
}

const TTimeBand *TCatalog::TimeBandById(int id) const {
  for (const auto &t : timeBands)
    if (t.id == id)
      return &t;
  return nullptr;
}

// The static empty string outlives the call, so an unknown ID can still be answered by reference.
const std::string &TCatalog::SurveyName(int id) const {
  static const std::string none;
  for (const auto &[sid, name] : surveys)
    if (sid == id)
      return name;
  return none;
}

std::vector<std::int32_t> TCatalog::StationArea(TDb *db, int stationId) const {
  std::vector<std::int32_t> area;
  TQuery q(db,
           "SELECT postcode_id FROM station_postcodes WHERE station_id = ? ORDER BY postcode_id");
  q.Bind(1, stationId);
  while (q.Step())
    area.push_back(static_cast<std::int32_t>(q.Integer(0)));
  return area;
}

// Rows come grouped by station. Once a station matches, last makes the rest of its rows skip the
// search. binary_search needs area sorted. For example, with area {10,20}, station 4's rows 5, 20
// and 30 add 4 at 20 and skip 30.
std::vector<int> TCatalog::StationsOverlapping(TDb *db,
                                               const std::vector<std::int32_t> &area) const {
  std::vector<int> out;
  TQuery q(db, "SELECT station_id, postcode_id FROM station_postcodes ORDER BY station_id");
  int last = -1;
  while (q.Step()) {
    int s = static_cast<int>(q.Integer(0));
    if (s == last)
      continue;
    if (std::binary_search(area.begin(), area.end(), static_cast<std::int32_t>(q.Integer(1)))) {
      const TStation *st = StationById(s);
      if (st && !st->isCombination)
        out.push_back(s);
      last = s;
    }
  }
  return out;
}

} // namespace tavro::engine
