/*
 * Checks and stores the items users make (audiences, combination stations, day-part groups and day
 * parts, saved sets, station notes), and answers the station queries and number checks of analysis
 * requests. A change first checks its text without touching the store. It then opens a
 * TTransaction in which it finds the item by GUID through UserItem (which applies the access rule
 * via CheckOwner), checks the caller's room and the name's freedom, writes and commits. An
 * EItemRefused thrown before Commit leaves the change uncommitted and carries the message for the
 * user. Visibility is decided through the access room's Scope, Sight, ItemVisible and MayChange,
 * so a hidden item is reported just like a missing one.
 */
#include "server/items/user_items.h"

#include "server/base/xml_text.h"
#include "server/engine/selection.h"
#include "server/items/list_texts.h"
#include "server/store/schema.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <vector>

namespace tavro::server {

namespace {

// Strips only space, tab, CR and LF from both ends. An all-blank string gives an empty one, so "
// \t" and "" are alike to the callers' empty checks.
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
  // The empty check uses the trimmed value, but every later check and the store see the value as
  // given, blanks included. Lengths are counted in bytes, so a name in multi-byte UTF-8 reaches
  // maxLength sooner than its character count suggests.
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
  // Tab is the only control character let through. Bytes from 0x80 up pass, so UTF-8 text is
  // allowed.
  for (unsigned char c : value)
    if (c < 0x20 && c != '\t')
      throw EItemRefused(what + " must not contain control characters");
}

void CheckName(const std::string &what, const std::string &value) {
  if (Trim(value).empty())
    throw EItemRefused(what + " must not be empty");
  // The analyser marks a station closed when its element holds this word
  // anywhere, its name included.
  std::string upper;
  // The search runs on an uppercased copy, so "NoLongerReporting" or "nolongerreporting" inside a
  // name is refused as well.
  for (char c : value)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("NOLONGERREPORTING") != std::string::npos)
    throw EItemRefused(what + " must not contain the word NOLONGERREPORTING");
  if (value.size() > TItemLimits::kName)
    throw EItemRefused(what + " is too long (" + std::to_string(TItemLimits::kName) +
                       " characters at most)");
  // Unlike CheckPlainValue, this refuses tab too: any byte below 0x20 is refused.
  for (unsigned char c : value)
    if (c < 0x20)
      throw EItemRefused(what + " must not contain control characters");
}

// Refuses a change the access rule does not allow, saying why.
void CheckOwner(const TUser &caller, std::int64_t owner, const std::string &what) {
  // Only Allowed returns; the other two cases throw with a message naming the kind of item.
  switch (MayChange(ViewerOf(caller), owner)) {
  case TChange::Standard:
    throw EItemRefused("the standard " + what + " cannot be changed or deleted");
  case TChange::OthersItem:
    throw EItemRefused("the " + what + " is another user's; you can change only your own");
  case TChange::Allowed:
    break;
  }
}

// An item the caller may change, by its GUID: its row number.
std::int64_t UserItem(TDb &db, const char *table, const char *what, const std::string &guid,
                      const TUser &caller) {
  // A missing owner reads as 0, which MayChange judges as a standard item. The table and kind
  // names come from the callers as literals.
  auto st =
      db.Prepare(std::string("SELECT id, COALESCE(owner_id, 0) FROM ") + table + " WHERE guid = ?");
  st.Bind(1, guid);
  if (!st.Step())
    throw EItemRefused(std::string("there is no ") + what + " with GUID \"" + guid + "\"");
  CheckOwner(caller, st.Integer(1), what);
  return st.Integer(0);
}

// Whether two names of users' items name the same item, as the analyser
// tells them apart: blanks around a name do not count, nor does the case
// of a letter (the analyser folds every letter; here the ASCII ones).
bool SameStoredName(const std::string &a, const std::string &b) {
  // Compares trimmed copies byte by byte with ASCII case folded. " Radio One" and "radio one "
  // name the same item, while names that differ only in the case of a non-ASCII letter do not.
  const std::string x = Trim(a), y = Trim(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) ==
                  std::tolower(static_cast<unsigned char>(q));
         });
}

// Refuses `name` for an item of `table` when an item the caller sees there
// (a standard one, one of the caller's own or a colleague's published one)
// already has it by SameStoredName. `renamedId` is the item being renamed
// (0 for a new one): keeping its own name, however it is spelt, is no
// clash, so items stored with twins before this rule stay editable.
void CheckNameFree(TDb &db, const char *table, const TUser &caller, const std::string &name,
                   std::int64_t renamedId, const std::string &what) {
  // The comparison is done here, not in SQL, because SameStoredName ignores case and surrounding
  // blanks, so every item the caller can see is read. Worked: with item 7 "News" and item 9
  // "news", renaming 7 to "NEWS" passes because row 7 sets keepsItsName. Renaming 7 to "Sport"
  // when item 9 is "sport" throws.
  auto st = db.Prepare(std::string("SELECT id, name FROM ") + table + " x WHERE " + Scope(&caller));
  BindViewer(st, &caller);
  std::string clash;
  bool keepsItsName = false;
  while (st.Step()) {
    if (!SameStoredName(st.Text(1), name))
      continue;
    if (st.Integer(0) == renamedId)
      keepsItsName = true;
    else if (clash.empty())
      clash = st.Text(1);
  }
  if (!clash.empty() && !keepsItsName)
    throw EItemRefused("there is " + what + " called \"" + Trim(clash) +
                       "\" already; choose another name");
}

