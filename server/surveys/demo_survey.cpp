/*
 * Builds a complete, reproducible demo radio-audience survey in the store. It creates a fictional
 * country's regions, areas, towns and postcodes, its stations and their coverage, and eight
 * quarterly surveys. It also writes the question catalogue with its group tree and builder tabs,
 * standard audiences, day parts and time bands. For each survey it then draws respondents with
 * encoded answers and listening diaries. TDemoWriter::Write adds the demo users, then runs every
 * step in one transaction in a fixed order, because later steps read what earlier ones left in
 * members or tables. All of the demo's own random values come from one seeded TRandom drawn in a
 * fixed sequence, so the same seed and options give the same data, while enlarge() draws from a
 * second generator.
 */
#include "server/surveys/demo_survey.h"

#include "server/access/users.h"
#include "server/store/schema.h"
#include "server/surveys/demo_extras.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavro::server {

namespace {

// ---------------------------------------------------------------------------
// A small deterministic generator (SplitMix64): the same seed gives the same
// survey on every platform, which the standard distributions do not promise.

class TRandom {
public:
  // The starting state is an odd multiple of the seed plus a constant, which is one-to-one over
  // 64-bit values, so distinct seeds start distinct sequences.
  explicit TRandom(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x5DEECE66Dull) {}
  std::uint64_t Next() {
    // Each call advances the state by a fixed step and scrambles only a copy of it, so the value
    // returned depends only on the seed and on how many draws came before.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits of a draw and scales them into [0, 1); 1.0 itself never comes out, which
  // keeps Between within hi and makes Chance(1.0) always true.
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Truncation splits [0, 1) into hi - lo + 1 equal shares: Between(1, 13) with Uniform() = 0.5
  // gives 1 + int(6.5) = 7.
  int Between(int lo, int hi) { // inclusive
    return lo + static_cast<int>(Uniform() * (hi - lo + 1));
  }
  // True with probability p; Chance(0.0) is never and Chance(1.0) always true, yet both still
  // consume one draw, which keeps every later draw in the same place.
  bool Chance(double p) { return Uniform() < p; }
  // Box-Muller: two uniforms give one standard normal value; u1 is floored at 1e-12 so log never
  // sees zero.
  double Normal() {
    double u1 = std::max(Uniform(), 1e-12), u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  // Picks index i with probability weights[i] / total by walking a uniform point in [0, total)
  // down the list. With {0.3, 0.32, 0.2} and r = 0.5: 0.5 - 0.3 = 0.2 is still not negative, 0.2 -
  // 0.32 is, so index 1. A zero weight is never picked while some weight is positive. Rounding
  // leftovers and an all-zero list fall through to the last index. Always one draw.
  template <class W>
  std::size_t Weighted(const W &weights) {
    double total = 0;
    for (double w : weights)
      total += w;
    double r = Uniform() * total;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      r -= weights[i];
      if (r < 0)
        return i;
    }
    return weights.size() - 1;
  }

private:
  std::uint64_t m_state;
};

// Formats two draws as a braced GUID shaped like a version-4 UUID: the third group starts with a
// fixed 4 and the fourth has its top two bits set to the variant pattern. Always exactly two
// draws.
std::string Guid(TRandom &rng) {
  std::uint64_t a = rng.Next(), b = rng.Next();
  char out[40];
  std::snprintf(out, sizeof out, "{%08X-%04X-4%03X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return out;
}

// ---------------------------------------------------------------------------
// Geography of Kestria, the fictional country of the demo.

constexpr std::array kRegions = {"Capital Region", "Northern Highlands", "Lakeland",   "Eastmarch",
                                 "Southern Coast", "Western Plains",     "Riverlands", "Midlands",
                                 "The Islands",    "Border Country"};
// One syllable from each list, so up to 600 distinct names for the 80 towns geography needs.
constexpr std::array kTownFirst = {
    "Brack", "Ash",  "Thorn", "Elm",   "Kings", "Mill",  "Raven",  "Oak",   "Stone", "Wolver",
    "Hart",  "Glen", "Fair",  "Red",   "Black", "White", "Long",   "Broad", "High",  "Marsh",
    "Salt",  "Iron", "Frost", "Green", "Wind",  "Holly", "Bright", "Deer",  "Fox",   "Hazel"};
constexpr std::array kTownSecond = {"water", "ford", "bridge", "ton",     "field", "ham",  "wick",
                                    "mouth", "bury", "stead",  "haven",   "port",  "dale", "moor",
                                    "worth", "gate", "by",     "minster", "cliff", "well"};

// 10 regions × 4 areas gives 40 areas, 80 towns and 400 postcodes; code elsewhere indexes these by
// position, e.g. districts 1-6 of an area belong to its main town.
constexpr int kAreasPerRegion = 4;
constexpr int kTownsPerArea = 2;
constexpr int kDistrictsPerArea = 10;

// An area as geography builds it: id is its index in m_areas + 1, towns holds its two town ids
// with the main town first, and postcodes its ten postcode ids in district order.
struct TArea {
  int id, region;
  std::string code, name;
  std::vector<int> towns, postcodes;
};

// id equals the index in m_postcodes + 1, which the postcode-to-station map relies on; population
// weights how often respondents are drawn from the postcode.
struct TPostcode {
  int id, area, town, population;
  std::string code;
};

// ---------------------------------------------------------------------------
// Stations. Each has a format that decides whom it appeals to.

enum class TFormat { News, Hits, Gold, Sport, Classical, Youth, Local, Talk, Country, Dance };

// Other code refers to stations by index in m_stations, while id is the stored id; reach and
// format feed the repertoire score and postcodes lists the postcode ids covered.
struct TStation {
  int id;
  std::string name;
  bool commercial, national;
  int periodicity;
  // Set only for four local ids after creation; from survey 5 on such stations score zero and
  // leave repertoires.
  bool noLongerReporting = false;
  TFormat format;
  double reach; // relative popularity
  std::vector<int> postcodes;
};

// How much a person of this age and sex likes a format (1 = average).
double Affinity(TFormat f, int age, int sex) {
  // young and old are 0/1 flags for under 35 and 55 or over. A 30-year-old woman scores Hits 0.4 +
  // 1.8 + 0.4 = 2.6 and Classical 0.2; a 60-year-old man scores News 0.6 + 1.2 = 1.8 and Sport 1.5
  // × 1.0 = 1.5. Sex 1 is the first qSex answer.
  double young = age < 35 ? 1.0 : 0.0, old = age >= 55 ? 1.0 : 0.0;
  switch (f) {
  case TFormat::News:
    return 0.6 + 1.2 * old + (age >= 35 && age < 55 ? 0.6 : 0.0);
  case TFormat::Hits:
    return 0.4 + 1.8 * young + (age < 45 ? 0.4 : 0.0);
  case TFormat::Gold:
    return 0.4 + 1.2 * old + (age >= 40 ? 0.5 : 0.0);
  case TFormat::Sport:
    return (sex == 1 ? 1.5 : 0.4) * (0.8 + 0.2 * old);
  case TFormat::Classical:
    return 0.2 + 1.3 * old;
  case TFormat::Youth:
    // Under 25 gets 0.1 + 2.2 = 2.3, 25 to 34 gets 0.1 + 1.1 = 1.2, and anyone older 0.1.
    return 0.1 + 2.2 * (age < 25 ? 1.0 : young * 0.5);
  case TFormat::Local:
    return 0.7 + 0.5 * old;
  case TFormat::Talk:
    return 0.3 + 1.2 * old + (sex == 1 ? 0.3 : 0.0);
  case TFormat::Country:
    return 0.4 + 0.8 * old;
  case TFormat::Dance:
    return 0.1 + 1.6 * young;
  }
  // Reached only for a value outside the listed formats.
  return 1.0;
}

// ---------------------------------------------------------------------------
// Questions.

struct TQuestion {
  int id;
  std::string name, shortName;
  // Codes and names written in list order; an empty list, as for AGE, leaves the code to carry the
  // value itself.
  std::vector<std::pair<int, std::string>> answers;
};

// Codes the names consecutively from first: Numbered({"Yes", "No"}) gives {1, "Yes"}, {2, "No"}.
std::vector<std::pair<int, std::string>> Numbered(std::initializer_list<const char *> names,
                                                  int first = 1) {
  std::vector<std::pair<int, std::string>> out;
  for (const char *n : names)
    out.emplace_back(first++, n);
  return out;
}

// Yes is code 1 and No code 2, matching every "Chance(...) ? 1 : 2" answer in respondentAnswers.
std::vector<std::pair<int, std::string>> YesNo() { return Numbered({"Yes", "No"}); }

// Question numbers of the demo.
enum Q : int {
  // These values are the stored question ids; the selection strings and builder tabs in
  // questions() and audiences() spell the same numbers out as text, so a change here must be made
  // there too.
  qSex = 1,
  qGrade = 2,
  qWork = 3,
  qHousehold = 4,
  qChildren = 5,
  qAge = 6,
  qAgeGroup = 7,
  qMarital = 8,
  qIncome = 9,
  qRegion = 10,
  qArea = 11,
  qTown = 12,
  qPostcode = 13,
  qPaperDaily = 20,
  qPaperSunday = 21,
  qPaperRegional = 22,
  qPaperFree = 23,
  qCar = 30,
  qInternet = 31,
  qSmartSpeaker = 32,
  qDabOwner = 33,
  qMainShopper = 34,
  qHome = 35,
  qEducation = 36,
  qPet = 37,
  qHoliday = 38,
  qPhone = 39,
  qStreams = 40,
  qInterviewWeek = 52,
  qWeightCell = 53,
  qPanel = 64,
};

// ---------------------------------------------------------------------------
// Time: 84 segments from 04:00 (half hours to 06:00, quarter hours to
// midnight, half hours to 04:00).

int SegmentStartMinutes(int s) {
  // Segments 0-3 are the half hours 04:00-05:30, 4-75 the quarter hours 06:00-23:45 and 76-83 the
  // half hours 00:00-03:30, counted from midnight. The result is therefore below 1440 and drops
  // back at midnight: s = 75 gives 360 + 15 × 71 = 1425 (23:45), s = 76 gives 0.
  if (s < 4)
    return 240 + 30 * s;
  if (s < 76)
    return 360 + 15 * (s - 4);
  return 30 * (s - 76);
}

// The lengths add up to a whole day: 4 × 30 + 72 × 15 + 8 × 30 = 1440 minutes.
int SegmentMinutes(int s) { return (s < 4 || s >= 76) ? 30 : 15; }

// Hours wrap at 24, so the end of the 23:45 band, 1425 + 15 = 1440, prints as 00:00.
std::string Clock(int minutes) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
  return buf;
}

// seg holds a start and end segment per day, Monday first as the Day of Week answers run, with -1
// for both on a day the part does not cover.
struct TDayPartDef {
  const char *name;
  std::array<int, 14> seg;
};

// Days(4, 19, true, false) gives 4,19 for each of the five weekday pairs and -1,-1 for Saturday
// and Sunday.
std::array<int, 14> Days(int start, int end, bool weekdays, bool weekend) {
  std::array<int, 14> s{};
  for (int d = 0; d < 7; ++d) {
    bool on = d < 5 ? weekdays : weekend;
    s[2 * static_cast<std::size_t>(d)] = on ? start : -1;
    s[2 * static_cast<std::size_t>(d) + 1] = on ? end : -1;
  }
  return s;
}

// Segment of a clock time (hh:mm at a segment boundary) in the broadcast day.
int Seg(int hh, int mm) {
  // Linear search over the 84 starts; the modulo lets 24:00 match segment 76. A time off the
  // segment grid, such as 06:10 or 04:15, gives -1. Seg(23, 45) = 75, Seg(0, 0) = 76, Seg(5, 30) =
  // 3.
  int minutes = hh * 60 + mm;
  for (int s = 0; s < 84; ++s)
    if (SegmentStartMinutes(s) == minutes % 1440)
      return s;
  return -1;
}

// ---------------------------------------------------------------------------

// One respondent as written: the postcode's id, the answers (pairs of
// 16-bit question and answer codes) and the diary (7-byte records).
struct TRespondentRow {
  int postcode = 0;
  // Both buffers are cleared and refilled for each respondent, since respondents() reuses one row
  // per slot across all eight surveys.
  std::vector<unsigned char> answers, diary;
};

// Appends question then code as little-endian 16-bit values; the int16 cast stores a negative
// value as two's complement, so -5 becomes FB FF. A question answered with several codes appears
// once per code, in the order of the calls.
void PutAnswer(std::vector<unsigned char> &answers, int q, int code) {
  auto uq = static_cast<std::uint16_t>(static_cast<std::int16_t>(q));
  auto uc = static_cast<std::uint16_t>(static_cast<std::int16_t>(code));
  answers.insert(answers.end(),
                 {static_cast<unsigned char>(uq & 0xFF), static_cast<unsigned char>(uq >> 8),
                  static_cast<unsigned char>(uc & 0xFF), static_cast<unsigned char>(uc >> 8)});
}

class TDemoWriter {
public:
  // The options are copied and the generator seeded from their seed; the cancel flag is held by
  // reference and polled in respondents(), so it must outlive Write.
  TDemoWriter(TDb &db, const TDemoOptions &o, const std::atomic<bool> &cancel)
      : m_db(db), m_options(o), m_cancel(cancel), m_rng(o.seed) {}

