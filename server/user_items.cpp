/*
 * Checks and stores the items users create: audiences, combination stations, day-part groups with
 * their day parts, and saved sets. It also answers station queries and vets the item numbers in
 * analysis requests. Each change checks its text first, then opens a transaction and, inside it,
 * finds the item by GUID and checks ownership, or checks the user's room, before writing and
 * committing. Any refusal is thrown as EItemRefused before commit is reached. StationVisible and
 * Hidden share one visibility rule: standard, own, published within the caller's company, or any
 * for an administrator. A combination's coverage is the union of its included stations' postcodes
 * minus the excluded ones' postcodes, and it is written to station_postcodes.
 */
#include "server/user_items.h"

#include "server/engine/selection.h"
#include "server/list_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <vector>

namespace tavro::server {

namespace {

// Strips spaces, tabs, CR and LF from both ends; for example "  a b \n" becomes "a b". An
// all-blank string gives an empty result.
std::string Trim(const std::string &s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Names and selection strings of audiences and day parts travel as plain
// attribute values that the analyser cuts at the next double quote and
// splits at "/>"; such a value could never come back whole. Day-part names
// must not hold the tags the analyser searches for in the group text.
void CheckPlainValue(const std::string &what, const std::string &value, bool dayPart = false,
                     std::size_t maxLength = TItemLimits::kName) {
  // Emptiness is judged on the trimmed value, but the length and content checks run on the value
  // as stored, surrounding blanks included.
  if (Trim(value).empty())
    throw EItemRefused(what + " must not be empty");
  if (value.size() > maxLength)
    throw EItemRefused(what + " is too long (" + std::to_string(maxLength) +
                       " characters at most)");
  if (value.find('"') != std::string::npos)
    throw EItemRefused(what + " must not contain a double quote (\")");
  if (value.find("/>") != std::string::npos)
    throw EItemRefused(what + " must not contain \"/>\"");
  if (dayPart && (value.find("<DAYPART") != std::string::npos ||
                  value.find("</DAYPARTGROUP") != std::string::npos))
    throw EItemRefused(what + " must not contain a DAYPART tag");
  // Tab is the only byte below 0x20 that passes; bytes from 0x80 up pass because c is unsigned.
  for (unsigned char c : value)
    if (c < 0x20 && c != '\t')
      throw EItemRefused(what + " must not contain control characters");
}

// Used for station and set names. Unlike CheckPlainValue it allows quotes and "/>", but it refuses
// tabs and the word NOLONGERREPORTING.
void CheckName(const std::string &what, const std::string &value) {
  if (Trim(value).empty())
    throw EItemRefused(what + " must not be empty");
  // The analyser marks a station closed when its element holds this word
  // anywhere, its name included.
  std::string upper;
  // Matching on an upper-cased copy makes the word check ignore case, so "NoLongerReporting FM" is
  // refused while the stored name keeps its own case.
  for (char c : value)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("NOLONGERREPORTING") != std::string::npos)
    throw EItemRefused(what + " must not contain the word NOLONGERREPORTING");
  if (value.size() > TItemLimits::kName)
    throw EItemRefused(what + " is too long (" + std::to_string(TItemLimits::kName) +
                       " characters at most)");
  for (unsigned char c : value)
    if (c < 0x20)
      throw EItemRefused(what + " must not contain control characters");
}

// Whether the caller may change an item of this owner (0: a standard item).
void CheckOwner(const TUser &caller, std::int64_t owner, const std::string &what) {
  // Owner 0 is what callers get from COALESCE for a NULL owner_id, so standard items are refused
  // even to administrators.
  if (owner == 0)
    throw EItemRefused("the standard " + what + " cannot be changed or deleted");
  if (owner != caller.id && !caller.admin)
    throw EItemRefused("the " + what + " is another user's; you can change only your own");
}

// An item the caller may change, by its GUID: its row number.
std::int64_t UserItem(TDb &db, const char *table, const char *what, const std::string &guid,
                      const TUser &caller) {
  // Only the GUID is bound; the table name is joined into the SQL text, and every caller passes a
  // fixed literal.
  auto st =
      db.prepare(std::string("SELECT id, COALESCE(owner_id, 0) FROM ") + table + " WHERE guid = ?");
  st.bind(1, guid);
  if (!st.step())
    throw EItemRefused(std::string("there is no ") + what + " with GUID \"" + guid + "\"");
  // Ownership is checked before the row number is returned, so a caller only ever gets the id of
  // an item it may change.
  CheckOwner(caller, st.integer(1), what);
  return st.integer(0);
}

// A new item of the caller's would pass the number a user may hold.
void CheckRoom(TDb &db, const char *table, const TUser &caller, int most, const std::string &what) {
  // Only the caller's own rows are counted, so standard items never use up a user's room.
  auto st = db.prepare(std::string("SELECT count(*) FROM ") + table + " WHERE owner_id = ?");
  st.bind(1, caller.id);
  // With most at 3 and three rows already owned, the fourth add is refused. A count below the
  // limit lets the insert go ahead in the same transaction.
  if (st.step() && st.integer(0) >= most)
    throw EItemRefused("you already have " + std::to_string(most) + " " + what +
                       ", the most a user may keep; delete some first");
}

// Whether the caller can see a station: standard, their own, published in
// their company, or any for an administrator.
bool StationVisible(TDb &db, const TUser &caller, std::int64_t id) {
  // The LEFT JOIN keeps standard stations that have no owner; their owner and company both read as
  // 0.
  auto st = db.prepare("SELECT COALESCE(s.owner_id, 0), s.published, COALESCE(u.company_id, 0) "
                       "FROM stations s LEFT JOIN users u ON u.id = s.owner_id WHERE s.id = ?");
  st.bind(1, id);
  // A missing station gives false, so RequireStation words absent and hidden stations the same
  // way.
  if (!st.step())
    return false;
  const std::int64_t owner = st.integer(0), company = st.integer(2);
  // Published counts only when the owner has a non-zero company equal to the caller's. A published
  // station of an owner without a company is therefore seen only by its owner and by
  // administrators.
  return owner == 0 || owner == caller.id || caller.admin ||
         (st.integer(1) != 0 && company != 0 && company == caller.companyId);
}

void RequireStation(TDb &db, const TUser &caller, std::int64_t id) {
  if (!StationVisible(db, caller, id))
    throw EItemRefused("there is no station " + std::to_string(id));
}

// ---------------------------------------------------------------------------
// Station strings: included numbers each followed by ",", then excluded
// numbers each preceded by "-".

struct TMakeUp {
  // Station numbers in the order the string gives them.
  std::vector<int> included, excluded;
};

// For example "12,15,-20-31" gives included {12, 15} and excluded {20, 31}. The included part is
// "12,15," and the excluded part is "-20-31", which is cut at each dash.
TMakeUp ParseStationString(const std::string &text) {
  if (text.size() > TItemLimits::kStationString)
    throw EItemRefused("the station string is too long (" +
                       std::to_string(TItemLimits::kStationString) + " characters at most)");
  TMakeUp m;
  // Everything from the first dash on is the excluded part, so a dash also ends the included list.
  std::size_t dash = text.find('-');
  std::string inc = text.substr(0, dash), exc = dash == std::string::npos ? "" : text.substr(dash);
  auto number = [&](const std::string &item) {
    std::string t = Trim(item);
    // At most four digits, so stoi cannot overflow and numbers stay between 0 and 9999.
    if (t.empty() || t.size() > 4 || !std::all_of(t.begin(), t.end(), ::isdigit))
      throw EItemRefused("the station string \"" + text + "\" is not a list of station numbers");
    return std::stoi(t);
  };
  std::size_t pos = 0;
  while (pos < inc.size()) {
    std::size_t comma = inc.find(',', pos);
    if (comma == std::string::npos)
      comma = inc.size();
    std::string item = inc.substr(pos, comma - pos);
    // Blank items are skipped, so a trailing comma or doubled commas are accepted.
    if (!Trim(item).empty())
      m.included.push_back(number(item));
    pos = comma + 1;
  }
  pos = 0;
  while (pos < exc.size()) {
    // The search starts one past pos to step over the dash that opens the current item.
    std::size_t next = exc.find('-', pos + 1);
    if (next == std::string::npos)
      next = exc.size();
    std::string item = exc.substr(pos + 1, next - pos - 1);
    if (!Trim(item).empty())
      m.excluded.push_back(number(item));
    pos = next;
  }
  if (m.included.empty())
    throw EItemRefused("a combination station needs at least one included station");
  std::set<int> seen;
  // One set covers both lists. A number repeated within one list, or named both included and
  // excluded, is refused.
  for (const auto *list : {&m.included, &m.excluded})
    for (int id : *list)
      if (!seen.insert(id).second)
        throw EItemRefused("the station string names station " + std::to_string(id) +
                           " more than once");
  return m;
}

// Gives the suffix added to a combination's name, and throws on any other periodicity, so it also
// checks the value. For example periodicity 4 turns "Mix" into "Mix (Y)".
const char *PeriodSuffix(int periodicity) {
  switch (periodicity) {
  case 1:
    return " (Q)";
  case 2:
    return " (H)";
  case 4:
    return " (Y)";
  }
  throw EItemRefused("periodicity must be 1 (quarterly), 2 (half-yearly) or 4 (yearly), not " +
                     std::to_string(periodicity));
}

struct TCombination {
  // Postcode ids covered by the combination.
  std::set<int> area;
  // True when any included station is commercial; excluded stations never set it.
  bool commercial = false;
};

// Included stations run before excluded ones, so exclusion removes postcodes from the complete
// union. If A covers {1,2}, B covers {2,3} and excluded C covers {2}, the area is {1,3}.
TCombination CombinationOf(TDb &db, const TUser &caller, const TMakeUp &m) {
  TCombination c;
  auto station = db.prepare("SELECT is_commercial FROM stations WHERE id = ?");
  auto area = db.prepare("SELECT postcode_id FROM station_postcodes WHERE station_id = ?");
  auto collect = [&](int id, bool add) {
    // Every station named, included or excluded, must be visible to the caller.
    RequireStation(db, caller, id);
    station.bind(1, id);
    if (!station.step())
      throw EItemRefused("there is no station " + std::to_string(id));
    if (add)
      c.commercial |= station.integer(0) != 0;
    // Both statements are reset after each station so they can be bound again for the next one.
    station.reset();
    area.bind(1, id);
    while (area.step()) {
      int pc = static_cast<int>(area.integer(0));
      if (add)
        c.area.insert(pc);
      else
        c.area.erase(pc);
    }
    area.reset();
  };
  for (int id : m.included)
    collect(id, true);
  for (int id : m.excluded)
    collect(id, false);
  return c;
}

// Replaces the station's coverage: its old rows are deleted, then one row is inserted per
// postcode. An empty area leaves the station with none.
void WriteArea(TDb &db, std::int64_t station, const std::set<int> &area) {
  db.prepare("DELETE FROM station_postcodes WHERE station_id = ?").bind(1, station).run();
  auto st = db.prepare("INSERT INTO station_postcodes(station_id, postcode_id) VALUES(?, ?)");
  for (int pc : area)
    st.bind(1, station).bind(2, pc).run();
}

// A 32-bit FNV-1a hash of the station string, printed as eight upper-case hex digits. Identical
// strings match, but any difference in spacing changes it.
std::string Fingerprint(const std::string &text) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text)
    h = (h ^ c) * 16777619u;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", h);
  return buf;
}