// A new item of the caller's would pass the number a user may hold.
void CheckRoom(TDb &db, const char *table, const TUser &caller, int most, const std::string &what) {
  // Counts only the caller's own rows and refuses when the count is already at `most` or above, so
  // a user ends with at most `most` items. Because it runs inside the transaction, the count and
  // the insert that follows see the same store.
  auto st = db.Prepare(std::string("SELECT count(*) FROM ") + table + " WHERE owner_id = ?");
  st.Bind(1, caller.id);
  if (st.Step() && st.Integer(0) >= most)
    throw EItemRefused("you already have " + std::to_string(most) + " " + what +
                       ", the most a user may keep; delete some first");
}

// Whether the caller can see a station (server/access/visibility.h).
bool StationVisible(TDb &db, const TUser &caller, std::int64_t id) {
  return ItemVisible(&db, TItemKind::Station, id, ViewerOf(caller));
}

void RequireStation(TDb &db, const TUser &caller, std::int64_t id) {
  // A hidden station gets the same message as one that does not exist.
  if (!StationVisible(db, caller, id))
    throw EItemRefused("there is no station " + std::to_string(id));
}

// ---------------------------------------------------------------------------
// Station strings: included numbers each followed by ",", then excluded
// numbers each preceded by "-".

struct TMakeUp {
  std::vector<int> included, excluded;
};

// Worked: "12,15,-3-7" splits at the first dash into "12,15," and "-3-7", giving included {12, 15}
// and excluded {3, 7}. The trailing comma leaves an empty item, which is skipped.
TMakeUp ParseStationString(const std::string &text) {
  if (text.size() > TItemLimits::kStationString)
    throw EItemRefused("the station string is too long (" +
                       std::to_string(TItemLimits::kStationString) + " characters at most)");
  TMakeUp m;
  std::size_t dash = text.find('-');
  std::string inc = text.substr(0, dash), exc = dash == std::string::npos ? "" : text.substr(dash);
  auto number = [&](const std::string &item) {
    std::string t = Trim(item);
    // Each number has one to four digits, so std::stoi cannot overflow and station numbers stay at
    // 9999 or below. An empty item between commas or dashes is skipped; any other non-number
    // refuses the whole string.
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
    if (!Trim(item).empty())
      m.included.push_back(number(item));
    pos = comma + 1;
  }
  pos = 0;
  while (pos < exc.size()) {
    std::size_t next = exc.find('-', pos + 1);
    if (next == std::string::npos)
      next = exc.size();
    std::string item = exc.substr(pos + 1, next - pos - 1);
    if (!Trim(item).empty())
      m.excluded.push_back(number(item));
    pos = next;
  }
  // Excluded stations alone describe no area, so at least one included station is required.
  if (m.included.empty())
    throw EItemRefused("a combination station needs at least one included station");
  // One set covers both lists, so a number that is both included and excluded counts as named
  // twice.
  std::set<int> seen;
  for (const auto *list : {&m.included, &m.excluded})
    for (int id : *list)
      if (!seen.insert(id).second)
        throw EItemRefused("the station string names station " + std::to_string(id) +
                           " more than once");
  return m;
}

// Also serves as the check of periodicity: any value other than 1, 2 or 4 throws before the
// transaction opens.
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
  // A set, so a postcode reached through several included stations counts once.
  std::set<int> area;
  bool commercial = false;
};

// The area is the union of the included stations' postcodes minus those of the excluded ones, and
// the combination is commercial when any included station is. All inclusions run before any
// exclusion, so the order in the string does not matter. Worked: 12 with postcodes {1,2,3} and 15
// with {3,4}, excluding 7 with {2}, give {1,3,4}.
TCombination CombinationOf(TDb &db, const TUser &caller, const TMakeUp &m) {
  TCombination c;
  auto station = db.Prepare("SELECT is_commercial FROM stations WHERE id = ?");
  auto area = db.Prepare("SELECT postcode_id FROM station_postcodes WHERE station_id = ?");
  auto collect = [&](int id, bool add) {
    // Visibility is checked first, so a hidden station is refused with the same message as a
    // missing one.
    RequireStation(db, caller, id);
    station.Bind(1, id);
    if (!station.Step())
      throw EItemRefused("there is no station " + std::to_string(id));
    if (add)
      c.commercial |= station.Integer(0) != 0;
    // Both statements are Reset after each station so they can be bound again for the next one.
    station.Reset();
    area.Bind(1, id);
    while (area.Step()) {
      int pc = static_cast<int>(area.Integer(0));
      if (add)
        c.area.insert(pc);
      else
        c.area.erase(pc);
    }
    area.Reset();
  };
  for (int id : m.included)
    collect(id, true);
  for (int id : m.excluded)
    collect(id, false);
  return c;
}

void WriteArea(TDb &db, std::int64_t station, const std::set<int> &area) {
  // Replaces the whole stored area: the old rows are deleted first, then one row is inserted per
  // postcode, all within the caller's transaction.
  db.Prepare("DELETE FROM station_postcodes WHERE station_id = ?").Bind(1, station).Run();
  auto st = db.Prepare("INSERT INTO station_postcodes(station_id, postcode_id) VALUES(?, ?)");
  for (int pc : area)
    st.Bind(1, station).Bind(2, pc).Run();
}

std::string Fingerprint(const std::string &text) {
  // A 32-bit FNV-1a hash over the station string's bytes, written as eight uppercase hex digits.
  // The text as given is hashed, so even a change of spacing changes the input.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text)
    h = (h ^ c) * 16777619u;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", h);
  return buf;
}