  bool Write();

private:
  /// A GUID drawn from the seed, so the same seed gives the same survey.
  std::string guid() { return Guid(m_rng); }

  void geography();
  void stations();
  void surveys();
  void questions();
  void audiences();
  void dayParts();
  void timeBands();
  bool respondents();
  // What of a respondent's answers the rest of their record depends on.
  struct TProfile {
    // cars holds the qCar code, where 1 is no car, so cars >= 2 means one car or more.
    int sex = 0, age = 0, cars = 0;
    bool working = false, dabOwner = false, streams = false;
  };
  // A respondent's answers to the demo's questions, drawn for where they
  // live.
  TProfile respondentAnswers(const TPostcode &pc, std::vector<unsigned char> &answers);
  // The stations a respondent listens to (indexes), drawn from the stations
  // that reach their postcode (by index); none for a non-listener.
  std::vector<int> pickRepertoire(std::size_t pci, int survey, const TProfile &p);
  // The diary: for each day and each part of the day, perhaps a spell of
  // listening to one of the repertoire's stations, the first most often.
  void writeDiary(const std::vector<int> &repertoire, const TProfile &p,
                  std::vector<unsigned char> &records);
  // The metadata beyond the demo's own that the options ask for.
  void enlarge();
  void extraStations(TRandom &rng, int count);
  void extraQuestions(TRandom &rng, int count, int answers);
  void extraAudiences(TRandom &rng, int count);
  // Runs a one-value query and returns its first column as an int, or 0 when no row comes back.
  int scalar(const char *sql);

  TDb &m_db;
  TDemoOptions m_options;
  const std::atomic<bool> &m_cancel;
  TRandom m_rng;