// Checks the pair at indexes 2d and 2d+1 for each of the seven days, then joins every value with
// commas. A pair must be both -1 or both 0..83, so {-1, 5} is refused.
std::string SegmentsText(const TSegments &s) {
  for (int d = 0; d < 7; ++d) {
    int a = s[static_cast<std::size_t>(2 * d)], b = s[static_cast<std::size_t>(2 * d + 1)];
    bool none = a == -1 && b == -1;
    bool valid = a >= 0 && a <= 83 && b >= 0 && b <= 83;
    if (!none && !valid)
      throw EItemRefused("day " + std::to_string(d + 1) + " of the day part has segments " +
                         std::to_string(a) + " to " + std::to_string(b) +
                         "; each must be 0 to 83, or both -1 for no time");
  }
  std::string out;
  for (int v : s)
    out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

void CheckGroupType(const std::string &type) {
  if (type != "STATIONSET" && type != "AUDIENCESET")
    throw EItemRefused("the set type must be STATIONSET or AUDIENCESET, not \"" + type + "\"");
}

// Changeable day-part groups: the user's own, never the standard or system
// ones.
std::int64_t UserGroupId(TDb &db, const TUser &caller, const std::string &guid) {
  return UserItem(db, "daypart_groups", "day-part group", guid, caller);
}

// Checks the selection as a plain value, then parses it with the engine. Engine request errors are
// rethrown as EItemRefused with the same text, so callers catch one type.
void CheckSelection(const std::string &selection) {
  CheckPlainValue("the audience's selection", selection, false, TItemLimits::kSelection);
  try {
    (void)tavro::engine::ParseSelection(selection, "the audience's selection");
  } catch (const tavro::engine::ERequestError &e) {
    throw EItemRefused(e.what());
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Audiences

void AddAudience(TDb &db, const TUser &user, const std::string &selection, const std::string &name,
                 bool published, bool permanent) {
  // Text checks run before the transaction. The room check and the insert share the transaction,
  // so the count and the new row go together.
  CheckPlainValue("the audience's name", name);
  CheckSelection(selection);
  TTransaction tx(db);
  CheckRoom(db, "audiences", user, TItemLimits::kAudiences, "audiences");
  db.prepare("INSERT INTO audiences(guid, owner_id, name, selstring, published, permanent) "
             "VALUES(?, ?, ?, ?, ?, ?)")
      .bind(1, NewGuid())
      .bind(2, user.id)
      .bind(3, name)
      .bind(4, selection)
      .bind(5, published ? 1 : 0)
      .bind(6, permanent ? 1 : 0)
      .run();
  tx.commit();
}

void UpdateAudience(TDb &db, const TUser &caller, const std::string &guid,
                    const std::string &selection, const std::string &name) {
  CheckPlainValue("the audience's name", name);
  CheckSelection(selection);
  TTransaction tx(db);
  // UserItem both finds and authorises the audience. An update never changes published or
  // permanent.
  const std::int64_t id = UserItem(db, "audiences", "audience", guid, caller);
  db.prepare("UPDATE audiences SET name = ?, selstring = ? WHERE id = ?")
      .bind(1, name)
      .bind(2, selection)
      .bind(3, id)
      .run();
  tx.commit();
}

void DeleteAudience(TDb &db, const TUser &caller, const std::string &guid) {
  TTransaction tx(db);
  const std::int64_t id = UserItem(db, "audiences", "audience", guid, caller);
  db.prepare("DELETE FROM audiences WHERE id = ?").bind(1, id).run();
  tx.commit();
}

// ---------------------------------------------------------------------------
// Combination stations

void AddCombination(TDb &db, const TUser &user, const std::string &stationString,
                    const std::string &name, bool published, bool permanent, int periodicity) {
  CheckName("the station's name", name);
  // The suffix follows the trimmed name, so "  Mix " with periodicity 2 is stored as "Mix (H)".
  std::string full = Trim(name) + PeriodSuffix(periodicity);
  TMakeUp m = ParseStationString(stationString);
  TTransaction tx(db);
  CheckRoom(db, "stations", user, TItemLimits::kCombinations, "combination stations");
  // Building the combination checks every named station's visibility before any row is written.
  TCombination c = CombinationOf(db, user, m);
  // The lowest free station number from 1000 on, else from 1.
  std::int64_t id = -1;
  // The first query's candidates are 1000 and one past each station at or above 999. With 1000 and
  // 1001 taken it yields 1002. MIN over no candidates is NULL, and then the search falls back to
  // starting at 1.
  for (const char *sql :
       {"SELECT MIN(n) FROM (SELECT 1000 AS n UNION SELECT id + 1 FROM stations WHERE id >= 999) "
        "WHERE n <= 9998 AND n NOT IN (SELECT id FROM stations)",
        "SELECT MIN(n) FROM (SELECT 1 AS n UNION SELECT id + 1 FROM stations) "
        "WHERE n <= 9998 AND n NOT IN (SELECT id FROM stations)"}) {
    auto st = db.prepare(sql);
    if (st.step() && !st.isNull(0)) {
      id = st.integer(0);
      break;
    }
  }
  if (id < 0)
    throw EItemRefused("every station number from 1 to 9998 is taken");
  // The raw station string is stored as makeup, which IndustryCodes parses again later. Industry
  // code '0' and zero national, trading, sponsorship and airtime flags mark the row as a
  // combination.
  db.prepare("INSERT INTO stations(id, guid, name, industry_code, fingerprint, is_commercial, "
             "is_national, trading, sponsorship, airtime, periodicity, makeup, owner_id, "
             "published, permanent) VALUES(?, ?, ?, '0', ?, ?, 0, 0, 0, 0, ?, ?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, NewGuid())
      .bind(3, full)
      .bind(4, Fingerprint(stationString))
      .bind(5, c.commercial ? 1 : 0)
      .bind(6, periodicity)
      .bind(7, stationString)
      .bind(8, user.id)
      .bind(9, published ? 1 : 0)
      .bind(10, permanent ? 1 : 0)
      .run();
  // The coverage rows are written after the station row exists, within the same transaction.
  WriteArea(db, id, c.area);
  tx.commit();
}

void UpdateCombination(TDb &db, const TUser &caller, const std::string &guid,
                       const std::string &stationString, const std::string &name, bool permanent,
                       int periodicity) {
  CheckName("the station's name", name);
  std::string full = Trim(name) + PeriodSuffix(periodicity);
  TMakeUp m = ParseStationString(stationString);
  TTransaction tx(db);
  const std::int64_t id = UserItem(db, "stations", "station", guid, caller);
  // Only the included list is compared with the combination's own row number.
  if (std::find(m.included.begin(), m.included.end(), id) != m.included.end())
    throw EItemRefused("a combination station cannot include itself");
  TCombination c = CombinationOf(db, caller, m);
  // Owner and published are left unchanged; the coverage is rebuilt from the new string.
  db.prepare("UPDATE stations SET name = ?, makeup = ?, fingerprint = ?, is_commercial = ?, "
             "periodicity = ?, permanent = ? WHERE id = ?")
      .bind(1, full)
      .bind(2, stationString)
      .bind(3, Fingerprint(stationString))
      .bind(4, c.commercial ? 1 : 0)
      .bind(5, periodicity)
      .bind(6, permanent ? 1 : 0)
      .bind(7, id)
      .run();
  WriteArea(db, id, c.area);
  tx.commit();
}

void DeleteCombination(TDb &db, const TUser &caller, const std::string &guid) {
  TTransaction tx(db);
  const std::int64_t id = UserItem(db, "stations", "station", guid, caller);
  db.prepare("DELETE FROM stations WHERE id = ?").bind(1, id).run();
  tx.commit();
}

// ---------------------------------------------------------------------------
// Day-part groups and day parts

std::string AddDayPartGroup(TDb &db, const TUser &user, const std::string &name, bool published,
                            bool permanent) {
  // Group names also get the DAYPART tag check, because they appear in the group text.
  CheckPlainValue("the day-part group's name", name, true);
  // The GUID is made up front and returned, so the caller can add day parts to the new group.
  std::string guid = NewGuid();
  TTransaction tx(db);
  CheckRoom(db, "daypart_groups", user, TItemLimits::kDayPartGroups, "day-part groups");
  db.prepare("INSERT INTO daypart_groups(guid, owner_id, name, published, permanent) "
             "VALUES(?, ?, ?, ?, ?)")
      .bind(1, guid)
      .bind(2, user.id)
      .bind(3, name)
      .bind(4, published ? 1 : 0)
      .bind(5, permanent ? 1 : 0)
      .run();
  tx.commit();
  return guid;
}

void UpdateDayPartGroup(TDb &db, const TUser &caller, const std::string &guid,
                        const std::string &name) {
  CheckPlainValue("the day-part group's name", name, true);
  TTransaction tx(db);
  std::int64_t id = UserGroupId(db, caller, guid);
  db.prepare("UPDATE daypart_groups SET name = ? WHERE id = ?").bind(1, name).bind(2, id).run();
  tx.commit();
}

void DeleteDayPartGroup(TDb &db, const TUser &caller, const std::string &guid) {
  TTransaction tx(db);
  std::int64_t id = UserGroupId(db, caller, guid);
  db.prepare("DELETE FROM daypart_groups WHERE id = ?").bind(1, id).run();
  tx.commit();
}

std::string AddDayPart(TDb &db, const TUser &caller, const std::string &groupGuid,
                       const std::string &name, const TSegments &segments) {
  CheckPlainValue("the day part's name", name, true);
  std::string segs = SegmentsText(segments);
  std::string guid = NewGuid();
  TTransaction tx(db);
  // The group must be changeable by the caller. The per-group count that follows runs in the same
  // transaction as the insert.
  std::int64_t group = UserGroupId(db, caller, groupGuid);
  {
    auto st = db.prepare("SELECT count(*) FROM dayparts WHERE group_id = ?");
    st.bind(1, group);
    if (st.step() && st.integer(0) >= TItemLimits::kDayPartsPerGroup)
      throw EItemRefused("the day-part group already has " +
                         std::to_string(TItemLimits::kDayPartsPerGroup) +
                         " day parts, the most a group may hold");
  }
  db.prepare("INSERT INTO dayparts(guid, group_id, name, segments) VALUES(?, ?, ?, ?)")
      .bind(1, guid)
      .bind(2, group)
      .bind(3, name)
      .bind(4, segs)
      .run();
  tx.commit();
  return guid;
}

namespace {

// The group of a day part, which must be one the caller may change.
std::int64_t DayPartGroupOf(TDb &db, const TUser &caller, int dayPartId) {
  auto st = db.prepare("SELECT g.id, COALESCE(g.owner_id, 0) FROM dayparts d JOIN "
                       "daypart_groups g ON g.id = d.group_id WHERE d.id = ?");
  st.bind(1, dayPartId);
  if (!st.step())
    throw EItemRefused("there is no day part " + std::to_string(dayPartId));
  if (st.integer(1) == 0)
    throw EItemRefused("the day parts of standard groups cannot be changed or deleted");
  CheckOwner(caller, st.integer(1), "day part");
  return st.integer(0);
}

} // namespace

void UpdateDayPart(TDb &db, const TUser &caller, int groupId, int dayPartId,
                   const std::string &name, const TSegments &segments) {
  CheckPlainValue("the day part's name", name, true);
  std::string segs = SegmentsText(segments);
  TTransaction tx(db);
  // The group named in the request must be the day part's actual group.
  if (DayPartGroupOf(db, caller, dayPartId) != groupId)
    throw EItemRefused("day part " + std::to_string(dayPartId) + " is not in group " +
                       std::to_string(groupId));
  db.prepare("UPDATE dayparts SET name = ?, segments = ? WHERE id = ?")
      .bind(1, name)
      .bind(2, segs)
      .bind(3, dayPartId)
      .run();
  tx.commit();
}

void DeleteDayPart(TDb &db, const TUser &caller, int dayPartId) {
  TTransaction tx(db);
  // Called only for its existence and ownership checks; the group id is not needed.
  DayPartGroupOf(db, caller, dayPartId);
  db.prepare("DELETE FROM dayparts WHERE id = ?").bind(1, dayPartId).run();
  tx.commit();
}

// ---------------------------------------------------------------------------
// Station queries. Only the survey's own stations are listed: every user's
// cube holds them, so the analyser can look up each number it gets.

std::string StationCompetitors(TDb &db, const TUser &caller, int stationId, bool includeNational,
                               bool includeCommercial) {
  // Lists the station and every standard station sharing at least one postcode with it, as "id,"
  // entries such as "12,15,". The filters never drop the station itself. A user's combination is
  // not listed itself, but its postcodes still pick its competitors.
  RequireStation(db, caller, stationId);
  auto st = db.prepare(
      "SELECT s.id, s.is_national, s.is_commercial FROM stations s WHERE s.owner_id IS NULL AND "
      "(s.id = ?1 OR EXISTS (SELECT 1 FROM station_postcodes a JOIN station_postcodes b ON "
      "a.postcode_id = b.postcode_id WHERE a.station_id = ?1 AND b.station_id = s.id)) "
      "ORDER BY s.id");
  st.bind(1, stationId);
  std::string out;
  while (st.step()) {
    bool self = st.integer(0) == stationId;
    if (!self && st.integer(1) && !includeNational)
      continue;
    if (!self && st.integer(2) && !includeCommercial)
      continue;
    out += std::to_string(st.integer(0)) + ",";
  }
  return out;
}

// Standard stations heard in the postcode, each followed by a comma; no match gives an empty
// string.
std::string PostcodeStations(TDb &db, int postcodeId) {
  auto st = db.prepare("SELECT s.id FROM station_postcodes p JOIN stations s ON s.id = "
                       "p.station_id WHERE p.postcode_id = ? AND s.owner_id IS NULL ORDER BY s.id");
  st.bind(1, postcodeId);
  std::string out;
  while (st.step())
    out += std::to_string(st.integer(0)) + ",";
  return out;
}

// Distinct postcode codes covered by standard stations with this industry code, ordered by
// postcode id.
std::string StationPostcodes(TDb &db, const std::string &industryCode) {
  auto st = db.prepare(
      "SELECT DISTINCT c.code FROM stations s JOIN station_postcodes p ON p.station_id = s.id "
      "JOIN postcodes c ON c.id = p.postcode_id WHERE s.industry_code = ? AND s.owner_id IS NULL "
      "ORDER BY c.id");
  st.bind(1, industryCode);
  std::string out;
  while (st.step())
    out += st.text(0) + ",";
  return out;
}

std::string MajorPostcodeStations(TDb &db, const std::string &majorCode) {
  // The major code names a postcode area by its letters ("EL" of "EL12"):
  // the stations heard anywhere in that area.
  std::string letters;
  // Letters are taken up to the first non-letter and upper-cased, so " el12" looks up area "EL".
  for (char c : Trim(majorCode)) {
    if (!std::isalpha(static_cast<unsigned char>(c)))
      break;
    letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  auto st = db.prepare(
      "SELECT DISTINCT s.id FROM stations s JOIN station_postcodes p ON p.station_id = s.id "
      "JOIN postcodes c ON c.id = p.postcode_id JOIN areas a ON a.id = c.area_id "
      "WHERE a.code = ? AND s.owner_id IS NULL ORDER BY s.id");
  st.bind(1, letters);
  std::string out;
  while (st.step())
    out += std::to_string(st.integer(0)) + ",";
  return out;
}

std::string StationNotes(TDb &db, const TUser &caller, int stationId) {
  // Visibility is checked first, so a hidden station reads as missing.
  RequireStation(db, caller, stationId);
  auto st = db.prepare("SELECT notes FROM stations WHERE id = ?");
  st.bind(1, stationId);
  if (!st.step())
    throw EItemRefused("there is no station " + std::to_string(stationId));
  return st.text(0);
}

void SetStationNotes(TDb &db, const TUser &caller, int stationId, const std::string &notes) {
  // The limit counts bytes and is checked before any database work.
  if (notes.size() > TItemLimits::kNotes)
    throw EItemRefused("station notes are limited to " + std::to_string(TItemLimits::kNotes) +
                       " characters");
  TTransaction tx(db);
  RequireStation(db, caller, stationId);
  db.prepare("UPDATE stations SET notes = ? WHERE id = ?").bind(1, notes).bind(2, stationId).run();
  if (db.changes() == 0)
    throw EItemRefused("there is no station " + std::to_string(stationId));
  tx.commit();
}

// For survey 6, parts with periodicity 1 and 2 report, since 6 % 2 == 0, while one with
// periodicity 4 is silent. A closed part is silent in every survey after 4. The result looks like
// "Survey: A 101; B 102 (not reporting: C 103)".
std::string IndustryCodes(TDb &db, const TUser &caller, int stationId, int surveyId) {
  RequireStation(db, caller, stationId);
  auto survey = db.prepare("SELECT name FROM surveys WHERE id = ?");
  survey.bind(1, surveyId);
  if (!survey.step())
    throw EItemRefused("there is no survey " + std::to_string(surveyId));
  std::string surveyName = survey.text(0);
  auto station = db.prepare("SELECT name, industry_code, makeup FROM stations WHERE id = ?");
  station.bind(1, stationId);
  if (!station.step())
    throw EItemRefused("there is no station " + std::to_string(stationId));
  std::string makeup = station.text(2);
  std::vector<int> parts;
  // An empty makeup marks a plain station, which stands for itself. A combination is expanded to
  // its included stations, and its excluded ones are ignored.
  if (makeup.empty())
    parts.push_back(stationId);
  else
    parts = ParseStationString(makeup).included;
  station.reset();
  // A station reports in a survey when its period ends with it: every
  // quarter, every second quarter (Q2, Q4) or once a year (Q4); a closed
  // station stopped after the first year.
  auto part = db.prepare(
      "SELECT name, industry_code, periodicity, no_longer_reporting FROM stations WHERE id = ?");
  std::vector<std::string> reporting, silent;
  for (int id : parts) {
    part.bind(1, id);
    // Parts that no longer exist are skipped and appear in neither list.
    if (part.step()) {
      int p = static_cast<int>(part.integer(2));
      bool closed = part.integer(3) != 0 && surveyId > 4;
      bool reports = !closed && (p <= 1 || surveyId % p == 0);
      (reports ? reporting : silent).push_back(part.text(0) + " " + part.text(1));
    }
    part.reset();
  }
  auto join = [](const std::vector<std::string> &v) {
    std::string out;
    for (const auto &s : v)
      out += (out.empty() ? "" : "; ") + s;
    return out;
  };
  std::string out =
      surveyName + ": " + (reporting.empty() ? "no reporting station" : join(reporting));
  if (!silent.empty())
    out += " (not reporting: " + join(silent) + ")";
  return out;
}

// ---------------------------------------------------------------------------
// Numbers in analysis requests

namespace {

// Whether a row of a table of user items with this number exists and the
// caller cannot see it.
bool Hidden(TDb &db, const TUser &caller, const char *table, int id) {
  // Applies the same visibility rule as StationVisible to any table with owner_id and published. A
  // missing row gives false, so only existing rows the caller may not see are refused.
  auto st = db.prepare(std::string("SELECT COALESCE(x.owner_id, 0), x.published, "
                                   "COALESCE(u.company_id, 0) FROM ") +
                       table + " x LEFT JOIN users u ON u.id = x.owner_id WHERE x.id = ?");
  st.bind(1, id);
  if (!st.step())
    return false;
  const std::int64_t owner = st.integer(0), company = st.integer(2);
  return !(owner == 0 || owner == caller.id || caller.admin ||
           (st.integer(1) != 0 && company != 0 && company == caller.companyId));
}

// Items that are not one to nine digits are skipped rather than refused; nine digits keeps stoi
// within int. For example "3, x,12" calls f(3) and f(12).
template <class F>
void EachNumber(const std::string &list, F &&f) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string::npos)
      comma = list.size();
    const std::string item = Trim(list.substr(pos, comma - pos));
    if (!item.empty() && item.size() <= 9 &&
        std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }))
      f(std::stoi(item));
    pos = comma + 1;
  }
}

} // namespace