std::string SegmentsText(const TSegments &s) {
  // Fourteen values, a start and an end for each of seven days. Each pair must be both -1 (no time
  // that day) or both within 0 to 83. A pair such as -1 and 5 is refused, naming the day counted
  // from 1.
  for (int d = 0; d < 7; ++d) {
    int a = s[2 * static_cast<std::size_t>(d)], b = s[2 * static_cast<std::size_t>(d) + 1];
    bool none = a == -1 && b == -1;
    bool valid = a >= 0 && a <= 83 && b >= 0 && b <= 83;
    if (!none && !valid)
      throw EItemRefused("day " + std::to_string(d + 1) + " of the day part has segments " +
                         std::to_string(a) + " to " + std::to_string(b) +
                         "; each must be 0 to 83, or both -1 for no time");
  }
  std::string out;
  // Joined with commas in the same order, for example "0,83,-1,-1,...". DayPartGroupListText
  // splits this text back into its fourteen attributes.
  for (int v : s)
    out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

void CheckGroupType(const std::string &type) {
  // Only these two exact strings pass, case included. CheckSetMembers reads anything other than
  // STATIONSET as audiences, so this check must run first.
  if (type != "STATIONSET" && type != "AUDIENCESET")
    throw EItemRefused("the set type must be STATIONSET or AUDIENCESET, not \"" + type + "\"");
}

// The number of a new combination station: above every number ever given
// to one (the highest is kept in meta) and every number in use, from 1000
// on, so that a deleted combination's number is never given again.
std::int64_t NextStationNumber(TDb &db) {
  constexpr std::int64_t kFirst = 1000, kLast = 9998;
  // Worked: meta holding "1004" and a highest station id of 1002 give 1005, which is stored back
  // in meta. A meta value that is not a number leaves last at 999 or the highest id. Standard
  // stations count as well, since MAX(id) reads the whole table.
  std::int64_t last = kFirst - 1;
  try {
    last = std::max<std::int64_t>(last, std::stoll(MetaValue(db, "last_station_number", "0")));
  } catch (const std::exception &) {
    // A value that is not a number: the stations in use still decide.
  }
  auto st = db.Prepare("SELECT MAX(id) FROM stations");
  if (st.Step() && !st.IsNull(0))
    last = std::max(last, st.Integer(0));
  // 9998 is the last number given, so every number stays within the four digits ParseStationString
  // accepts.
  if (last >= kLast)
    throw EItemRefused("every combination station number up to " + std::to_string(kLast) +
                       " has been given; no new combination station can be made");
  // The meta update is part of the caller's transaction, so it is committed only together with the
  // insert that uses the number.
  SetMetaValue(db, "last_station_number", std::to_string(last + 1));
  return last + 1;
}

// Changeable day-part groups: the user's own, never the standard or system
// ones.
std::int64_t UserGroupId(TDb &db, const TUser &caller, const std::string &guid) {
  return UserItem(db, "daypart_groups", "day-part group", guid, caller);
}

void CheckSelection(const std::string &selection) {
  CheckPlainValue("the audience's selection", selection, false, TItemLimits::kSelection);
  // The parse result is not kept; this only proves the text parses. The engine's ERequestError is
  // turned into EItemRefused so callers see one kind of refusal.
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
  // The text checks come before the transaction because they need no store. The room and name
  // checks run inside it, together with the insert.
  CheckPlainValue("the audience's name", name);
  CheckSelection(selection);
  TTransaction tx(db);
  CheckRoom(db, "audiences", user, TItemLimits::kAudiences, "audiences");
  CheckNameFree(db, "audiences", user, name, 0, "an audience");
  db.Prepare("INSERT INTO audiences(guid, owner_id, name, selstring, published, permanent) "
             "VALUES(?, ?, ?, ?, ?, ?)")
      .Bind(1, NewGuid())
      .Bind(2, user.id)
      .Bind(3, name)
      .Bind(4, selection)
      .Bind(5, published ? 1 : 0)
      .Bind(6, permanent ? 1 : 0)
      .Run();
  tx.Commit();
}

void UpdateAudience(TDb &db, const TUser &caller, const std::string &guid,
                    const std::string &selection, const std::string &name) {
  CheckPlainValue("the audience's name", name);
  CheckSelection(selection);
  TTransaction tx(db);
  // The audience's own id lets CheckNameFree accept its current name in another spelling.
  const std::int64_t id = UserItem(db, "audiences", "audience", guid, caller);
  CheckNameFree(db, "audiences", caller, name, id, "an audience");
  db.Prepare("UPDATE audiences SET name = ?, selstring = ? WHERE id = ?")
      .Bind(1, name)
      .Bind(2, selection)
      .Bind(3, id)
      .Run();
  tx.Commit();
}

void DeleteAudience(TDb &db, const TUser &caller, const std::string &guid) {
  TTransaction tx(db);
  // Ownership is checked before the delete. A standard audience or another user's audience throws,
  // and nothing is deleted.
  const std::int64_t id = UserItem(db, "audiences", "audience", guid, caller);
  db.Prepare("DELETE FROM audiences WHERE id = ?").Bind(1, id).Run();
  tx.Commit();
}

// ---------------------------------------------------------------------------
// Combination stations

void AddCombination(TDb &db, const TUser &user, const std::string &stationString,
                    const std::string &name, bool published, bool permanent, int periodicity) {
  // The name is checked as typed, then trimmed and given its period suffix. Uniqueness is checked
  // on the full name, so "Mix" can exist as both "Mix (Q)" and "Mix (H)".
  CheckName("the station's name", name);
  std::string full = Trim(name) + PeriodSuffix(periodicity);
  // Parsing happens before the transaction, so a malformed string is refused without touching the
  // store.
  TMakeUp m = ParseStationString(stationString);
  TTransaction tx(db);
  CheckRoom(db, "stations", user, TItemLimits::kCombinations, "combination stations");
  CheckNameFree(db, "stations", user, full, 0, "a station");
  TCombination c = CombinationOf(db, user, m);
  // The number is taken only after every check has passed.
  const std::int64_t id = NextStationNumber(db);
  // An industry_code of '0' marks the station as a combination, and StationListText's
  // administrator filter relies on it. The fingerprint hashes the station string as given, not the
  // parsed numbers.
  db.Prepare("INSERT INTO stations(id, guid, name, industry_code, fingerprint, is_commercial, "
             "is_national, trading, sponsorship, airtime, periodicity, makeup, owner_id, "
             "published, permanent) VALUES(?, ?, ?, '0', ?, ?, 0, 0, 0, 0, ?, ?, ?, ?, ?)")
      .Bind(1, id)
      .Bind(2, NewGuid())
      .Bind(3, full)
      .Bind(4, Fingerprint(stationString))
      .Bind(5, c.commercial ? 1 : 0)
      .Bind(6, periodicity)
      .Bind(7, stationString)
      .Bind(8, user.id)
      .Bind(9, published ? 1 : 0)
      .Bind(10, permanent ? 1 : 0)
      .Run();
  WriteArea(db, id, c.area);
  tx.Commit();
}

void UpdateCombination(TDb &db, const TUser &caller, const std::string &guid,
                       const std::string &stationString, const std::string &name, bool permanent,
                       int periodicity) {
  CheckName("the station's name", name);
  std::string full = Trim(name) + PeriodSuffix(periodicity);
  TMakeUp m = ParseStationString(stationString);
  TTransaction tx(db);
  const std::int64_t id = UserItem(db, "stations", "station", guid, caller);
  // Only a direct self-inclusion is refused: the number from UserItem is compared with each
  // included number.
  if (std::find(m.included.begin(), m.included.end(), id) != m.included.end())
    throw EItemRefused("a combination station cannot include itself");
  CheckNameFree(db, "stations", caller, full, id, "a station");
  // The area and the commercial flag are worked out afresh from the current constituents, and
  // WriteArea then replaces the stored area.
  TCombination c = CombinationOf(db, caller, m);
  db.Prepare("UPDATE stations SET name = ?, makeup = ?, fingerprint = ?, is_commercial = ?, "
             "periodicity = ?, permanent = ? WHERE id = ?")
      .Bind(1, full)
      .Bind(2, stationString)
      .Bind(3, Fingerprint(stationString))
      .Bind(4, c.commercial ? 1 : 0)
      .Bind(5, periodicity)
      .Bind(6, permanent ? 1 : 0)
      .Bind(7, id)
      .Run();
  WriteArea(db, id, c.area);
  tx.Commit();
}

void DeleteCombination(TDb &db, const TUser &caller, const std::string &guid) {
  TTransaction tx(db);
  const std::int64_t id = UserItem(db, "stations", "station", guid, caller);
  db.Prepare("DELETE FROM stations WHERE id = ?").Bind(1, id).Run();
  tx.Commit();
}

// ---------------------------------------------------------------------------
// Day-part groups and day parts

std::string AddDayPartGroup(TDb &db, const TUser &user, const std::string &name, bool published,
                            bool permanent) {
  // The GUID is made before the transaction and returned, so the caller can add day parts to the
  // new group.
  CheckPlainValue("the day-part group's name", name, true);
  std::string guid = NewGuid();
  TTransaction tx(db);
  CheckRoom(db, "daypart_groups", user, TItemLimits::kDayPartGroups, "day-part groups");
  CheckNameFree(db, "daypart_groups", user, name, 0, "a day-part group");
  db.Prepare("INSERT INTO daypart_groups(guid, owner_id, name, published, permanent) "
             "VALUES(?, ?, ?, ?, ?)")
      .Bind(1, guid)
      .Bind(2, user.id)
      .Bind(3, name)
      .Bind(4, published ? 1 : 0)
      .Bind(5, permanent ? 1 : 0)
      .Run();
  tx.Commit();
  return guid;
}

void UpdateDayPartGroup(TDb &db, const TUser &caller, const std::string &guid,
                        const std::string &name) {
  CheckPlainValue("the day-part group's name", name, true);
  TTransaction tx(db);
  // A standard group has no owner, which reads as 0, so CheckOwner inside UserItem refuses it.
  std::int64_t id = UserGroupId(db, caller, guid);
  CheckNameFree(db, "daypart_groups", caller, name, id, "a day-part group");
  db.Prepare("UPDATE daypart_groups SET name = ? WHERE id = ?").Bind(1, name).Bind(2, id).Run();
  tx.Commit();
}

void DeleteDayPartGroup(TDb &db, const TUser &caller, const std::string &guid) {
  TTransaction tx(db);
  std::int64_t id = UserGroupId(db, caller, guid);
  db.Prepare("DELETE FROM daypart_groups WHERE id = ?").Bind(1, id).Run();
  tx.Commit();
}

std::string AddDayPart(TDb &db, const TUser &caller, const std::string &groupGuid,
                       const std::string &name, const TSegments &segments) {
  CheckPlainValue("the day part's name", name, true);
  // Segments are validated and turned into text before the transaction, so a bad day is refused
  // without any store access.
  std::string segs = SegmentsText(segments);
  std::string guid = NewGuid();
  TTransaction tx(db);
  std::int64_t group = UserGroupId(db, caller, groupGuid);
  {
    // The per-group limit counts the day parts of this group only, inside the transaction and
    // before the insert.
    auto st = db.Prepare("SELECT count(*) FROM dayparts WHERE group_id = ?");
    st.Bind(1, group);
    if (st.Step() && st.Integer(0) >= TItemLimits::kDayPartsPerGroup)
      throw EItemRefused("the day-part group already has " +
                         std::to_string(TItemLimits::kDayPartsPerGroup) +
                         " day parts, the most a group may hold");
  }
  db.Prepare("INSERT INTO dayparts(guid, group_id, name, segments) VALUES(?, ?, ?, ?)")
      .Bind(1, guid)
      .Bind(2, group)
      .Bind(3, name)
      .Bind(4, segs)
      .Run();
  tx.Commit();
  return guid;
}

namespace {

// The group of a day part, which must be one the caller may change.
std::int64_t DayPartGroupOf(TDb &db, const TUser &caller, int dayPartId) {
  // The owner check is made on the group, since day parts carry no owner of their own. A standard
  // group (owner 0) gets its own message before CheckOwner is asked.
  auto st = db.Prepare("SELECT g.id, COALESCE(g.owner_id, 0) FROM dayparts d JOIN "
                       "daypart_groups g ON g.id = d.group_id WHERE d.id = ?");
  st.Bind(1, dayPartId);
  if (!st.Step())
    throw EItemRefused("there is no day part " + std::to_string(dayPartId));
  if (st.Integer(1) == 0)
    throw EItemRefused("the day parts of standard groups cannot be changed or deleted");
  CheckOwner(caller, st.Integer(1), "day part");
  return st.Integer(0);
}

} // namespace

void UpdateDayPart(TDb &db, const TUser &caller, int groupId, int dayPartId,
                   const std::string &name, const TSegments &segments) {
  CheckPlainValue("the day part's name", name, true);
  std::string segs = SegmentsText(segments);
  TTransaction tx(db);
  // The group number sent with the request must be the day part's actual group. A mismatch is
  // refused; the day part is not moved.
  if (DayPartGroupOf(db, caller, dayPartId) != groupId)
    throw EItemRefused("day part " + std::to_string(dayPartId) + " is not in group " +
                       std::to_string(groupId));
  db.Prepare("UPDATE dayparts SET name = ?, segments = ? WHERE id = ?")
      .Bind(1, name)
      .Bind(2, segs)
      .Bind(3, dayPartId)
      .Run();
  tx.Commit();
}

void DeleteDayPart(TDb &db, const TUser &caller, int dayPartId) {
  TTransaction tx(db);
  // Called only for its checks; the group number it returns is not needed.
  DayPartGroupOf(db, caller, dayPartId);
  db.Prepare("DELETE FROM dayparts WHERE id = ?").Bind(1, dayPartId).Run();
  tx.Commit();
}

// ---------------------------------------------------------------------------
// Station queries. Only the survey's own stations are listed: every user's
// cube holds them, so the analyser can look up each number it gets.

std::string StationCompetitors(TDb &db, const TUser &caller, int stationId, bool includeNational,
                               bool includeCommercial) {
  RequireStation(db, caller, stationId);
  // Lists survey stations (those with no owner) that share at least one postcode with the given
  // station, plus the station itself when it is a survey station. For a combination, its own row
  // is left out, but its area rows still match, so the answer is the survey stations heard in its
  // area.
  auto st = db.Prepare(
      "SELECT s.id, s.is_national, s.is_commercial FROM stations s WHERE s.owner_id IS NULL AND "
      "(s.id = ?1 OR EXISTS (SELECT 1 FROM station_postcodes a JOIN station_postcodes b ON "
      "a.postcode_id = b.postcode_id WHERE a.station_id = ?1 AND b.station_id = s.id)) "
      "ORDER BY s.id");
  st.Bind(1, stationId);
  std::string out;
  while (st.Step()) {
    // The asked station is always kept. Any other station is dropped when it is national and
    // national ones are not wanted, or commercial and commercial ones are not wanted. Each number
    // is followed by a comma, as in "3,7,12,"; the answer is empty when nothing matches.
    bool self = st.Integer(0) == stationId;
    if (!self && st.Integer(1) && !includeNational)
      continue;
    if (!self && st.Integer(2) && !includeCommercial)
      continue;
    out += std::to_string(st.Integer(0)) + ",";
  }
  return out;
}

std::string PostcodeStations(TDb &db, int postcodeId) {
  // Lists only survey stations, in number order, each followed by a comma.
  auto st = db.Prepare("SELECT s.id FROM station_postcodes p JOIN stations s ON s.id = "
                       "p.station_id WHERE p.postcode_id = ? AND s.owner_id IS NULL ORDER BY s.id");
  st.Bind(1, postcodeId);
  std::string out;
  while (st.Step())
    out += std::to_string(st.Integer(0)) + ",";
  return out;
}

std::string StationPostcodes(TDb &db, const std::string &industryCode) {
  // Returns the postcode codes of every survey station with the industry code, each once thanks to
  // GROUP BY, ordered by postcode id. Several stations sharing the code add their postcodes
  // together.
  auto st = db.Prepare(
      "SELECT c.code FROM stations s JOIN station_postcodes p ON p.station_id = s.id "
      "JOIN postcodes c ON c.id = p.postcode_id WHERE s.industry_code = ? AND s.owner_id IS NULL "
      "GROUP BY c.id, c.code ORDER BY c.id");
  st.Bind(1, industryCode);
  std::string out;
  while (st.Step())
    out += st.Text(0) + ",";
  return out;
}

std::string MajorPostcodeStations(TDb &db, const std::string &majorCode) {
  // The major code names a postcode area by its letters ("EL" of "EL12"):
  // the stations heard anywhere in that area.
  std::string letters;
  // Only the leading letters count, uppercased after trimming: " el12 " gives "EL". A code
  // starting with a digit gives an empty string.
  for (char c : Trim(majorCode)) {
    if (!std::isalpha(static_cast<unsigned char>(c)))
      break;
    letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  auto st = db.Prepare(
      "SELECT DISTINCT s.id FROM stations s JOIN station_postcodes p ON p.station_id = s.id "
      "JOIN postcodes c ON c.id = p.postcode_id JOIN areas a ON a.id = c.area_id "
      "WHERE a.code = ? AND s.owner_id IS NULL ORDER BY s.id");
  st.Bind(1, letters);
  std::string out;
  while (st.Step())
    out += std::to_string(st.Integer(0)) + ",";
  return out;
}

namespace {

// Whose note a caller reads and writes: their company's, or their own when
// they belong to none.
std::int64_t NoteHolder(const TUser &caller) {
  // A user without a company (companyId 0) holds notes under the negative of their own id. User 7
  // holds them as -7, which stays apart from company numbers as long as those are positive.
  return caller.companyId != 0 ? caller.companyId : -caller.id;
}

} // namespace

std::string StationNotes(TDb &db, const TUser &caller, int stationId) {
  RequireStation(db, caller, stationId);
  auto st = db.Prepare("SELECT notes FROM station_notes WHERE station_id = ? AND holder = ?");
  st.Bind(1, stationId).Bind(2, NoteHolder(caller));
  // A missing note row reads as an empty text.
  return st.Step() ? st.Text(0) : std::string();
}

void SetStationNotes(TDb &db, const TUser &caller, int stationId, const std::string &notes) {
  // The limit counts the bytes of the text as sent.
  if (notes.size() > TItemLimits::kNotes)
    throw EItemRefused("station notes are limited to " + std::to_string(TItemLimits::kNotes) +
                       " characters");
  TTransaction tx(db);
  RequireStation(db, caller, stationId);
  // A combination's notes are changed by those who may change it; on a
  // survey's station each company keeps its own.
  auto owner = db.Prepare("SELECT COALESCE(owner_id, 0) FROM stations WHERE id = ?");
  owner.Bind(1, stationId);
  // Only a combination (an owner other than 0) requires the caller to be allowed to change it. A
  // survey station's notes are kept per holder and open to anyone who can see the station.
  if (owner.Step() && owner.Integer(0) != 0)
    CheckOwner(caller, owner.Integer(0), "station");
  owner.Reset();
  // Empty notes delete the holder's row instead of storing an empty one. Otherwise the row is
  // inserted, or its notes are replaced.
  if (notes.empty()) {
    db.Prepare("DELETE FROM station_notes WHERE station_id = ? AND holder = ?")
        .Bind(1, stationId)
        .Bind(2, NoteHolder(caller))
        .Run();
  } else {
    db.Prepare("INSERT INTO station_notes(station_id, holder, notes) VALUES(?1, ?2, ?3) "
               "ON CONFLICT(station_id, holder) DO UPDATE SET notes = ?3")
        .Bind(1, stationId)
        .Bind(2, NoteHolder(caller))
        .Bind(3, notes)
        .Run();
  }
  tx.Commit();
}

std::vector<THeldNote> HeldNotes(TDb &db) {
  std::vector<THeldNote> out;
  // Reads the notes kept on the station rows themselves, not yet given to a holder, in station
  // order.
  auto st = db.Prepare("SELECT id, name, notes FROM stations WHERE notes != '' ORDER BY id");
  while (st.Step())
    out.push_back({static_cast<int>(st.Integer(0)), st.Text(1), st.Text(2)});
  return out;
}

void GiveHeldNotes(TDb &db, int stationId, const std::string &company) {
  TTransaction tx(db);
  auto company_ = db.Prepare("SELECT id FROM companies WHERE name = ?");
  company_.Bind(1, company);
  if (!company_.Step())
    throw EItemRefused("there is no company \"" + company + "\"");
  // The company name must match exactly. The company's id becomes the holder, the same number
  // NoteHolder gives that company's users.
  const std::int64_t holder = company_.Integer(0);
  auto held = db.Prepare("SELECT notes FROM stations WHERE id = ? AND notes != ''");
  held.Bind(1, stationId);
  if (!held.Step())
    throw EItemRefused("station " + std::to_string(stationId) + " holds no note to give");
  std::string notes = held.Text(0);
  auto own = db.Prepare("SELECT notes FROM station_notes WHERE station_id = ? AND holder = ?");
  own.Bind(1, stationId).Bind(2, holder);
  // The company's existing note comes first, then a blank line, then the held note: "A" and "B"
  // become "A\n\nB". Clearing the station's column afterwards means a second give finds nothing
  // and is refused.
  if (own.Step())
    notes = own.Text(0) + "\n\n" + notes;
  db.Prepare("INSERT INTO station_notes(station_id, holder, notes) VALUES(?1, ?2, ?3) "
             "ON CONFLICT(station_id, holder) DO UPDATE SET notes = ?3")
      .Bind(1, stationId)
      .Bind(2, holder)
      .Bind(3, notes)
      .Run();
  db.Prepare("UPDATE stations SET notes = '' WHERE id = ?").Bind(1, stationId).Run();
  tx.Commit();
}

std::string IndustryCodes(TDb &db, const TUser &caller, int stationId, int surveyId) {
  // The station must be visible. The survey and the station are then looked up, and each lookup
  // refuses a missing number.
  RequireStation(db, caller, stationId);
  auto survey = db.Prepare("SELECT name FROM surveys WHERE id = ?");
  survey.Bind(1, surveyId);
  if (!survey.Step())
    throw EItemRefused("there is no survey " + std::to_string(surveyId));
  std::string surveyName = survey.Text(0);
  auto station = db.Prepare("SELECT name, industry_code, makeup FROM stations WHERE id = ?");
  station.Bind(1, stationId);
  if (!station.Step())
    throw EItemRefused("there is no station " + std::to_string(stationId));
  // An empty makeup marks a survey station, which reports for itself; a combination is judged by
  // its included stations. The stored makeup is parsed again, so it must still pass
  // ParseStationString.
  std::string makeup = station.Text(2);
  std::vector<int> parts;
  if (makeup.empty())
    parts.push_back(stationId);
  else
    parts = ParseStationString(makeup).included;
  station.Reset();
  // A station reports in a survey when its period ends with it: every
  // quarter, every second quarter (Q2, Q4) or once a year (Q4); a closed
  // station stopped after the first year.
  auto part = db.Prepare(
      "SELECT name, industry_code, periodicity, no_longer_reporting FROM stations WHERE id = ?");
  std::vector<std::string> reporting, silent;
  for (int id : parts) {
    part.Bind(1, id);
    // A constituent that no longer exists is left out of both lists.
    if (part.Step()) {
      int p = static_cast<int>(part.Integer(2));
      // Worked: periodicity 2 reports in surveys 2, 4 and 6 but not in 5; periodicity 4 reports in
      // 4 and 8; periodicity 0 or 1 reports in every survey. A closed station still reports in
      // surveys 1 to 4.
      bool closed = part.Integer(3) != 0 && surveyId > 4;
      bool reports = !closed && (p <= 1 || surveyId % p == 0);
      (reports ? reporting : silent).push_back(part.Text(0) + " " + part.Text(1));
    }
    part.Reset();
  }
  auto join = [](const std::vector<std::string> &v) {
    std::string out;
    for (const auto &s : v)
      out += (out.empty() ? "" : "; ") + s;
    return out;
  };
  // Each station is written as its name, a space and its industry code, and the names in each list
  // are joined with "; ". The survey's name leads the answer.
  std::string out =
      surveyName + ": " + (reporting.empty() ? "no reporting station" : join(reporting));
  if (!silent.empty())
    out += " (not reporting: " + join(silent) + ")";
  return out;
}

// ---------------------------------------------------------------------------
// Numbers in analysis requests

namespace {

// Whether a row of the table exists and the caller cannot see it.
bool Hidden(TDb &db, const TUser &caller, TItemKind kind, int id) {
  // A number with no row is not Hidden, so the Check*Number methods pass it. Only existing rows
  // the caller cannot see are refused.
  return Sight(&db, kind, id, ViewerOf(caller)) == TSight::Hidden;
}

template <class F>
void EachNumber(const std::string &list, F &&f) {
  // Items that are not one to nine digits after trimming are skipped without a word, and the
  // nine-digit limit keeps std::stoi within int. Worked: "3, x,12,," calls f with 3 and then with
  // 12.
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
  // A hidden station gets the same message as a missing one.
  if (Hidden(db, caller, TItemKind::Station, id))
    throw EItemRefused("there is no station " + std::to_string(id));
}

void CheckAudienceNumber(TDb &db, const TUser &caller, int id) {
  if (Hidden(db, caller, TItemKind::Audience, id))
    throw EItemRefused("the audience " + std::to_string(id) + " does not exist");
}

void CheckDayPartGroupNumber(TDb &db, const TUser &caller, int id) {
  if (Hidden(db, caller, TItemKind::DayPartGroup, id))
    throw EItemRefused("there is no day-part group " + std::to_string(id));
}

namespace {

// The numbers of a list, each once, at most as many as the store has items
// of the kind: a list that repeats one (a cheap request for a costly
// answer) is refused before anything is looked up.
std::vector<int> DistinctNumbers(TDb &db, const std::string &list, const char *table,
                                 const char *what) {
  // The first repeat throws at once. The count check runs afterwards and compares the number of
  // distinct numbers with the table's row count. Worked: with 50 stations stored, a list of 51
  // different numbers is refused even when every number parses.
  std::vector<int> ids;
  std::set<int> seen;
  EachNumber(list, [&](int id) {
    if (!seen.insert(id).second)
      throw EItemRefused(std::string("the ") + what + " list names " + what + " " +
                         std::to_string(id) + " more than once");
    ids.push_back(id);
  });
  auto st = db.Prepare(std::string("SELECT count(*) FROM ") + table);
  if (st.Step() && static_cast<std::int64_t>(ids.size()) > st.Integer(0))
    throw EItemRefused(std::string("the ") + what + " list names " + std::to_string(ids.size()) +
                       " items, more than there are (" + std::to_string(st.Integer(0)) + ")");
  return ids;
}

} // namespace

void CheckStationNumbers(TDb &db, const TUser &caller, const std::string &list) {
  // Distinctness and the size limit are checked first, then each number's visibility one by one.
  for (int id : DistinctNumbers(db, list, "stations", "station"))
    CheckStationNumber(db, caller, id);
}

void CheckAudienceNumbers(TDb &db, const TUser &caller, const std::string &list) {
  for (int id : DistinctNumbers(db, list, "audiences", "audience"))
    CheckAudienceNumber(db, caller, id);
}

// ---------------------------------------------------------------------------
// Saved sets

std::string EncodeSetName(const std::string &name) {
  // '%' is escaped as well, so a name holding "%26" comes back as itself rather than as "&". For
  // example, "A&B 5%" becomes "A%26B 5%25".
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

std::string UserGroups(TDb &db, const TUser &user, const std::string &type, bool company) {
  CheckGroupType(type);
  std::string sql = "SELECT g.name, g.guid FROM user_groups g JOIN users u ON u.id = g.owner_id "
                    "WHERE g.group_type = ?1 AND ";
  // With company set, the sets of users in the caller's company are listed too. The ?3 != 0 test
  // keeps a caller without a company from matching every other user without one.
  sql += company ? "(g.owner_id = ?2 OR (?3 != 0 AND u.company_id = ?3))" : "g.owner_id = ?2";
  sql += " ORDER BY g.name, g.id";
  auto st = db.Prepare(sql);
  st.Bind(1, type).Bind(2, user.id);
  if (company)
    st.Bind(3, user.companyId);
  std::string out = "<GROUPS>";
  // The name is made XML-safe and then percent-encoded; the GUID is written as stored.
  while (st.Step())
    out += "<GROUP description=\"" + EncodeSetName(XmlSafeText(st.Text(0))) + "\" guid=\"" +
           st.Text(1) + "\"/>";
  return out + "</GROUPS>";
}

std::string GroupMembers(TDb &db, const TUser &caller, const std::string &groupGuid) {
  auto st = db.Prepare("SELECT g.members, g.owner_id, COALESCE(u.company_id, 0) FROM user_groups g "
                       "JOIN users u ON u.id = g.owner_id WHERE g.guid = ?");
  st.Bind(1, groupGuid);
  // A set of another company reads as no set at all.
  if (!st.Step() || !Sees(ViewerOf(caller), st.Integer(1), true, st.Integer(2)))
    throw EItemRefused("there is no set with GUID \"" + groupGuid + "\"");
  // The stored member text is split at commas, each piece trimmed and empty ones dropped, and each
  // GUID is entity-encoded.
  std::string members = st.Text(0), out = "<MEMBERS>";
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

namespace {

// A set's members are the GUIDs of stations (a station set) or audiences
// the user can see, each once; so a set holds at most as many as there are.
void CheckSetMembers(TDb &db, const TUser &user, const std::string &type,
                     const std::string &members) {
  // Any type other than STATIONSET is read as audiences; SaveGroup has already limited the type to
  // the two.
  const bool stations = type == "STATIONSET";
  const char *table = stations ? "stations" : "audiences";
  const TItemKind kind = stations ? TItemKind::Station : TItemKind::Audience;
  const std::string what = stations ? "station" : "audience";
  std::set<std::string> seen;
  auto st = db.Prepare(std::string("SELECT id FROM ") + table + " WHERE guid = ?");
  std::size_t pos = 0;
  while (pos < members.size()) {
    std::size_t comma = members.find(',', pos);
    if (comma == std::string::npos)
      comma = members.size();
    const std::string m = Trim(members.substr(pos, comma - pos));
    pos = comma + 1;
    if (m.empty())
      continue;
    if (!seen.insert(m).second)
      throw EItemRefused("the set names the " + what + " \"" + m + "\" more than once");
    // The one statement is Reset before each Bind so it can look up the next GUID.
    st.Reset();
    st.Bind(1, m);
    // An unknown GUID and one the user cannot see get the same message.
    if (!st.Step() || Hidden(db, user, kind, static_cast<int>(st.Integer(0))))
      throw EItemRefused("the set names \"" + m + "\", which is no " + what + " you can see");
  }
}

} // namespace

void SaveGroup(TDb &db, const TUser &user, const std::string &type, const std::string &name,
               const std::string &members) {
  CheckGroupType(type);
  CheckName("the set's name", name);
  // The limit counts the bytes of the member text; the message states it in whole KiB, by integer
  // division.
  if (members.size() > TItemLimits::kSetMembers)
    throw EItemRefused("a set may list at most " + std::to_string(TItemLimits::kSetMembers / 1024) +
                       " KiB of members");
  TTransaction tx(db);
  CheckSetMembers(db, user, type, members);
  {
    // The same name spelt another way would make a twin the analyser
    // cannot tell apart: saving under it is refused.
    // Sets stored as twins before keep being saved under their own names.
    auto st = db.Prepare("SELECT name FROM user_groups WHERE owner_id = ? AND group_type = ?");
    st.Bind(1, user.id).Bind(2, type);
    std::string twin;
    bool exact = false;
    // Worked: with a set "Radio" stored, saving "radio" finds a twin and no exact match, so it is
    // refused. Saving "Radio" matches exactly and goes on to replace the stored set.
    while (st.Step()) {
      exact = exact || st.Text(0) == name;
      if (twin.empty() && SameStoredName(st.Text(0), name))
        twin = st.Text(0);
    }
    if (!exact && !twin.empty())
      throw EItemRefused("you have a set called \"" + twin +
                         "\" already; save under that name to replace it");
  }
  {
    // A new name needs room; saving under an existing one replaces it.
    auto st = db.Prepare("SELECT count(*), SUM(CASE WHEN name = ?3 THEN 1 ELSE 0 END) FROM "
                         "user_groups WHERE owner_id = ?1 "
                         "AND group_type = ?2");
    st.Bind(1, user.id).Bind(2, type).Bind(3, name);
    // Room is needed only for a new name. When a set of that exact name exists (the SUM is above
    // 0), the save replaces it, even at the limit.
    if (st.Step() && st.Integer(1) == 0 && st.Integer(0) >= TItemLimits::kSets)
      throw EItemRefused("you already have " + std::to_string(TItemLimits::kSets) +
                         " sets of this kind, the most a user may keep; delete some first");
  }
  // Saving under an existing name replaces that set's members.
  db.Prepare("INSERT INTO user_groups(guid, owner_id, group_type, name, members) "
             "VALUES(?, ?, ?, ?, ?) ON CONFLICT(owner_id, group_type, name) "
             "DO UPDATE SET members = excluded.members")
      .Bind(1, NewGuid())
      .Bind(2, user.id)
      .Bind(3, type)
      .Bind(4, name)
      .Bind(5, members)
      .Run();
  // When the name already existed, only the members changed: the set keeps its old GUID, and the
  // one made for the insert is not used.
  tx.Commit();
}

void DeleteGroup(TDb &db, const TUser &user, const std::string &type, const std::string &name) {
  CheckGroupType(type);
  TTransaction tx(db);
  db.Prepare("DELETE FROM user_groups WHERE owner_id = ? AND group_type = ? AND name = ?")
      .Bind(1, user.id)
      .Bind(2, type)
      .Bind(3, name)
      .Run();
  // Only the caller's own sets match, by exact name and case. Changes reports whether a row was
  // deleted.
  if (db.Changes() == 0)
    throw EItemRefused("you have no set named \"" + name + "\"");
  tx.Commit();
}

} // namespace tavro::server