  // Indexed by town id - 1; geography assigns them to areas in pairs, the main town first.
  std::vector<std::string> m_townNames;
  std::vector<int> m_townArea;
  std::vector<TArea> m_areas;
  std::vector<TPostcode> m_postcodes;
  std::vector<TStation> m_stations;
  std::vector<std::vector<int>> m_postcodeStations; // by postcode index: station indexes
  // Answer codes for each paper are its index + 1, and respondentAnswers loops over these lists,
  // so questions() must fill them before respondents() runs.
  std::vector<std::string> m_dailyPapers, m_sundayPapers, m_regionalPapers, m_freePapers;
};

void TDemoWriter::geography() {
  // Town names: distinct pairs of syllables.
  std::set<std::string> used;
  // The loop redraws on a duplicate name, so the number of draws it takes varies with the seed and
  // moves every later value.
  int towns = static_cast<int>(kRegions.size()) * kAreasPerRegion * kTownsPerArea;
  while (static_cast<int>(m_townNames.size()) < towns) {
    std::string name = std::string(kTownFirst[m_rng.Between(0, kTownFirst.size() - 1)]) +
                       kTownSecond[m_rng.Between(0, kTownSecond.size() - 1)];
    // insert().second is false for a name already drawn, which is then thrown away.
    if (used.insert(name).second)
      m_townNames.push_back(name);
  }
  std::set<std::string> codes;
  auto regionSt = m_db.Prepare("INSERT INTO regions(id, name) VALUES(?, ?)");
  auto areaSt = m_db.Prepare("INSERT INTO areas(id, code, name, region_id) VALUES(?, ?, ?, ?)");
  auto townSt = m_db.Prepare("INSERT INTO towns(id, name, area_id) VALUES(?, ?, ?)");
  auto pcSt = m_db.Prepare(
      "INSERT INTO postcodes(id, code, area_id, town_id, population) VALUES(?, ?, ?, ?, ?)");
  // town runs across all areas, so town + 1 is the town id and each area takes the next two names.
  int town = 0;
  for (int r = 0; r < static_cast<int>(kRegions.size()); ++r) {
    regionSt.Bind(1, r + 1).Bind(2, kRegions[static_cast<std::size_t>(r)]).Run();
    for (int a = 0; a < kAreasPerRegion; ++a) {
      TArea area;
      area.id = static_cast<int>(m_areas.size()) + 1;
      area.region = r + 1;
      const std::string &main = m_townNames[static_cast<std::size_t>(town)];
      // Postcode area letters: from the main town's name, made unique.
      std::string code = {main[0], static_cast<char>(std::toupper(main[1]))};
      for (char c = 'A'; codes.count(code) && c <= 'Z'; ++c)
        code = {main[0], c};
      codes.insert(code);
      area.code = code;
      area.name = main + " District";
      areaSt.Bind(1, area.id).Bind(2, area.code).Bind(3, area.name).Bind(4, area.region).Run();
      for (int t = 0; t < kTownsPerArea; ++t, ++town) {
        townSt.Bind(1, town + 1)
            .Bind(2, m_townNames[static_cast<std::size_t>(town)])
            .Bind(3, area.id)
            .Run();
        area.towns.push_back(town + 1);
        m_townArea.push_back(area.id);
      }
      for (int d = 1; d <= kDistrictsPerArea; ++d) {
        TPostcode pc;
        pc.id = static_cast<int>(m_postcodes.size()) + 1;
        pc.area = area.id;
        // The first districts of an area are its main town's centre.
        pc.town = area.towns[d <= 6 ? 0 : 1];
        // Capital region, district 1, Uniform 0.5: 2.2 × 1.6 × 1.0 = 3.52, so 31680 people after
        // truncation; an ordinary district outside the capital ranges from 5400 to 12600.
        double size = (r == 0 ? 2.2 : 1.0) * (d <= 3 ? 1.6 : 1.0) * (0.6 + 0.8 * m_rng.Uniform());
        pc.population = static_cast<int>(9000 * size);
        // Area letters plus district number, e.g. BR1 to BR10.
        pc.code = area.code + std::to_string(d);
        pcSt.Bind(1, pc.id)
            .Bind(2, pc.code)
            .Bind(3, pc.area)
            .Bind(4, pc.town)
            .Bind(5, pc.population)
            .Run();
        area.postcodes.push_back(pc.id);
        m_postcodes.push_back(pc);
      }
      m_areas.push_back(area);
    }
  }
}

void TDemoWriter::stations() {
  // Stores the station in m_stations with noLongerReporting false; nothing is written until the
  // loop below.
  auto add = [&](int id, std::string name, bool commercial, bool national, int periodicity,
                 TFormat format, double reach, std::vector<int> postcodes) {
    TStation s{id,     std::move(name), commercial,          national, periodicity, false,
               format, reach,           std::move(postcodes)};
    m_stations.push_back(std::move(s));
  };
  std::vector<int> all;
  for (const auto &p : m_postcodes)
    all.push_back(p.id);
  // All postcode ids of a region's four areas, 40 in all.
  auto regionPostcodes = [&](int region) {
    std::vector<int> out;
    for (const auto &a : m_areas)
      if (a.region == region)
        out.insert(out.end(), a.postcodes.begin(), a.postcodes.end());
    return out;
  };

  // National public service.
  add(1, "NBK 1", false, true, 1, TFormat::Hits, 3.0, all);
  add(2, "NBK 2", false, true, 1, TFormat::Gold, 3.2, all);
  add(3, "NBK 3 Classical", false, true, 1, TFormat::Classical, 1.0, all);
  add(4, "NBK 4 News & Talk", false, true, 1, TFormat::News, 2.4, all);
  add(5, "NBK Sport Live", false, true, 1, TFormat::Sport, 1.4, all);
  add(6, "NBK Youth", false, true, 1, TFormat::Youth, 0.8, all);
  // National commercial.
  add(10, "Kestria Hits", true, true, 1, TFormat::Hits, 2.2, all);
  add(11, "Gold 88", true, true, 1, TFormat::Gold, 1.6, all);
  add(12, "Rock Nation", true, true, 1, TFormat::Hits, 1.1, all);
  add(13, "Talk Kestria", true, true, 1, TFormat::Talk, 1.0, all);
  add(14, "Jazz & Soul FM", true, true, 2, TFormat::Gold, 0.5, all);
  add(15, "Smooth Kestria", true, true, 1, TFormat::Gold, 1.3, all);
  add(16, "Kids' Radio", true, true, 2, TFormat::Youth, 0.3, all);
  add(17, "Pulse Dance", true, true, 2, TFormat::Dance, 0.6, all);
  // Regional: one public station and three commercial ones per region.
  for (int r = 1; r <= static_cast<int>(kRegions.size()); ++r) {
    std::string region = kRegions[static_cast<std::size_t>(r - 1)];
    auto pcs = regionPostcodes(r);
    add(90 + r, "NBK " + region, false, false, 1, TFormat::Local, 1.2, pcs);
    // Only the first three regions get periodicity 1 for their Hits station.
    add(110 + 3 * (r - 1), region + " FM", true, false, r <= 3 ? 1 : 2, TFormat::Hits, 1.2, pcs);
    add(111 + 3 * (r - 1), "Heart of " + region, true, false, 2, TFormat::Gold, 0.9, pcs);
    add(112 + 3 * (r - 1), region + " Country", true, false, 4, TFormat::Country, 0.4, pcs);
  }
  // Local commercial: two or three per area, covering the area and some of
  // its neighbours' districts.
  int id = 200;
  // Ids run from 200 in area order, two or three per area, so the four ids marked closed below
  // depend on this order.
  for (const auto &a : m_areas) {
    const std::string &town = m_townNames[static_cast<std::size_t>(a.towns[0] - 1)];
    const std::string &second = m_townNames[static_cast<std::size_t>(a.towns[1] - 1)];
    std::vector<int> pcs = a.postcodes;
    // Index a.id is the following area; for a region's last area (id divisible by 4) it wraps to
    // the region's first, e.g. area 4 goes to index 0, area 1. The neighbour is thus in the same
    // region and lends its first three districts.
    const TArea &next = m_areas[static_cast<std::size_t>(
        (a.id % kAreasPerRegion == 0) ? a.id - kAreasPerRegion : a.id)];
    if (next.region == a.region)
      pcs.insert(pcs.end(), next.postcodes.begin(), next.postcodes.begin() + 3);
    // The frequency in the name is 88-107 with a decimal digit 1-9; it only labels the station.
    int freq = 88 + m_rng.Between(0, 19);
    add(id++, town + " Sound " + std::to_string(freq) + "." + std::to_string(m_rng.Between(1, 9)),
        true, false, 2, TFormat::Local, 0.8, pcs);
    // Covers districts 7-10, the second town's.
    add(id++, "Radio " + second, true, false, 4, TFormat::Local, 0.5,
        std::vector<int>(a.postcodes.begin() + 6, a.postcodes.end()));
    // Only even area ids get a third station, so each region gets two of them.
    if (a.id % 2 == 0)
      add(id++, town + " Hits", true, false, 4, TFormat::Hits, 0.4, a.postcodes);
  }
  // A few local stations closed down during the survey period.
  for (int k : {205, 231, 262, 288})
    for (auto &s : m_stations)
      if (s.id == k)
        s.noLongerReporting = true;

  // For each station in order, one draw makes the fingerprint and two make the GUID, all from the
  // main generator.
  auto st = m_db.Prepare(
      "INSERT INTO stations(id, guid, name, industry_code, fingerprint, is_commercial, "
      "is_national, trading, sponsorship, airtime, periodicity, no_longer_reporting) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto pcSt = m_db.Prepare("INSERT INTO station_postcodes(station_id, postcode_id) VALUES(?, ?)");
  for (const auto &s : m_stations) {
    char fp[16];
    std::snprintf(fp, sizeof fp, "%08llX", static_cast<unsigned long long>(m_rng.Next() >> 32));
    // Sponsorship needs a commercial station with reach at least 0.5; trading and airtime follow
    // is_commercial alone, and the industry code is 5000 + id as text.
    bool sponsor = s.commercial && s.reach >= 0.5;
    st.Bind(1, s.id)
        .Bind(2, guid())
        .Bind(3, s.name)
        .Bind(4, std::to_string(5000 + s.id))
        .Bind(5, fp)
        .Bind(6, s.commercial ? 1 : 0)
        .Bind(7, s.national ? 1 : 0)
        .Bind(8, s.commercial ? 1 : 0)
        .Bind(9, sponsor ? 1 : 0)
        .Bind(10, s.commercial ? 1 : 0)
        .Bind(11, s.periodicity)
        .Bind(12, s.noLongerReporting ? 1 : 0)
        .Run();
    for (int pc : s.postcodes)
      pcSt.Bind(1, s.id).Bind(2, pc).Run();
  }
  // Indexed by postcode id - 1, relying on geography's consecutive ids; each list holds station
  // indexes in m_stations order, which is the order pickRepertoire scores them in.
  m_postcodeStations.assign(m_postcodes.size(), {});
  for (std::size_t i = 0; i < m_stations.size(); ++i)
    for (int pc : m_stations[i].postcodes)
      m_postcodeStations[static_cast<std::size_t>(pc - 1)].push_back(static_cast<int>(i));
}

void TDemoWriter::surveys() {
  auto st =
      m_db.Prepare("INSERT INTO surveys(id, name, ident, fieldwork_start) VALUES(?, ?, ?, ?)");
  static constexpr std::array kMonths = {"Jan-Mar", "Apr-Jun", "Jul-Sep", "Oct-Dec"};
  // Survey ids 1-8 cover two years of four quarters; respondents() loops over the same ids and
  // pickRepertoire treats ids above 4 as after the closures.
  for (int i = 0; i < 8; ++i) {
    int year = 2023 + i / 4, q = i % 4 + 1;
    char start[16];
    // Fieldwork starts on the first day of the quarter's first month, 3(q - 1) + 1, so q = 3 gives
    // month 07.
    std::snprintf(start, sizeof start, "%d-%02d-01", year, 3 * (q - 1) + 1);
    st.Bind(1, i + 1)
        .Bind(2, "Q" + std::to_string(q) + " " + std::to_string(year) + " (" +
                     kMonths[static_cast<std::size_t>(q - 1)] + ")")
        .Bind(3, std::to_string(year) + "-Q" + std::to_string(q))
        .Bind(4, start)
        .Run();
  }
}

void TDemoWriter::questions() {
  // The list sizes set how many papers each respondent is tested against, and the order sets their
  // codes.
  m_dailyPapers = {"The Kestrian Times", "Daily Herald",   "The Morning Post",
                   "Daily Courier",      "The Sun & Star", "Financial Ledger"};
  m_sundayPapers = {"Sunday Times of Kestria", "Sunday Herald", "Sunday Courier",
                    "The Observer & Review"};
  for (const char *r : kRegions)
    m_regionalPapers.push_back(std::string(r) + " Evening News");
  m_freePapers = {"Metro Kestria", "City Weekly", "Town & Country Free Press"};

  std::vector<TQuestion> qs;
  // Codes each string by its position + 1.
  auto names = [](const std::vector<std::string> &v) {
    std::vector<std::pair<int, std::string>> out;
    for (std::size_t i = 0; i < v.size(); ++i)
      out.emplace_back(static_cast<int>(i) + 1, v[i]);
    return out;
  };
  qs.push_back({qSex, "Sex", "Sex", Numbered({"Male", "Female"})});
  qs.push_back({qGrade, "Social Grade", "Grade", Numbered({"AB", "C1", "C2", "DE"})});
  qs.push_back(
      {qWork, "Working Status", "Working",
       Numbered({"Working full time", "Working part time", "Not working", "Retired", "Student"})});
  qs.push_back({qHousehold, "Household Size", "HH size",
                Numbered({"1 person", "2 people", "3 people", "4 people", "5 or more"})});
  qs.push_back({qChildren, "Children in Household", "Children",
                Numbered({"No children", "Children under 5", "Children 5-15",
                          "Children under 5 and 5-15"})});
  qs.push_back({qAge, "AGE", "Age", {}});
  qs.push_back({qAgeGroup, "Age Group", "Age group",
                Numbered({"15-24", "25-34", "35-44", "45-54", "55-64", "65+"})});
  qs.push_back(
      {qMarital, "Marital Status", "Marital",
       Numbered({"Single", "Married/Living as married", "Divorced/Separated", "Widowed"})});
  qs.push_back({qIncome, "Household Income", "Income",
                Numbered({"Under 20,000", "20,000-39,999", "40,000-59,999", "60,000-79,999",
                          "80,000 or more"})});
  std::vector<std::string> regionNames(kRegions.begin(), kRegions.end()), areaNames, postcodes;
  for (const auto &a : m_areas)
    areaNames.push_back(a.name);
  for (const auto &p : m_postcodes)
    postcodes.push_back(p.code);
  // Region, area, town and postcode codes equal their ids, because both are assigned in the same
  // order and respondentAnswers stores the ids as codes.
  qs.push_back({qRegion, "Area", "Area", names(regionNames)});
  qs.push_back({qArea, "Postcode Area", "PC area", names(areaNames)});
  qs.push_back({qTown, "Town", "Town", names(m_townNames)});
  qs.push_back({qPostcode, "Postcode", "Postcode", names(postcodes)});
  qs.push_back({qPaperDaily, "Newspapers: Daily Read", "Daily paper", names(m_dailyPapers)});
  qs.push_back({qPaperSunday, "Newspapers: Sunday Read", "Sunday paper", names(m_sundayPapers)});
  qs.push_back(
      {qPaperRegional, "Newspapers: Regional Evening", "Regional paper", names(m_regionalPapers)});
  qs.push_back({qPaperFree, "Newspapers: Free Weekly", "Free paper", names(m_freePapers)});
  qs.push_back(
      {qCar, "Car in Household", "Car", Numbered({"No car", "One car", "Two or more cars"})});
  qs.push_back({qInternet, "Internet at Home", "Internet", YesNo()});
  qs.push_back({qSmartSpeaker, "Owns a Smart Speaker", "Smart speaker", YesNo()});
  qs.push_back({qDabOwner, "Owns a DAB Radio", "DAB owner", YesNo()});
  qs.push_back({qMainShopper, "Main Shopper", "Shopper", YesNo()});
  qs.push_back({qHome, "Home Ownership", "Home",
                Numbered({"Owned outright", "Mortgage", "Rented privately", "Rented socially"})});
  qs.push_back({qEducation, "Education", "Education",
                Numbered({"School to 16", "School to 18", "College", "University degree"})});
  qs.push_back({qPet, "Pet Owner", "Pets", Numbered({"Dog", "Cat", "Other pet", "No pets"})});
  qs.push_back({qHoliday, "Holiday Abroad in Last Year", "Holiday", YesNo()});
  qs.push_back({qPhone, "Mobile Phone", "Phone",
                Numbered({"Contract", "Pay as you go", "No mobile phone"})});
  qs.push_back({qStreams, "Streams Music Weekly", "Streams", YesNo()});
  qs.push_back({qInterviewWeek, "Interview Week", "Week",
                Numbered({"Week 1", "Week 2", "Week 3", "Week 4", "Week 5", "Week 6", "Week 7",
                          "Week 8", "Week 9", "Week 10", "Week 11", "Week 12", "Week 13"})});
  qs.push_back({qWeightCell, "Weighting Cell", "Cell", {}});
  qs.push_back({qPanel, "Panel Member", "Panel", YesNo()});

  // The dimension questions.
  std::vector<std::string> stationNames;
  // Dimension questions have negative ids. The Where Listened codes 1, 2 and 8 match the place
  // byte writeDiary writes, and the Platform codes 1-6 match its platform byte.
  qs.push_back({-1, "Station", "Station", {}});
  qs.push_back({-4, "Day Part", "Day part", {}});
  qs.push_back({-5,
                "Where Listened",
                "Where",
                {{1, "At Home"}, {2, "In Car/Van/Lorry"}, {8, "At Work/Elsewhere"}}});
  std::vector<std::pair<int, std::string>> surveyAnswers;
  {
    // Reads the surveys back from the table, so surveys() must have run first in the same
    // transaction.
    auto st = m_db.Prepare("SELECT id, name FROM surveys ORDER BY id");
    while (st.Step())
      surveyAnswers.emplace_back(static_cast<int>(st.Integer(0)), st.Text(1));
  }
  qs.push_back({-6, "Survey", "Survey", surveyAnswers});
  qs.push_back(
      {-7, "Day of Week", "Day",
       Numbered({"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})});
  // Codes 1-84 are segment + 1, labelled like the timeband rows, e.g. code 76 is "00:00-00:30".
  std::vector<std::pair<int, std::string>> bands;
  bands.reserve(84);
  for (int s = 0; s < 84; ++s)
    bands.emplace_back(s + 1, Clock(SegmentStartMinutes(s)) + "-" +
                                  Clock(SegmentStartMinutes(s) + SegmentMinutes(s)));
  qs.push_back({-8, "Time Band", "Time band", bands});
  qs.push_back({-9, "Audience", "Audience", {}});
  qs.push_back({-11, "Platform", "Platform",
                Numbered({"AM/FM", "DAB", "Digital TV", "Internet", "Analogue Not Stated",
                          "Digital Not Stated"})});

  auto qSt =
      m_db.Prepare("INSERT INTO questions(id, name, short_name, position) VALUES(?, ?, ?, ?)");
  auto aSt = m_db.Prepare("INSERT INTO answers(question_id, code, name) VALUES(?, ?, ?)");
  // Positions follow the order of qs, so dimension questions sort after all the demo questions.
  int pos = 0;
  for (const auto &q : qs) {
    qSt.Bind(1, q.id).Bind(2, q.name).Bind(3, q.shortName).Bind(4, pos++).Run();
    for (const auto &[code, name] : q.answers)
      aSt.Bind(1, q.id).Bind(2, code).Bind(3, name).Run();
  }

  // The question-group tree and the audience builder's tabs.
  struct TSub {
    const char *name;
    std::vector<int> questions;
  };
  struct TGroup {
    const char *name;
    std::vector<TSub> subs;
  };
  std::vector<TGroup> groups = {
      {"Demographics",
       {{"Person", {qSex, qAge, qAgeGroup, qMarital, qEducation}},
        {"Household", {qHousehold, qChildren, qIncome, qHome, qGrade}},
        {"Work", {qWork}}}},
      {"Geography", {{"Where they live", {qRegion, qArea, qTown, qPostcode}}}},
      {"Media",
       {{"Newspapers", {qPaperDaily, qPaperSunday, qPaperRegional, qPaperFree}},
        {"Devices & Streaming", {qInternet, qSmartSpeaker, qDabOwner, qPhone, qStreams}}}},
      {"Lifestyle", {{"Lifestyle", {qCar, qMainShopper, qPet, qHoliday}}}},
  };
  auto gSt = m_db.Prepare("INSERT INTO question_groups(id, name, position) VALUES(?, ?, ?)");
  auto sSt = m_db.Prepare(
      "INSERT INTO question_subgroups(id, group_id, name, position) VALUES(?, ?, ?, ?)");
  auto sqSt = m_db.Prepare(
      "INSERT INTO subgroup_questions(subgroup_id, question_id, position) VALUES(?, ?, ?)");
  // Subgroup ids run on across groups: Person 1, Household 2, Work 3, Where they live 4, and so
  // on.
  int subId = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    gSt.Bind(1, static_cast<int>(g) + 1).Bind(2, groups[g].name).Bind(3, static_cast<int>(g)).Run();
    for (std::size_t s = 0; s < groups[g].subs.size(); ++s) {
      ++subId;
      sSt.Bind(1, subId)
          .Bind(2, static_cast<int>(g) + 1)
          .Bind(3, groups[g].subs[s].name)
          .Bind(4, static_cast<int>(s))
          .Run();
      int qp = 0;
      for (int q : groups[g].subs[s].questions)
        sqSt.Bind(1, subId).Bind(2, q).Bind(3, qp++).Run();
    }
  }
  struct TTab {
    const char *name;
    const char *ids;
  };
  // Each tab lists comma-terminated question ids and may include the dimension ids -5 and -11.
  static constexpr std::array<TTab, 5> kTabs = {{
      {"Demographics", "1,6,7,2,3,8,36,"},
      {"Household", "4,5,9,35,"},
      {"Geography", "10,11,12,13,"},
      {"Media", "20,21,22,23,31,32,33,39,40,"},
      {"Lifestyle & Where", "30,34,37,38,-5,-11,"},
  }};
  auto tSt =
      m_db.Prepare("INSERT INTO question_tabs(name, position, question_ids) VALUES(?, ?, ?)");
  for (std::size_t i = 0; i < kTabs.size(); ++i)
    tSt.Bind(1, kTabs[i].name).Bind(2, static_cast<int>(i)).Bind(3, kTabs[i].ids).Run();
}

void TDemoWriter::audiences() {
  // Standard audiences, in the selection-string grammar: conditions
  // "question,low,low,high,operator,[codes,]~".
  static constexpr std::array<std::pair<const char *, const char *>, 26> kAudiences = {{
      {"Adults 15+", "6,15,15,99,5,~"},
      {"Men 15+", "6,15,15,99,5,~1,1,1,1,0,~"},
      {"Women 15+", "6,15,15,99,5,~1,2,2,2,0,~"},
      {"Adults 15-24", "6,15,15,24,5,~"},
      {"Adults 25-34", "6,25,25,34,5,~"},
      {"Adults 35-44", "6,35,35,44,5,~"},
      {"Adults 45-54", "6,45,45,54,5,~"},
      {"Adults 55-64", "6,55,55,64,5,~"},
      {"Adults 65+", "6,65,65,99,5,~"},
      {"Adults 15-34", "6,15,15,34,5,~"},
      {"Adults 25-54", "6,25,25,54,5,~"},
      {"Adults 35+", "6,35,35,99,5,~"},
      {"Men 25-54", "6,25,25,54,5,~1,1,1,1,0,~"},
      {"Women 25-54", "6,25,25,54,5,~1,2,2,2,0,~"},
      {"ABC1 Adults", "6,15,15,99,5,~2,1,1,1,7,1,2,~"},
      {"C2DE Adults", "6,15,15,99,5,~2,3,3,3,7,3,4,~"},
      {"ABC1 Men", "1,1,1,1,0,~2,1,1,1,7,1,2,~"},
      {"Working Adults", "3,1,1,1,7,1,2,~"},
      {"Retired Adults", "3,4,4,4,0,~"},
      {"Students", "3,5,5,5,0,~"},
      {"Main Shoppers", "34,1,1,1,0,~"},
      {"Main Shoppers with Children", "34,1,1,1,0,~5,2,2,2,7,2,3,4,~"},
      {"Car Households", "30,2,2,2,7,2,3,~"},
      {"Capital Region Adults", "10,1,1,1,0,~"},
      {"Listeners at Work", "6,15,15,99,5,~-5,8,8,8,0,~"},
      {"DAB Listeners", "6,15,15,99,5,~-11,2,2,2,0,~"},
  }};
  // Conditions are joined by "~". Age conditions use question 6 with operator 5, single codes use
  // operator 0, and operator 7 is followed by a code list, as in "2,1,1,1,7,1,2,~" for qGrade
  // codes 1 and 2. Ids run 1-26 in table order, and each row takes a GUID from the main generator,
  // so adding a row moves every later draw.
  auto st = m_db.Prepare(
      "INSERT INTO audiences(id, guid, owner_id, name, selstring, published, permanent) "
      "VALUES(?, ?, NULL, ?, ?, 1, 1)");
  int id = 1;
  for (const auto &[name, sel] : kAudiences)
    st.Bind(1, id++).Bind(2, guid()).Bind(3, name).Bind(4, sel).Run();
}

void TDemoWriter::dayParts() {
  auto gSt =
      m_db.Prepare("INSERT INTO daypart_groups(id, guid, owner_id, name, published, permanent) "
                   "VALUES(?, ?, NULL, ?, 1, 1)");
  auto dSt =
      m_db.Prepare("INSERT INTO dayparts(guid, group_id, name, segments) VALUES(?, ?, ?, ?)");
  // Joins the 14 values with commas, e.g. "4,19,4,19,4,19,4,19,4,19,-1,-1,-1,-1".
  auto segText = [](const std::array<int, 14> &s) {
    std::string out;
    for (int v : s)
      out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
  };
  // The group's GUID is passed in, and each part draws its own.
  auto group = [&](int id, const std::string &groupGuid, const char *name,
                   const std::vector<TDayPartDef> &parts) {
    gSt.Bind(1, id).Bind(2, groupGuid).Bind(3, name).Run();
    for (const auto &p : parts)
      dSt.Bind(1, guid()).Bind(2, id).Bind(3, p.name).Bind(4, segText(p.seg)).Run();
  };
  // end24 is 75, the 23:45 segment, and end4 is 83, the 03:30-04:00 segment that ends the
  // broadcast day.
  int end24 = Seg(23, 45), end4 = 83;
  // Parts are inclusive segment ranges: Breakfast 06:00-10:00 is Seg(6, 0) = 4 to Seg(9, 45) = 19.
  group(1, guid(), "Std dayparts",
        {{"Breakfast Mon-Fri 06:00-10:00", Days(Seg(6, 0), Seg(9, 45), true, false)},
         {"Daytime Mon-Fri 10:00-16:00", Days(Seg(10, 0), Seg(15, 45), true, false)},
         {"Drive Mon-Fri 16:00-19:00", Days(Seg(16, 0), Seg(18, 45), true, false)},
         {"Evening Mon-Fri 19:00-24:00", Days(Seg(19, 0), end24, true, false)},
         {"Weekend Breakfast 07:00-11:00", Days(Seg(7, 0), Seg(10, 45), false, true)},
         {"Weekend Daytime 11:00-19:00", Days(Seg(11, 0), Seg(18, 45), false, true)},
         {"Overnight 00:00-06:00", Days(Seg(0, 0), Seg(5, 30), true, true)},
         {"All Week 06:00-24:00", Days(Seg(6, 0), end24, true, true)},
         {"Late Night 22:00-02:00", Days(Seg(22, 0), Seg(1, 30), true, true)}});
  group(2, guid(), "Sales dayparts",
        {{"AM Peak Mon-Fri 06:00-09:00", Days(Seg(6, 0), Seg(8, 45), true, false)},
         {"PM Peak Mon-Fri 16:00-18:00", Days(Seg(16, 0), Seg(17, 45), true, false)},
         {"Mon-Sun 06:00-19:00", Days(Seg(6, 0), Seg(18, 45), true, true)},
         {"Saturday Sport 13:00-18:00", [] {
            std::array<int, 14> s;
            s.fill(-1);
            s[10] = Seg(13, 0);
            s[11] = Seg(17, 45);
            return s;
          }()}});
  // The system group of whole hours, kept out of the users' group lists.
  std::vector<TDayPartDef> hours;
  // The names stored in hours point into these strings, so hourNames must not change until group()
  // has written them.
  static std::vector<std::string> hourNames;
  hourNames.clear();
  for (int h = 0; h < 24; ++h)
    hourNames.push_back(Clock(((4 + h) % 24) * 60) + "-" + Clock(((5 + h) % 24) * 60));
  for (int h = 0; h < 24; ++h) {
    // h = 0: 04:00 is segment 0 and 05:00 segment 2, so the end is 1. h = 19 (23:00) gives 72 to
    // 75. h = 23 (03:00) starts at 82, and because the next hour is segment 0 the end becomes 83.
    int start = Seg((4 + h) % 24, 0), next = Seg((5 + h) % 24, 0);
    int end = (next == 0 ? end4 : next - 1);
    hours.push_back({hourNames[static_cast<std::size_t>(h)].c_str(), Days(start, end, true, true)});
  }
  // A fixed GUID, not a drawn one, so this group is the same for every seed and consumes no draw.
  group(3, "{2000-0000-0000-0000-000000000001}", "Hours of the day", hours);
}

void TDemoWriter::timeBands() {
  auto st = m_db.Prepare(
      "INSERT INTO timebands(id, name, start, duration, factor) VALUES(?, ?, ?, ?, ?)");
  // Band ids 1-84 are segment + 1, the same codes as the Time Band answers; start is in minutes as
  // SegmentStartMinutes gives it, so the night bands start at 0-210.
  for (int s = 0; s < 84; ++s) {
    int start = SegmentStartMinutes(s), len = SegmentMinutes(s);
    // The factor is the band's length in quarter hours.
    st.Bind(1, s + 1)
        .Bind(2, Clock(start) + "-" + Clock(start + len))
        .Bind(3, start)
        .Bind(4, len)
        // NOLINTNEXTLINE(bugprone-integer-division): whole quarter hours (bands are 15 or 30)
        .Bind(5, static_cast<double>(len / 15))
        .Run();
  }
}

bool TDemoWriter::respondents() {
  // respondentsPerSurvey rows per survey, eight surveys; the rows and weights buffers are sized
  // once and reused for every survey.
  const int n = m_options.respondentsPerSurvey;
  double population = 0;
  std::vector<double> pcWeights;
  for (const auto &p : m_postcodes) {
    population += p.population;
    pcWeights.push_back(p.population);
  }
  auto st = m_db.Prepare("INSERT INTO respondents(survey_id, postcode_id, weight, answers, diary) "
                         "VALUES(?, ?, ?, ?, ?)");
  std::vector<double> weights(static_cast<std::size_t>(n));
  std::vector<TRespondentRow> rows(static_cast<std::size_t>(n));
  // Cumulative postcode weights for fast picking.
  std::vector<double> cumulative;
  cumulative.reserve(pcWeights.size());
  // cumulative[i] is the population of postcodes 0..i, and acc ends as the total.
  double acc = 0;
  for (double w : pcWeights)
    cumulative.push_back(acc += w);

  for (int survey = 1; survey <= 8; ++survey) {
    double sumWeights = 0;
    for (int r = 0; r < n; ++r) {
      // Polled at r = 0, 1024, 2048 and so on; the current survey has nothing written yet, and
      // Write returns without committing.
      if ((r & 1023) == 0 && m_cancel)
        return false;
      TRespondentRow &row = rows[static_cast<std::size_t>(r)];
      row.answers.clear();
      row.diary.clear();
      // Where the respondent lives.
      double pick = m_rng.Uniform() * acc;
      std::size_t pci = static_cast<std::size_t>(
          std::lower_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin());
      pci = std::min(pci, m_postcodes.size() - 1);
      row.postcode = m_postcodes[pci].id;
      // Draw order per respondent is answers, repertoire, diary, weight; changing it changes every
      // later respondent for the same seed.
      const TProfile profile = respondentAnswers(m_postcodes[pci], row.answers);
      writeDiary(pickRepertoire(pci, survey, profile), profile, row.diary);
      // Design weight: the population each respondent stands for, varied a
      // little as a survey's cell weighting would.
      double w = (0.7 + 0.6 * m_rng.Uniform()) * (profile.age < 25 ? 1.2 : 1.0);
      weights[static_cast<std::size_t>(r)] = w;
      sumWeights += w;
    }
    // Weights are scaled to sum to the population: two respondents at 1.0 and 1.2 with population
    // 110000 get 50000 and 60000. Rows are written only after the whole survey is drawn, because
    // the scale needs sumWeights.
    for (int r = 0; r < n; ++r) {
      const TRespondentRow &row = rows[static_cast<std::size_t>(r)];
      st.Bind(1, survey)
          .Bind(2, row.postcode)
          .Bind(3, weights[static_cast<std::size_t>(r)] * population / sumWeights)
          .BindBlob(4, row.answers.data(), row.answers.size())
          .BindBlob(5, row.diary.data(), row.diary.size())
          .Run();
    }
  }
  return true;
}

TDemoWriter::TProfile TDemoWriter::respondentAnswers(const TPostcode &pc,
                                                     std::vector<unsigned char> &answers) {
  // Looks the area up by id - 1 in m_areas.
  const TArea &area = m_areas[static_cast<std::size_t>(pc.area - 1)];
  auto put = [&](int q, int code) { PutAnswer(answers, q, code); };
  TProfile p;
  p.sex = m_rng.Chance(0.49) ? 1 : 2;
  const int sex = p.sex;
  // Age from a folded normal: |N| = 0.5 and Uniform 0.5 give 15 + 14 + 5 = 34, age group 2; the
  // clamp keeps 15-94.
  p.age = std::clamp(static_cast<int>(15 + std::abs(m_rng.Normal()) * 28 + m_rng.Uniform() * 10),
                     15, 94);
  const int age = p.age;
  int ageGroup = age < 25 ? 1 : age < 35 ? 2 : age < 45 ? 3 : age < 55 ? 4 : age < 65 ? 5 : 6;
  // From 67, retired (4) with 0.92, else part time (2). Under 22, student (5) with 0.6, else part
  // time with 0.6, else full time. Others draw codes 1-4, with retirement far likelier above 58.
  // Student is thus only possible under 22, and working means codes 1 and 2.
  int work = age >= 67  ? (m_rng.Chance(0.92) ? 4 : 2)
             : age < 22 ? (m_rng.Chance(0.6) ? 5 : (m_rng.Chance(0.6) ? 2 : 1))
                        : static_cast<int>(1 + m_rng.Weighted(std::array<double, 4>{
                                                   0.62, 0.16, 0.14, age > 58 ? 0.2 : 0.02}));
  p.working = work <= 2;
  // The capital region gets a larger share of grade AB (code 1).
  int grade = static_cast<int>(1 + m_rng.Weighted(std::array<double, 4>{
                                       0.22 + (area.region == 1 ? 0.08 : 0), 0.28, 0.21, 0.29}));
  int household = static_cast<int>(
      1 + m_rng.Weighted(std::array<double, 5>{age >= 65 ? 0.4 : 0.15, 0.35, 0.2, 0.2, 0.1}));
  // Only households of three or more with a respondent under 55 draw a children code; everyone
  // else is 1, No children.
  int children =
      (household >= 3 && age < 55)
          ? static_cast<int>(1 + m_rng.Weighted(std::array<double, 4>{0.3, 0.25, 0.3, 0.15}))
          : 1;
  // Some values are drawn inside the put calls below, so the order of these statements is also the
  // order of draws.
  put(qSex, sex);
  put(qAge, age);
  put(qAgeGroup, ageGroup);
  put(qGrade, grade);
  put(qWork, work);
  put(qHousehold, household);
  put(qChildren, children);
  put(qMarital, age < 25 ? 1
                         : static_cast<int>(1 + m_rng.Weighted(std::array<double, 4>{
                                                    0.3, 0.55, 0.1, age > 70 ? 0.25 : 0.02})));
  // Grade 1, household 2, draw 0 gives 5 - 1 + 0 + 1 = 5; grade 4 living alone with draw -1 gives
  // 0, clamped to 1.
  put(qIncome, std::clamp(5 - grade + m_rng.Between(-1, 1) + (household > 1 ? 1 : 0), 1, 5));
  put(qRegion, area.region);
  put(qArea, area.id);
  put(qTown, pc.town);
  put(qPostcode, pc.id);
  // Newspapers: read by older people more; a reader may read several.
  double readP = age >= 55 ? 0.55 : age >= 35 ? 0.35 : 0.15;
  // Each paper is tested on its own: a 60-year-old reads each daily with 0.55 / 3 ≈ 0.18, so may
  // get several qPaperDaily answers or none.
  for (std::size_t i = 0; i < m_dailyPapers.size(); ++i)
    if (m_rng.Chance(readP / 3))
      put(qPaperDaily, static_cast<int>(i) + 1);
  for (std::size_t i = 0; i < m_sundayPapers.size(); ++i)
    if (m_rng.Chance(readP / 2.5))
      put(qPaperSunday, static_cast<int>(i) + 1);
  // The regional paper's code is the region id, since the names were built in region order.
  if (m_rng.Chance(readP * 0.6))
    put(qPaperRegional, area.region);
  if (m_rng.Chance(area.region == 1 ? 0.35 : 0.15))
    put(qPaperFree, m_rng.Between(1, static_cast<int>(m_freePapers.size())));
  // No car (1) with 0.35 in the capital or 0.18 elsewhere; otherwise one car (2) with 0.55, else
  // two or more (3).
  p.cars = m_rng.Chance(area.region == 1 ? 0.35 : 0.18) ? 1 : (m_rng.Chance(0.55) ? 2 : 3);
  put(qCar, p.cars);
  put(qInternet, m_rng.Chance(age < 70 ? 0.94 : 0.7) ? 1 : 2);
  put(qSmartSpeaker, m_rng.Chance(age < 45 ? 0.38 : 0.2) ? 1 : 2);
  p.dabOwner = m_rng.Chance(0.45 + (age > 45 ? 0.15 : 0));
  put(qDabOwner, p.dabOwner ? 1 : 2);
  // One-person households are always main shoppers, yet Chance(1.0) still consumes its draw.
  put(qMainShopper, m_rng.Chance(household == 1 ? 1.0 : (sex == 2 ? 0.7 : 0.4)) ? 1 : 2);
  put(qHome, static_cast<int>(1 + m_rng.Weighted(std::array<double, 4>{
                                      age > 60 ? 0.5 : 0.1, age > 30 ? 0.4 : 0.1, 0.25, 0.15})));
  put(qEducation, static_cast<int>(1 + m_rng.Weighted(std::array<double, 4>{
                                           0.2, 0.25, 0.25, grade <= 2 ? 0.5 : 0.15})));
  put(qPet, static_cast<int>(1 + m_rng.Weighted(std::array<double, 4>{0.25, 0.2, 0.08, 0.47})));
  put(qHoliday, m_rng.Chance(grade <= 2 ? 0.6 : 0.3) ? 1 : 2);
  // The && short-circuits, so the 0.3 draw happens only for over-80s and the number of draws
  // depends on age.
  put(qPhone, age > 80 && m_rng.Chance(0.3) ? 3 : (m_rng.Chance(0.7) ? 1 : 2));
  p.streams = m_rng.Chance(age < 35 ? 0.75 : age < 55 ? 0.4 : 0.12);
  put(qStreams, p.streams ? 1 : 2);
  put(qInterviewWeek, m_rng.Between(1, 13));
  // Region × 100 + age group × 10 + sex: region 3, age group 2, female gives 322.
  put(qWeightCell, area.region * 100 + ageGroup * 10 + sex);
  put(qPanel, m_rng.Chance(0.1) ? 1 : 2);
  return p;
}

std::vector<int> TDemoWriter::pickRepertoire(std::size_t pci, int survey, const TProfile &p) {
  // avail holds the indexes of the stations reaching this postcode, and score runs parallel to it.
  const auto &avail = m_postcodeStations[pci];
  std::vector<double> score;
  for (int si : avail) {
    const TStation &s = m_stations[static_cast<std::size_t>(si)];
    double closed = (s.noLongerReporting && survey > 4) ? 0.0 : 1.0;
    // Local and regional stations get 1.3 times the score of nationals. A 30-year-old woman scores
    // a national Hits station with reach 3.0 at 3.0 × 2.6 × 1.0 = 7.8.
    score.push_back(closed * s.reach * Affinity(s.format, p.age, p.sex) * (s.national ? 1.0 : 1.3));
  }
  std::vector<int> stations;
  double listener = p.age < 25 ? 0.8 : 0.9;
  if (m_rng.Chance(listener)) {
    // k is 1-5 stations, two being the likeliest.
    int k = 1 + static_cast<int>(m_rng.Weighted(std::array<double, 5>{0.3, 0.32, 0.2, 0.12, 0.06}));
    // Draws without replacement by zeroing each picked score. When only zeros remain, Weighted
    // returns a zero-scored index and the loop stops, so fewer than k may come back. The first
    // station drawn becomes the diary's main one.
    for (int i = 0; i < k && !avail.empty(); ++i) {
      std::size_t c = m_rng.Weighted(score);
      if (score[c] <= 0)
        break;
      stations.push_back(avail[c]);
      score[c] = 0;
    }
  }
  return stations;
}

void TDemoWriter::writeDiary(const std::vector<int> &repertoire, const TProfile &p,
                             std::vector<unsigned char> &records) {
  struct TSlot {
    int from, to; // segments
    double weekday, weekend;
  };
  // Each slot gives at most one spell per day, with the weekday or weekend chance. The
  // weekend-morning slot's weekday chance of 0 never yields a weekday spell but still costs a
  // draw.
  static constexpr std::array<TSlot, 6> kSlots = {{
      {4, 19, 0.55, 0.25},  // 06:00-10:00 breakfast
      {8, 23, 0.0, 0.25},   // 07:00-11:00 weekend mornings
      {20, 43, 0.30, 0.30}, // daytime
      {44, 55, 0.38, 0.18}, // drive time
      {56, 75, 0.16, 0.18}, // evening
      {76, 83, 0.03, 0.06}, // night
  }};
  // One car or more, qCar codes 2 and 3.
  bool hasCar = p.cars >= 2;
  // An empty repertoire gives no records and consumes no draws.
  for (int day = 0; day < 7 && !repertoire.empty(); ++day) {
    bool weekend = day >= 5;
    for (std::size_t sl = 0; sl < kSlots.size(); ++sl) {
      const TSlot &slot = kSlots[sl];
      double chance = weekend ? slot.weekend : slot.weekday;
      if (p.age >= 65 && sl == 2)
        chance *= 1.4; // retired people listen more in the day
      if (!m_rng.Chance(chance))
        continue;
      // The first station with 0.6, otherwise one chosen evenly from the whole repertoire, the
      // first included, so it gets 0.6 + 0.4 / size overall.
      std::size_t which =
          m_rng.Chance(0.6) ? 0 : m_rng.Weighted(std::vector<double>(repertoire.size(), 1.0));
      int station = m_stations[static_cast<std::size_t>(repertoire[which])].id;
      // Spell length of 1-8 segments, shorter ones likelier.
      int len = 1 + static_cast<int>(m_rng.Weighted(
                        std::array<double, 8>{0.2, 0.22, 0.18, 0.14, 0.1, 0.08, 0.05, 0.03}));
      int start = m_rng.Between(slot.from, slot.to);
      // Start and end are inclusive segments clipped to the slot: drive 44-55, start 53, length 5
      // gives end min(55, 57) = 55.
      int end = std::min(slot.to, start + len - 1);
      int place = 1;
      // Place 2 (car) on weekdays needs a working car owner in the breakfast or drive slot; place
      // 8 is working people in daytime; otherwise home (1).
      if (!weekend && p.working && (sl == 0 || sl == 3) && hasCar && m_rng.Chance(0.55))
        place = 2; // NOLINT(bugprone-branch-clone): joined, the draws would change
      else if (!weekend && p.working && sl == 2 && m_rng.Chance(0.6))
        place = 8;
      else if (weekend && hasCar && m_rng.Chance(0.12))
        place = 2;
      int platform;
      // Car listening is AM/FM (1) with 0.65, else DAB (2); streamers and DAB owners are tried
      // before the general mix.
      if (place == 2)
        platform = m_rng.Chance(0.65) ? 1 : 2;
      else if (p.streams && m_rng.Chance(0.45))
        platform = 4;
      else if (p.dabOwner && m_rng.Chance(0.55))
        platform = 2;
      else
        platform = static_cast<int>(
            1 + m_rng.Weighted(std::array<double, 6>{0.6, 0.1, 0.08, 0.07, 0.1, 0.05}));
      // Seven bytes: station id as little-endian 16 bits, day 0-6 from Monday, start segment, end
      // segment, place, platform; station ids here stay below 300 and segments below 84.
      records.insert(records.end(),
                     {static_cast<unsigned char>(station & 0xFF),
                      static_cast<unsigned char>(station >> 8), static_cast<unsigned char>(day),
                      static_cast<unsigned char>(start), static_cast<unsigned char>(end),
                      static_cast<unsigned char>(place), static_cast<unsigned char>(platform)});
    }
  }
}

int TDemoWriter::scalar(const char *sql) {
  auto st = m_db.Prepare(sql);
  return st.Step() ? static_cast<int>(st.Integer(0)) : 0;
}

void TDemoWriter::enlarge() {
  // The options are totals, so each count is target minus what already exists, extras included;
  // zero or less adds nothing of that kind.
  const int stations = m_options.stations - scalar("SELECT count(*) FROM stations");
  const int questions = m_options.questions - scalar("SELECT count(*) FROM questions");
  const int answers = m_options.answers - scalar("SELECT count(*) FROM answers");
  const int audiences = m_options.audiences - scalar("SELECT count(*) FROM audiences");
  // A generator of its own, so that the demo's own data stays the same
  // whatever is added.
  TRandom rng(static_cast<std::uint64_t>(m_options.seed) ^ 0x5EED0F0E4CA11ull);
  // Stations, then questions, then audiences; extraAudiences only draws on the demo's own
  // questions, so the new questions do not change its choices.
  if (stations > 0)
    extraStations(rng, stations);
  // Passing at least count answers gives each extra question at least one.
  if (questions > 0)
    extraQuestions(rng, questions, std::max(answers, questions));
  if (audiences > 0)
    extraAudiences(rng, audiences);
}

void TDemoWriter::extraStations(TRandom &rng, int count) {
  // Community stations: each covers two to four neighbouring districts of
  // one postcode area and is named after the area's main town.
  auto st = m_db.Prepare(
      "INSERT INTO stations(id, guid, name, industry_code, fingerprint, is_commercial, "
      "is_national, trading, sponsorship, airtime, periodicity, no_longer_reporting) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto pcSt = m_db.Prepare("INSERT INTO station_postcodes(station_id, postcode_id) VALUES(?, ?)");
  // Per-area counter that numbers the community stations of each area 1, 2, 3 and so on.
  std::vector<int> perArea(m_areas.size(), 0);
  // Ids start at 1000 or just above the largest existing id, whichever is higher.
  int id = std::max(1000, scalar("SELECT max(id) FROM stations") + 1);
  for (int k = 0; k < count; ++k, ++id) {
    // Each station draws area, width, first district, commercial flag, fingerprint and GUID, in
    // that order.
    const auto ai = static_cast<std::size_t>(rng.Between(0, static_cast<int>(m_areas.size()) - 1));
    const TArea &area = m_areas[ai];
    const std::string &town = m_townNames[static_cast<std::size_t>(area.towns[0] - 1)];
    const int width = rng.Between(2, 4);
    // first lies in 0..10 - width, so the run fits the area: width 4 gives first 0-6 and covers
    // indexes first to first + 3.
    const int first = rng.Between(0, kDistrictsPerArea - width);
    const bool commercial = rng.Chance(0.7);
    char fp[16];
    std::snprintf(fp, sizeof fp, "%08llX", static_cast<unsigned long long>(rng.Next() >> 32));
    const std::string g = Guid(rng);
    const std::string name = town + " Community Radio " + std::to_string(++perArea[ai]);
    // Community stations are never national or sponsored, have periodicity 4 and still report.
    // They are not added to m_stations, and respondents are already written, so no diary lists
    // them.
    st.Bind(1, id)
        .Bind(2, g)
        .Bind(3, name)
        .Bind(4, std::to_string(5000 + id))
        .Bind(5, std::string(fp))
        .Bind(6, commercial ? 1 : 0)
        .Bind(7, 0)
        .Bind(8, commercial ? 1 : 0)
        .Bind(9, 0)
        .Bind(10, commercial ? 1 : 0)
        .Bind(11, 4)
        .Bind(12, 0)
        .Run();
    for (int d = first; d < first + width; ++d)
      pcSt.Bind(1, id).Bind(2, area.postcodes[static_cast<std::size_t>(d)]).Run();
  }
}

void TDemoWriter::extraQuestions(TRandom &rng, int count, int answers) {
  // Lifestyle questions by topic, in a group of their own with one subgroup
  // per topic; the answers are shared out as evenly as they go.
  static constexpr std::array kTopics = {"Shopping", "Travel",  "Food & Drink", "Finance",
                                         "Motoring", "Leisure", "Technology",   "Health",
                                         "Home",     "Sport"};
  static constexpr std::array kScale = {"Every day",    "Most days",  "Once a week",
                                        "Once a month", "Less often", "Never"};
  auto qSt =
      m_db.Prepare("INSERT INTO questions(id, name, short_name, position) VALUES(?, ?, ?, ?)");
  auto aSt = m_db.Prepare("INSERT INTO answers(question_id, code, name) VALUES(?, ?, ?)");
  auto gSt = m_db.Prepare("INSERT INTO question_groups(id, name, position) VALUES(?, ?, ?)");
  auto sSt = m_db.Prepare(
      "INSERT INTO question_subgroups(id, group_id, name, position) VALUES(?, ?, ?, ?)");
  auto sqSt = m_db.Prepare(
      "INSERT INTO subgroup_questions(subgroup_id, question_id, position) VALUES(?, ?, ?)");
  // The new group goes after the existing ids and positions.
  const int groupId = scalar("SELECT max(id) FROM question_groups") + 1;
  gSt.Bind(1, groupId)
      .Bind(2, "Interests & Habits")
      .Bind(3, scalar("SELECT max(position) FROM question_groups") + 1)
      .Run();
  // Subgroups firstSub to firstSub + 9 are made for all ten topics, even when count < 10 leaves
  // some of them empty.
  const int firstSub = scalar("SELECT max(id) FROM question_subgroups") + 1;
  for (std::size_t t = 0; t < kTopics.size(); ++t)
    sSt.Bind(1, firstSub + static_cast<int>(t))
        .Bind(2, groupId)
        .Bind(3, kTopics[t])
        .Bind(4, static_cast<int>(t))
        .Run();
  std::vector<int> inTopic(kTopics.size(), 0);
  std::vector<std::string> tabIds(kTopics.size()); // the audience builder's tab per topic
  int pos = scalar("SELECT max(position) FROM questions") + 1;
  // Question ids start at 100 or above the existing maximum; positions continue after the last
  // one.
  int id = std::max(100, scalar("SELECT max(id) FROM questions") + 1);
  for (int k = 0; k < count; ++k, ++id) {
    // Topics take turns: k = 0-9 give one question each, and k = 10 gives Shopping its second.
    const auto t = static_cast<std::size_t>(k) % kTopics.size();
    const int n = ++inTopic[t];
    const std::string topic = kTopics[t];
    // E.g. "Travel: Question 2" with short name "Trav 2"; "Food & Drink" shortens to "Food".
    qSt.Bind(1, id)
        .Bind(2, topic + ": Question " + std::to_string(n))
        .Bind(3, topic.substr(0, 4) + " " + std::to_string(n))
        .Bind(4, pos++)
        .Run();
    // Answers are shared out as evenly as possible: count 7 and answers 20 give 20 / 7 = 2 each
    // plus one more for the first 20 % 7 = 6, so 6 × 3 + 2 = 20.
    const int own = answers / count + (k < answers % count ? 1 : 0);
    // Short lists read as a frequency scale; longer ones name their choices.
    const bool scale = own <= static_cast<int>(kScale.size()) && rng.Chance(0.5);
    for (int c = 1; c <= own; ++c)
      aSt.Bind(1, id)
          .Bind(2, c)
          .Bind(3, scale ? std::string(kScale[static_cast<std::size_t>(c - 1)])
                         : topic + " choice " + std::to_string(c))
          .Run();
    // Position within the topic's subgroup is the question's number in the topic minus one.
    sqSt.Bind(1, firstSub + static_cast<int>(t)).Bind(2, id).Bind(3, n - 1).Run();
    if (id <= 499) // the builder places questions 0 to 499
      tabIds[t] += std::to_string(id) + ",";
  }
  auto tSt =
      m_db.Prepare("INSERT INTO question_tabs(name, position, question_ids) VALUES(?, ?, ?)");
  // Tabs go after the existing ones; a topic with no id up to 499 gets no tab.
  const int firstTab = scalar("SELECT max(position) FROM question_tabs") + 1;
  for (std::size_t t = 0; t < kTopics.size(); ++t)
    if (!tabIds[t].empty())
      tSt.Bind(1, kTopics[t]).Bind(2, firstTab + static_cast<int>(t)).Bind(3, tabIds[t]).Run();
}

void TDemoWriter::extraAudiences(TRandom &rng, int count) {
  // An age band and one answer of a demo question, e.g. "Adults 25-44,
  // Grade C1": the same kind of selection string as the standard ones.
  static constexpr std::array<int, 19> kQuestions = {
      qSex,       qGrade, qWork,     qHousehold,    qChildren, qMarital,     qIncome,
      qRegion,    qCar,   qInternet, qSmartSpeaker, qDabOwner, qMainShopper, qHome,
      qEducation, qPet,   qHoliday,  qPhone,        qStreams};
  struct TAnswer {
    int question, code;
    std::string text;
  };
  // Every answer of the listed questions, ordered by question then code, labelled with the
  // question's short name and the answer's name.
  std::vector<TAnswer> choices;
  {
    auto st =
        m_db.Prepare("SELECT a.question_id, a.code, q.short_name || ' ' || a.name FROM answers a "
                     "JOIN questions q ON q.id = a.question_id ORDER BY a.question_id, a.code");
    while (st.Step()) {
      const int q = static_cast<int>(st.Integer(0));
      if (std::find(kQuestions.begin(), kQuestions.end(), q) != kQuestions.end())
        choices.push_back({q, static_cast<int>(st.Integer(1)), st.Text(2)});
    }
  }
  auto st = m_db.Prepare(
      "INSERT INTO audiences(id, guid, owner_id, name, selstring, published, permanent) "
      "VALUES(?, ?, NULL, ?, ?, 1, 1)");
  // Ids continue after the largest existing one.
  int id = scalar("SELECT max(id) FROM audiences") + 1;
  for (int k = 0; k < count; ++k, ++id) {
    // Lower age 15-65; the upper bound is open (99) with 0.3, otherwise low + 4 to 30, capped at
    // 99.
    const int low = rng.Between(15, 65);
    const int high = rng.Chance(0.3) ? 99 : std::min(99, low + rng.Between(4, 30));
    const TAnswer &a =
        choices[static_cast<std::size_t>(rng.Between(0, static_cast<int>(choices.size()) - 1))];
    const std::string lo = std::to_string(low), hi = std::to_string(high),
                      code = std::to_string(a.code);
    // An age condition on question 6 with operator 5, then a single-code condition with operator
    // 0, the same shapes as the standard table.
    const std::string sel = "6," + lo + "," + lo + "," + hi + ",5,~" + std::to_string(a.question) +
                            "," + code + "," + code + "," + code + ",0,~";
    // Low 25, high 44, answer "Grade C1", k = 2 gives "Adults 25-44, Grade C1 (3)"; the counter
    // keeps names distinct when the same band and answer are drawn twice.
    const std::string name = "Adults " + lo + (high == 99 ? "+" : "-" + hi) + ", " + a.text + " (" +
                             std::to_string(k + 1) + ")";
    st.Bind(1, id).Bind(2, Guid(rng)).Bind(3, name).Bind(4, sel).Run();
  }
}

bool TDemoWriter::Write() {
  // Users first, each in its own transaction (hashing is the slow part);
  // those left by an interrupted earlier run are kept.
  const TNewUser users[] = {
      {"demo", "demo", "Demo Media", "", false, false},
      {"colleague", "colleague", "Demo Media", "", false, false},
      {"admin", "admin", "TAVRO", "", false, true},
      // Bound to networks of its office (documentation addresses): refused
      // everywhere else, loopback included.
      {"office", "office", "Other Media", "192.0.2.0/24, 2001:db8::/32", false, false},
      {"former", "former", "Other Media", "", true, false},
  };
  // True when a user of that name is already stored.
  auto exists = [&](const std::string &name) {
    auto st = m_db.Prepare("SELECT 1 FROM users WHERE name = ?");
    st.Bind(1, name);
    return st.Step();
  };
  // Each user is added in its own call, outside the demo transaction, and skipped when already
  // present.
  for (const auto &u : users) {
    if (exists(u.name))
      continue;
    try {
      AddUser(m_db, u);
    } catch (const EStoreError &) {
      if (!exists(u.name)) // added meanwhile by a replica starting at the same time
        throw;
    }
  }

  TTransaction tx(m_db);
  if (HasDemo(m_db)) // written meanwhile by a replica starting at the same time
    return true;
  // The order is fixed by what each step needs. geography fills the areas and postcodes that
  // stations() covers, and stations() builds the map respondents() draws from. questions() reads
  // the surveys table and sets the paper lists respondentAnswers uses.
  geography();
  stations();
  surveys();
  questions();
  audiences();
  dayParts();
  timeBands();
  if (!respondents())
    return false;      // rolled back
  AddDemoExtras(m_db); // rate card, awareness and preferences for the audience engine
  enlarge();           // last, as it makes up the totals of what is there
  // demo_seed is what HasDemo tests; it is written in the same transaction as the data, so it is
  // present only once everything else is.
  SetMetaValue(m_db, "demo_seed", std::to_string(m_options.seed));
  RenewSurveyToken(m_db);
  SetMetaValue(m_db, "demo_respondents", std::to_string(m_options.respondentsPerSurvey));
  // The population total is summed as long long; it is the figure each survey's respondent weights
  // add up to.
  SetMetaValue(m_db, "population", [&] {
    long long p = 0;
    for (const auto &pc : m_postcodes)
      p += pc.population;
    return std::to_string(p);
  }());
  tx.Commit();
  return true;
}

} // namespace

// A demo exists once demo_seed has a non-empty value.
bool HasDemo(TDb &db) { return MetaValue(db, "demo_seed") != ""; }

// Returns false when cancelled before starting or during respondents(), and true otherwise,
// including when a demo was already present.
bool CreateDemo(TDb &db, const TDemoOptions &options, const std::atomic<bool> &cancel) {
  if (cancel)
    return false;
  TDemoWriter writer(db, options, cancel);
  return writer.Write();
}

} // namespace tavro::server