void CheckStationNumber(TDb &db, const TUser &caller, int id) {
  if (Hidden(db, caller, "stations", id))
    throw EItemRefused("there is no station " + std::to_string(id));
}

void CheckAudienceNumber(TDb &db, const TUser &caller, int id) {
  if (Hidden(db, caller, "audiences", id))
    throw EItemRefused("the audience " + std::to_string(id) + " does not exist");
}

void CheckDayPartGroupNumber(TDb &db, const TUser &caller, int id) {
  if (Hidden(db, caller, "daypart_groups", id))
    throw EItemRefused("there is no day-part group " + std::to_string(id));
}

void CheckStationNumbers(TDb &db, const TUser &caller, const std::string &list) {
  EachNumber(list, [&](int id) { CheckStationNumber(db, caller, id); });
}

void CheckAudienceNumbers(TDb &db, const TUser &caller, const std::string &list) {
  EachNumber(list, [&](int id) { CheckAudienceNumber(db, caller, id); });
}

// ---------------------------------------------------------------------------
// Saved sets

std::string EncodeSetName(const std::string &name) {
  std::string out;
  for (char c : name) {
    switch (c) {
    case '%':
      out += "%25";
      break;
    case '&':
      out += "%26";
      break;
    case '<':
      out += "%3C";
      break;
    case '>':
      out += "%3E";
      break;
    case '"':
      out += "%22";
      break;
    case '\'':
      out += "%27";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// With company set, sets of users in the caller's company are listed too, but only when the caller
// has a non-zero company. The inner join drops sets whose owner has no users row.
std::string UserGroups(TDb &db, const TUser &user, const std::string &type, bool company) {
  CheckGroupType(type);
  std::string sql = "SELECT g.name, g.guid FROM user_groups g JOIN users u ON u.id = g.owner_id "
                    "WHERE g.group_type = ?1 AND ";
  sql += company ? "(g.owner_id = ?2 OR (?3 != 0 AND u.company_id = ?3))" : "g.owner_id = ?2";
  sql += " ORDER BY g.name, g.id";
  auto st = db.prepare(sql);
  st.bind(1, type).bind(2, user.id);
  if (company)
    st.bind(3, user.companyId);
  std::string out = "<GROUPS>";
  while (st.step())
    out += "<GROUP description=\"" + EncodeSetName(st.text(0)) + "\" guid=\"" + st.text(1) + "\"/>";
  return out + "</GROUPS>";
}

// Unlike stations, sets need no published flag: every set of a user in the caller's company is
// readable.
std::string GroupMembers(TDb &db, const TUser &caller, const std::string &groupGuid) {
  auto st = db.prepare("SELECT g.members, g.owner_id, COALESCE(u.company_id, 0) FROM user_groups g "
                       "JOIN users u ON u.id = g.owner_id WHERE g.guid = ?");
  st.bind(1, groupGuid);
  // A set of another company reads as no set at all.
  if (!st.step() || !(st.integer(1) == caller.id || caller.admin ||
                      (st.integer(2) != 0 && st.integer(2) == caller.companyId)))
    throw EItemRefused("there is no set with GUID \"" + groupGuid + "\"");
  // Members are split at commas, blanks are dropped, and each one is entity-encoded into a MEMBER
  // element.
  std::string members = st.text(0), out = "<MEMBERS>";
  std::size_t pos = 0;
  while (pos < members.size()) {
    std::size_t comma = members.find(',', pos);
    if (comma == std::string::npos)
      comma = members.size();
    std::string m = Trim(members.substr(pos, comma - pos));
    if (!m.empty())
      out += "<MEMBER guid=\"" + EncodeEntities(m) + "\"/>";
    pos = comma + 1;
  }
  return out + "</MEMBERS>";
}

void SaveGroup(TDb &db, const TUser &user, const std::string &type, const std::string &name,
               const std::string &members) {
  CheckGroupType(type);
  CheckName("the set's name", name);
  // The limit counts bytes; the message gives it in whole KiB.
  if (members.size() > TItemLimits::kSetMembers)
    throw EItemRefused("a set may list at most " + std::to_string(TItemLimits::kSetMembers / 1024) +
                       " KiB of members");
  TTransaction tx(db);
  {
    // A new name needs room; saving under an existing one replaces it.
    auto st = db.prepare("SELECT count(*), sum(name = ?3) FROM user_groups WHERE owner_id = ?1 "
                         "AND group_type = ?2");
    st.bind(1, user.id).bind(2, type).bind(3, name);
    if (st.step() && st.integer(1) == 0 && st.integer(0) >= TItemLimits::kSets)
      throw EItemRefused("you already have " + std::to_string(TItemLimits::kSets) +
                         " sets of this kind, the most a user may keep; delete some first");
  }
  // Saving under an existing name replaces that set's members.
  db.prepare("INSERT INTO user_groups(guid, owner_id, group_type, name, members) "
             "VALUES(?, ?, ?, ?, ?) ON CONFLICT(owner_id, group_type, name) "
             "DO UPDATE SET members = excluded.members")
      .bind(1, NewGuid())
      .bind(2, user.id)
      .bind(3, type)
      .bind(4, name)
      .bind(5, members)
      .run();
  tx.commit();
}

void DeleteGroup(TDb &db, const TUser &user, const std::string &type, const std::string &name) {
  CheckGroupType(type);
  TTransaction tx(db);
  db.prepare("DELETE FROM user_groups WHERE owner_id = ? AND group_type = ? AND name = ?")
      .bind(1, user.id)
      .bind(2, type)
      .bind(3, name)
      .run();
  // Deleting a name the user does not have is refused instead of passing silently.
  if (db.changes() == 0)
    throw EItemRefused("you have no set named \"" + name + "\"");
  tx.commit();
}

} // namespace tavro::server
