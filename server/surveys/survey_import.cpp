/*
 * Turns a survey bundle (survey.ini with CSV files, or respondents.sav in place of the respondent
 * files) into one wave of the store, and supplies the segment and clock arithmetic the export
 * shares, the wave list and the removal of a wave. TWaveReader::Read checks the bundle file by
 * file into a TWave and records every problem in TIssues without stopping. Its index members
 * (postcodes, station numbers, question numbers, answer codes, respondent keys) let each later
 * file be checked against earlier ones, so the order of its steps matters. creditDiaries then
 * turns each respondent's diary records into credited segments. Only when no error was recorded
 * does ImportSurvey check the wave against the store's other waves and write everything in one
 * transaction, raising the survey generation last.
 */
#include "server/surveys/survey_import.h"

#include "server/access/users.h"
#include "server/store/schema.h"
#include "server/surveys/bundle_files.h"
#include "server/surveys/sav_respondents.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iconv.h>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

namespace tavro::server {

namespace {
// The broadcast day from 04:00 has 84 segments: 4 half hours up to 06:00, 72 quarter hours up to
// midnight and 8 half hours up to 04:00.
constexpr int kSegmentsPerDay = 84;
} // namespace

// Maps a broadcast minute (0 is 04:00, 1439 is 03:59) to its segment. Minute 190 (07:10) gives 4 +
// 70 / 15 = segment 8, and minute 1439 gives segment 83. There is no bounds check, so callers keep
// the minute within 0..1439; this is why they pass end - 1 for an exclusive end.
int SegmentOfMinute(int minute) {
  if (minute < 120)
    return minute / 30;
  if (minute < 1200)
    return 4 + (minute - 120) / 15;
  return 76 + (minute - 1200) / 30;
}

// The inverse for segment starts: segment 8 starts at 120 + 15 * 4 = 180 (07:00). Segment 84 would
// give 1440, but creditDiaries uses 1440 directly for the end of the last segment.
int SegmentStartMinute(int segment) {
  if (segment < 4)
    return 30 * segment;
  if (segment < 76)
    return 120 + 15 * (segment - 4);
  return 1200 + 30 * (segment - 76);
}

std::string ClockOfMinute(int minute) {
  // Adds the 240 minutes between midnight and 04:00, wrapping at 1440. Minute 190 gives 07:10, and
  // 1440, the end of the broadcast day, gives 04:00.
  const int clock = (minute + 240) % 1440;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", clock / 60, clock % 60);
  return buf;
}

std::int64_t SurveyGeneration(TDb &db) {
  // A missing or non-numeric meta value counts as generation 0, so the first import sets the
  // counter to 1.
  return std::atoll(MetaValue(db, kSurveyGenerationKey, "0").c_str());
}

namespace {

// ---------------------------------------------------------------------------
// Reading fields.

bool ParseInt(const std::string &text, long long min, long long max, long long &out) {
  // from_chars takes no leading '+' and no blanks, so '+' is skipped here and the text must be
  // digits to its end: "+12" gives 12, while " 12" and "12a" fail. The range is inclusive. out
  // keeps a parsed value even when it falls outside min..max and false is returned.
  if (text.empty())
    return false;
  const char *b = text.data(), *e = b + text.size();
  if (*b == '+')
    ++b;
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e && out >= min && out <= max;
}

// from_chars accepts "inf" and "nan", which isfinite turns away. A value beyond the range of
// double fails through the error code.
bool ParseNumber(const std::string &text, double &out) {
  if (text.empty())
    return false;
  const char *b = text.data(), *e = b + text.size();
  if (*b == '+')
    ++b;
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e && std::isfinite(out);
}

// The day of a diary record: Mon..Sun (or the whole name), or 1..7 from
// Monday.
int ParseDay(const std::string &text) {
  static const char *const names[] = {"monday", "tuesday",  "wednesday", "thursday",
                                      "friday", "saturday", "sunday"};
  // Matching ignores case. A full English day name or its first three letters is accepted, so
  // "TUE" and "tuesday" both give 1. Otherwise a number 1..7 counts from Monday, so "3" gives 2.
  // Anything else, such as "tu", gives -1.
  const std::string t = AsciiLower(text);
  for (int d = 0; d < 7; ++d)
    if (t == names[d] || (t.size() == 3 && std::string(names[d]).compare(0, 3, t) == 0))
      return d;
  long long n = 0;
  if (ParseInt(t, 1, 7, n))
    return static_cast<int>(n) - 1;
  return -1;
}

// "HH:MM" as the minute of the broadcast day (0 = 04:00); -1 when it is
// not a time of day.
int ParseClock(const std::string &text) {
  const auto colon = text.find(':');
  long long h = 0, m = 0;
  // The minutes must be exactly two characters after the colon, and the hour 0..23. So "7:05" is
  // read, while "07:5" and "24:00" are not. 07:10 gives (430 + 1440 - 240) % 1440 = 190; 04:00
  // gives 0 and 03:59 gives 1439.
  if (colon == std::string::npos || colon == 0 || text.size() - colon != 3 ||
      !ParseInt(text.substr(0, colon), 0, 23, h) || !ParseInt(text.substr(colon + 1), 0, 59, m))
    return -1;
  return static_cast<int>((h * 60 + m + 1440 - 240) % 1440);
}

bool ParseFlag(const std::string &text, int &out) {
  const std::string t = AsciiLower(text);
  // Matching ignores case, and an empty cell counts as 0, so a flag left blank reads as no.
  if (t.empty() || t == "0" || t == "no" || t == "false" || t == "n") {
    out = 0;
    return true;
  }
  if (t == "1" || t == "yes" || t == "true" || t == "y") {
    out = 1;
    return true;
  }
  return false;
}

// A day of the calendar as YYYY-MM-DD: 2026-02-29 and 2026-04-31 are not.
bool IsDate(const std::string &t) {
  long long y = 0, m = 0, d = 0;
  // Years run from 1900 to 2999. The day is checked against its month, and February 29 passes only
  // in leap years: 2000 is one, 1900 is not.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !ParseInt(t.substr(0, 4), 1900, 2999, y) ||
      !ParseInt(t.substr(5, 2), 1, 12, m) || !ParseInt(t.substr(8, 2), 1, 31, d))
    return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Whether iconv knows `encoding` and writes the bytes the CSV reader looks
// for (commas, quotes, line ends, digits) as the ASCII bytes: false for
// UTF-16 and the like. `known` tells the two failures apart.
bool AsciiCompatible(const std::string &encoding, bool &known) {
  known = false;
  // Converts a probe of the ASCII characters the CSV reader depends on from UTF-8 into `encoding`
  // and demands the very same bytes back. An encoding with two bytes per character, such as
  // UTF-16, changes the bytes and fails. known becomes true as soon as iconv_open succeeds, so a
  // false result with known set means an unsuitable encoding, not an unknown one.
  iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value, (iconv_t)-1
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  known = true;
  std::string probe = ",\"\r\n;:.-09azAZ ";
  // Room for four output bytes per probe character plus some spare, so a wide encoding fails on
  // the comparison rather than on a full buffer.
  std::string out(4 * probe.size() + 16, '\0');
  char *in = probe.data(), *o = out.data();
  std::size_t inLeft = probe.size(), outLeft = out.size();
  const bool converted = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return converted && out == probe;
}

void Put16(std::string &b, int v) {
  // Writes v as two's complement 16 bits, low byte first: -5 becomes the bytes FB FF. Question
  // numbers and codes are limited to -32767..32767 before they get here, so each fits; the
  // export's U16 reads them back.
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  b.push_back(static_cast<char>(u & 0xFF));
  b.push_back(static_cast<char>(u >> 8));
}

// ---------------------------------------------------------------------------
// The wave as read from the bundle.

struct TManifest {
  // These defaults hold when survey.ini leaves a setting out. manifest() stores the column names
  // it reads in lower case.
  std::string name, ident, fieldworkStart, periodicity, encoding = "UTF-8";
  std::string respondentColumn = "respondent", weightColumn = "weight", postcodeColumn = "postcode";
  bool allowOverlaps = false;
  // The minutes of listening to a station a segment needs to count for
  // it; 1 counts any touch.
  int creditMinutes = 1;
  bool noDiary = false; // diary = none: a wave without a listening diary
};

struct TPostcodeRow {
  std::string code, town, areaCode, areaName, region;
  // population is 0 when the column is missing or the cell is empty.
  long long population = 0;
};

struct TStationRow {
  int id = 0;
  std::string guid, name, industryCode, fingerprint;
  // The flags are 0 or 1. trading and airtime copy commercial when their columns are missing.
  // periodicity is 1..12, and 1 when not given.
  int commercial = 0, national = 0, trading = 0, sponsorship = 0, airtime = 0, periodicity = 1,
      noLongerReporting = 0;
};

struct TQuestionRow {
  int id = 0;
  std::string name, shortName, group, subgroup;
  // position is the row's place among accepted rows unless the file gives one.
  long long position = 0;
};

struct TAnswerRow {
  int question = 0, code = 0;
  std::string label;
};

struct TAudienceRow {
  std::string guid, name, selection;
};

struct TDayPartRow {
  std::string groupGuid, group, guid, name;
  // segments holds each day's first and last segment, from Monday, with -1 -1 for a day left out.
  // A first above last is a span that wraps past 04:00.
  std::array<int, 14> segments{};
};

struct TTimeBandRow {
  int id = 0;
  std::string name;
  // start is the clock minute from midnight (06:00 is 360), not the broadcast minute; factor
  // defaults to minutes / 15.
  int start = 0, duration = 0;
  double factor = 0;
};

struct TRespondent {
  std::size_t postcode = 0; // index into the wave's postcodes
  double weight = 0;
  // answers holds 4 bytes per answer, question then code, each written with Put16, in the order
  // they were read. diary holds 7 bytes per credited record and is filled by creditDiaries.
  std::string answers, diary;
};

// A diary record as written: its minutes of the broadcast day, [start, end).
struct TDiaryRecord {
  // respondent is an index into the wave's respondents; line is the diary.csv line, used in
  // messages.
  std::uint32_t respondent, line;
  // start and end are broadcast minutes; end can be 1440, which needs more than one byte.
  std::uint16_t station, start, end;
  std::uint8_t day, place, platform;
};

struct TWave {
  TManifest manifest;
  std::vector<TPostcodeRow> postcodes;
  std::vector<TStationRow> stations;
  // The postcode is an index into `postcodes`, turned into the store's id by WriteMetadata.
  std::vector<std::pair<int, std::size_t>> stationAreas; // station, postcode index
  std::vector<TQuestionRow> questions;
  std::vector<TAnswerRow> answers;
  // The question IDs are each followed by a comma, as in "1,2,", and the string is stored as read.
  std::vector<std::pair<std::string, std::string>> tabs; // name, question IDs
  std::vector<TAudienceRow> audiences;
  std::vector<TDayPartRow> dayParts;
  std::vector<TTimeBandRow> timeBands;
  std::vector<std::pair<int, double>> rates;
  std::vector<TRespondent> respondents;
  // diaryRecords counts every record accepted from diary.csv, including those left without a
  // credited segment.
  std::size_t diaryRecords = 0;
};

// ---------------------------------------------------------------------------

class TWaveReader {
public:
  // Keeps references only, so the store, bundle, options and issues must outlive the reader. Read
  // sets m_wave, and open() needs it.
  TWaveReader(TDb &db, const TBundle &bundle, const TImportOptions &options, TIssues &issues)
      : m_db(db), m_bundle(bundle), m_options(options), m_issues(issues) {}
  void Read(TWave &wave);

private:
  void manifest();
  void postcodes();
  void stations();
  void stationAreas();
  void questions();
  void answers();
  void tabs();
  void respondentsCsv();
  void respondentsSav();
  void diary();
  void creditDiaries();
  void audiences();
  void dayParts();
  void timeBands();
  void rateCard();
  void warnings();
  // `column` the place of a field in the record or case
  // ("respondents.csv line 4, column weight"; of a .sav the variable).
  // Answer codes are checked against the answers of the bundle unless
  // `codesChecked` (a .sav checks its own against its value labels).
  void addRespondent(const std::function<std::string(const std::string &)> &column,
                     const std::string &key, double weight, const std::string &postcode,
                     const std::vector<std::pair<int, int>> &answers, bool codesChecked,
                     bool refused = false);
  // Every CSV file is decoded with the manifest's encoding, so manifest() must have run before the
  // first open.
  std::unique_ptr<TCsvReader> open(const std::string &file) {
    return std::make_unique<TCsvReader>(m_bundle, file, m_wave->manifest.encoding,
                                        m_options.maxFileBytes, m_issues);
  }

  TDb &m_db;
  const TBundle &m_bundle;
  const TImportOptions &m_options;
  TIssues &m_issues;
  TWave *m_wave = nullptr;

  // Maps a postcode to its index in the wave's postcodes; station areas and respondents are looked
  // up here.
  std::unordered_map<std::string, std::size_t> m_postcodeIndex;
  std::vector<signed char> m_station; // by number: 1 in stations.csv
  std::set<int> m_combinations;       // users' station numbers in the store
  // Maps a question number to its index in the wave's questions. Later files check question
  // numbers against it.
  std::map<int, std::size_t> m_questionIndex;
  // Only questions with answers have an entry. A question without one is a number, such as an age,
  // and takes any whole number.
  std::map<int, std::set<int>> m_codes; // each question's answer codes
  // Maps a respondent key to its index in the wave's respondents, for the diary's lookups.
  // m_respondentKey holds the reverse, for messages.
  std::unordered_map<std::string, std::uint32_t> m_respondentIndex;
  std::vector<std::string> m_respondentKey;
  std::set<std::string> m_refused;     // respondents with errors, whose diaries are not checked
  std::vector<TDiaryRecord> m_records; // in the file's order
  // Indexed by station number. It stays empty until the diary is read.
  std::vector<bool> m_heard;           // stations with any listening
  // Files that could be read: the checks against a file that could not
  // are left out, so that its one error is not buried under their many.
  bool m_postcodesRead = false, m_stationsRead = false, m_questionsRead = false,
       m_respondentsRead = false;
};

// The steps run in this order because each checks against what earlier ones built: postcodes and
// stations before station areas, questions and answers before respondents, respondents and
// stations before the diary. Reading carries on past errors so that one run reports as many as it
// can. Only manifest errors stop it at once, because the encoding and the column names come from
// the manifest.
void TWaveReader::Read(TWave &wave) {
  m_wave = &wave;
  manifest();
  if (m_issues.HasErrors())
    return;
  {
    // Numbers the store holds as users' combination stations, those with an owner or a makeup.
    // stations() refuses a bundle station with one of these numbers.
    auto st = m_db.Prepare("SELECT id FROM stations WHERE owner_id IS NOT NULL OR makeup <> ''");
    while (st.Step())
      m_combinations.insert(static_cast<int>(st.Integer(0)));
  }
  postcodes();
  stations();
  stationAreas();
  const bool sav = m_bundle.Has("respondents.sav");
  if (sav && m_bundle.Has("respondents.csv"))
    m_issues.Error("respondents.sav and respondents.csv: a bundle has one of them, not both");
  if (sav) {
    // Beside a .sav, questions.csv and answers.csv name the report
    // dimensions (negative numbers): the place (-5) and platform (-11)
    // codes of the diary above all. The survey's questions are the .sav's.
    if (m_bundle.Has("questions.csv")) {
      questions();
      // A positive number in questions.csv would clash with the .sav's question of the same
      // number, so only zero and negative numbers may appear beside a .sav.
      for (const TQuestionRow &q : m_wave->questions)
        if (q.id > 0)
          m_issues.Error("questions.csv: question " + std::to_string(q.id) +
                         " is a question of the survey, which comes from respondents.sav (as "
                         "variable Q" +
                         std::to_string(q.id) +
                         "); beside a .sav, questions.csv lists only the report dimensions "
                         "(negative numbers, such as -5 and -11)");
      if (m_bundle.Has("answers.csv"))
        answers();
    } else if (m_bundle.Has("answers.csv")) {
      m_issues.Error("answers.csv: its questions are missing (questions.csv)");
    }
    respondentsSav();
  } else {
    // Without a .sav, both questions.csv and answers.csv are required; their readers report what
    // is missing.
    questions();
    answers();
    respondentsCsv();
  }
  {
    // Each weight may be a number and their sum none (two of 1e308).
    double population = 0;
    for (const TRespondent &r : m_wave->respondents)
      population += r.weight;
    // Each weight was already checked to be positive and finite, so only an overflowing sum fails
    // here. An empty wave adds up to 0 and is not reported here; its "no respondents" error comes
    // from the respondent reader.
    if (!std::isfinite(population) || (!m_wave->respondents.empty() && !(population > 0)))
      m_issues.Error(std::string(sav ? "respondents.sav, variable " : "respondents.csv, column ") +
                     m_wave->manifest.weightColumn +
                     ": the weights add up to more than a number can hold; the weighted "
                     "population is their sum");
  }
  tabs();
  diary();
  audiences();
  dayParts();
  timeBands();
  rateCard();
  // Warnings are worked out only for a wave that passed every check. Otherwise m_heard and the
  // diaries may be partly built.
  if (!m_issues.HasErrors())
    warnings();
}

void TWaveReader::manifest() {
  const std::string file = "survey.ini";
  TManifest &m = m_wave->manifest;
  // The size is checked before reading, so a large file misnamed survey.ini is never loaded whole.
  if (m_bundle.Size(file) > 65536) {
    m_issues.Error(file + ": more than 64 KiB; is it the manifest?");
    return;
  }
  std::string text;
  try {
    auto in = m_bundle.Stream(file);
    char buffer[4096];
    while (const std::size_t n = in->Read(buffer, sizeof buffer))
      text.append(buffer, n);
  } catch (const std::exception &e) {
    m_issues.Error(file + ": cannot be read: " + e.what());
    return;
  }
  // A UTF-8 byte order mark is dropped so that the first key is not read with it attached.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text.erase(0, 3);
  if (!IsUtf8(text)) {
    m_issues.Error(file + ": not valid UTF-8 text (the manifest is always UTF-8)");
    return;
  }
  std::istringstream in(text);
  std::string line;
  std::set<std::string> seen;
  auto trim = [](const std::string &s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
      return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
  };
  // Each line is trimmed of blanks, tabs and CR. Blank lines and lines starting with '#' or ';'
  // are comments. Keys are compared in lower case. A value wrapped in double quotes loses them, so
  // name = "A, B" gives A, B.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = file + " line " + std::to_string(number) + ": ";
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      m_issues.Error(where + "\"" + line + "\" is not \"name = value\"");
      continue;
    }
    const std::string key = AsciiLower(trim(line.substr(0, eq)));
    std::string value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Each key may appear once. A repeat is an error and is not applied, so the first value stays.
    if (!seen.insert(key).second) {
      m_issues.Error(where + key + " is given twice");
      continue;
    }
    if (key == "name")
      m.name = value;
    else if (key == "ident")
      m.ident = value;
    else if (key == "fieldwork_start") {
      if (!IsDate(value))
        m_issues.Error(where + "fieldwork_start " + value +
                       " is not a day of the calendar (YYYY-MM-DD)");
      // The value is kept even when invalid; the recorded error alone keeps the wave from being
      // imported.
      m.fieldworkStart = value;
    } else if (key == "periodicity")
      m.periodicity = value;
    else if (key == "encoding") {
      // An empty encoding means UTF-8. Any other value must both be known to iconv and keep the
      // ASCII bytes as they are.
      m.encoding = value.empty() ? "UTF-8" : value;
      bool known = false;
      if (!AsciiCompatible(m.encoding, known))
        m_issues.Error(
            where + "encoding " + m.encoding +
            (known ? " writes commas, quotes and line ends in more than one byte each, which the "
                     "bundle's files cannot be; save them as UTF-8 (or windows-1252, "
                     "ISO-8859-15...) and name that encoding"
                   : " is not an encoding this system knows (such as UTF-8 or windows-1252)"));
    } else if (key == "credit_minutes") {
      long long n = 0;
      if (!ParseInt(value, 1, 15, n))
        m_issues.Error(where + "credit_minutes " + value +
                       " is not a whole number of minutes from 1 to 15");
      // n is stored even when out of range, but Read returns after manifest errors, so such a
      // value is never used for crediting.
      m.creditMinutes = static_cast<int>(n);
    } else if (key == "diary") {
      if (value == "none")
        m.noDiary = true;
      else if (value != "yes")
        m_issues.Error(where + "diary is \"yes\" or \"none\" (a wave without listening), not \"" +
                       value + "\"");
    } else if (key == "respondent_column")
      m.respondentColumn = AsciiLower(value);
    else if (key == "weight_column")
      m.weightColumn = AsciiLower(value);
    else if (key == "postcode_column")
      m.postcodeColumn = AsciiLower(value);
    else if (key == "overlapping_records") {
      if (value == "allow")
        m.allowOverlaps = true;
      else if (value != "refuse")
        m_issues.Error(where + "overlapping_records is \"refuse\" or \"allow\", not \"" + value +
                       "\"");
    } else if (key == "format") {
      if (value != "1")
        m_issues.Error(where + "format " + value +
                       " is newer than this release reads (it reads format 1)");
    } else
      m_issues.Error(where + "unknown setting \"" + key + "\"");
  }
  // name, ident and fieldwork_start have no default, so each must be given.
  for (const auto &[key, value] : {std::pair<const char *, const std::string *>{"name", &m.name},
                                   {"ident", &m.ident},
                                   {"fieldwork_start", &m.fieldworkStart}})
    if (value->empty())
      m_issues.Error(file + ": the setting " + key + " is missing");
  // ident is also part of the meta key "survey_periodicity:" + ident and of the command-line
  // messages, and it may not contain blanks, commas or quotes.
  if (m.ident.find_first_of(" \t,;\"'") != std::string::npos)
    m_issues.Error(file + ": ident \"" + m.ident + "\" may not hold blanks, commas or quotes");
}

void TWaveReader::postcodes() {
  auto csv = open("postcodes.csv");
  auto cCode = csv->Required("postcode"), cTown = csv->Required("town"),
       cArea = csv->Required("area"), cRegion = csv->Required("region");
  auto cAreaName = csv->Column("area_name"), cPopulation = csv->Column("population");
  csv->RefuseUnknownColumns();
  // Without the required columns no row can be read. m_postcodesRead then stays false, and later
  // readers skip the checks that need postcodes instead of reporting every reference as missing.
  if (!cCode || !cTown || !cArea || !cRegion)
    return;
  m_postcodesRead = true;
  std::vector<std::string> f;
  while (csv->Next(f)) {
    TPostcodeRow p;
    p.code = f[*cCode];
    p.town = f[*cTown];
    p.areaCode = f[*cArea];
    // An empty or missing area_name falls back to the area code.
    p.areaName = cAreaName && !f[*cAreaName].empty() ? f[*cAreaName] : p.areaCode;
    p.region = f[*cRegion];
    bool bad = false;
    // Every empty required field is reported, so a row can give up to four errors before it is
    // skipped.
    for (auto [col, value] : {std::pair{*cCode, &p.code}, std::pair{*cTown, &p.town},
                              std::pair{*cArea, &p.areaCode}, std::pair{*cRegion, &p.region}})
      if (value->empty()) {
        m_issues.Error(csv->Where(col) + ": empty; every postcode needs it");
        bad = true;
      }
    if (cPopulation && !f[*cPopulation].empty() &&
        !ParseInt(f[*cPopulation], 0, 1'000'000'000'000LL, p.population)) {
      m_issues.Error(csv->Where(*cPopulation) + ": population " + f[*cPopulation] +
                     " is not a whole number of people");
      bad = true;
    }
    if (bad)
      continue;
    // The first row of a postcode keeps it; a repeat is reported and dropped.
    if (!m_postcodeIndex.emplace(p.code, m_wave->postcodes.size()).second) {
      m_issues.Error(csv->Where(*cCode) + ": postcode " + p.code + " appears twice");
      continue;
    }
    m_wave->postcodes.push_back(std::move(p));
  }
  // "no postcodes" is reported only when no other error was recorded, so it does not add to the
  // errors of the rows themselves.
  if (csv->Ok() && m_wave->postcodes.empty() && !m_issues.HasErrors())
    m_issues.Error("postcodes.csv: no postcodes");
}

void TWaveReader::stations() {
  auto csv = open("stations.csv");
  // One slot for each possible station number 0..9998. A 1 marks a number accepted from this file.
  m_station.assign(9999, 0);
  auto cNumber = csv->Required("number"), cName = csv->Required("name"),
       cIndustry = csv->Required("industry_code");
  auto cCommercial = csv->Column("commercial"), cNational = csv->Column("national"),
       cPeriodicity = csv->Column("periodicity"), cGuid = csv->Column("guid"),
       cFingerprint = csv->Column("fingerprint"), cTrading = csv->Column("trading"),
       cSponsorship = csv->Column("sponsorship"), cAirtime = csv->Column("airtime"),
       cClosed = csv->Column("no_longer_reporting");
  // A misspelt optional column would quietly take its default for every
  // station (commercial: none of them).
  csv->RefuseUnknownColumns();
  if (!cNumber || !cName || !cIndustry)
    return;
  m_stationsRead = true;
  std::set<std::string> guids;
  std::vector<std::string> f;
  while (csv->Next(f)) {
    TStationRow s;
    long long n = 0;
    if (!ParseInt(f[*cNumber], 0, 9998, n)) {
      m_issues.Error(csv->Where(*cNumber) + ": station number " + f[*cNumber] +
                     " is not a whole number from 0 to 9998");
      continue;
    }
    s.id = static_cast<int>(n);
    s.name = f[*cName];
    s.industryCode = f[*cIndustry];
    if (s.name.empty()) {
      m_issues.Error(csv->Where(*cName) + ": station " + std::to_string(s.id) + " has no name");
      continue;
    }
    bool bad = false;
    // Every optional flag column that is present must hold a flag ParseFlag knows. An empty cell
    // is 0, and all bad cells of the row are reported.
    for (auto [col, out] :
         {std::pair{cCommercial, &s.commercial}, std::pair{cNational, &s.national},
          std::pair{cTrading, &s.trading}, std::pair{cSponsorship, &s.sponsorship},
          std::pair{cAirtime, &s.airtime}, std::pair{cClosed, &s.noLongerReporting}})
      if (col && !ParseFlag(f[*col], *out)) {
        m_issues.Error(csv->Where(*col) + ": \"" + f[*col] + "\" is not 1 or 0 (yes or no)");
        bad = true;
      }
    if (cPeriodicity && !f[*cPeriodicity].empty()) {
      if (!ParseInt(f[*cPeriodicity], 1, 12, n)) {
        m_issues.Error(csv->Where(*cPeriodicity) + ": periodicity " + f[*cPeriodicity] +
                       " is not a whole number from 1 to 12");
        bad = true;
      }
      s.periodicity = static_cast<int>(n);
    }
    // Without the columns of the trade, a commercial station sells airtime.
    if (!cTrading)
      s.trading = s.commercial;
    if (!cAirtime)
      s.airtime = s.commercial;
    if (cGuid)
      s.guid = f[*cGuid];
    if (cFingerprint)
      s.fingerprint = f[*cFingerprint];
    // GUIDs must be unique within the file. Empty GUIDs are not compared; WriteStations keeps a
    // known station's GUID or makes a new one.
    if (!s.guid.empty() && !guids.insert(s.guid).second) {
      m_issues.Error(csv->Where(*cGuid) + ": GUID " + s.guid + " appears twice");
      bad = true;
    }
    if (bad)
      continue;
    // Duplicates and combination numbers are checked last, so a row with other errors does not
    // claim its number and cause a second, misleading error.
    if (m_station[static_cast<std::size_t>(s.id)]) {
      m_issues.Error(csv->Where(*cNumber) + ": station " + std::to_string(s.id) + " appears twice");
      continue;
    }
    if (m_combinations.count(s.id)) {
      m_issues.Error(csv->Where(*cNumber) + ": station " + std::to_string(s.id) +
                     " is a user's combination station in the database");
      continue;
    }
    m_station[static_cast<std::size_t>(s.id)] = 1;
    m_wave->stations.push_back(std::move(s));
  }
  if (csv->Ok() && m_wave->stations.empty() && !m_issues.HasErrors())
    m_issues.Error("stations.csv: no stations");
}

void TWaveReader::stationAreas() {
  auto csv = open("station_areas.csv");
  auto cStation = csv->Required("station"), cPostcode = csv->Required("postcode");
  csv->RefuseUnknownColumns();
  // Both stations and postcodes must have been read; otherwise every row would fail its lookup.
  if (!cStation || !cPostcode || !m_stationsRead || !m_postcodesRead)
    return;
  std::set<std::pair<int, std::size_t>> seen;
  std::vector<std::string> f;
  while (csv->Next(f)) {
    long long n = 0;
    // ParseInt keeps n within 0..9998 before m_station is indexed, and || skips the lookup when
    // parsing fails.
    if (!ParseInt(f[*cStation], 0, 9998, n) || !m_station[static_cast<std::size_t>(n)]) {
      m_issues.Error(csv->Where(*cStation) + ": station " + f[*cStation] +
                     " is not in stations.csv");
      continue;
    }
    auto pc = m_postcodeIndex.find(f[*cPostcode]);
    if (pc == m_postcodeIndex.end()) {
      m_issues.Error(csv->Where(*cPostcode) + ": postcode " + f[*cPostcode] +
                     " is not in postcodes.csv");
      continue;
    }
    // A station and postcode pair may appear once; the pair is compared by postcode index, so it
    // does not depend on how the code is spelled in each row.
    if (!seen.emplace(static_cast<int>(n), pc->second).second) {
      m_issues.Error(csv->Where(*cPostcode) + ": station " + f[*cStation] + " and postcode " +
                     f[*cPostcode] + " appear twice");
      continue;
    }
    m_wave->stationAreas.emplace_back(static_cast<int>(n), pc->second);
  }
}

void TWaveReader::questions() {
  auto csv = open("questions.csv");
  auto cNumber = csv->Required("number"), cName = csv->Required("name");
  auto cShort = csv->Column("short_name"), cGroup = csv->Column("group"),
       cSub = csv->Column("subgroup"), cPosition = csv->Column("position");
  csv->RefuseUnknownColumns();
  if (!cNumber || !cName)
    return;
  m_questionsRead = true;
  std::vector<std::string> f;
  long long next = 0;
  while (csv->Next(f)) {
    TQuestionRow q;
    long long n = 0;
    // The range -32767..32767 lets every question number fit in the 16 bits Put16 writes.
    if (!ParseInt(f[*cNumber], -32767, 32767, n)) {
      m_issues.Error(csv->Where(*cNumber) + ": question number " + f[*cNumber] +
                     " is not a whole number from -32767 to 32767");
      continue;
    }
    q.id = static_cast<int>(n);
    q.name = f[*cName];
    if (q.name.empty()) {
      m_issues.Error(csv->Where(*cName) + ": question " + f[*cNumber] + " has no name");
      continue;
    }
    q.shortName = cShort ? f[*cShort] : std::string();
    q.group = cGroup ? f[*cGroup] : std::string();
    q.subgroup = cSub ? f[*cSub] : std::string();
    // A question needs both a group and a subgroup or neither. With only one of them, the question
    // is reported and skipped.
    if (q.subgroup.empty() != q.group.empty()) {
      m_issues.Error(csv->Where(q.group.empty() ? *cGroup : *cSub) + ": question " + f[*cNumber] +
                     " needs both a group and a subgroup, or neither");
      continue;
    }
    // next counts the rows accepted so far, and rows skipped earlier do not count. Three rows
    // without a position get 0, 1 and 2, and a given position replaces this value.
    q.position = next++;
    if (cPosition && !f[*cPosition].empty() && !ParseInt(f[*cPosition], 0, 1'000'000, q.position)) {
      m_issues.Error(csv->Where(*cPosition) + ": position " + f[*cPosition] +
                     " is not a whole number from 0 to 1000000");
      continue;
    }
    if (!m_questionIndex.emplace(q.id, m_wave->questions.size()).second) {
      m_issues.Error(csv->Where(*cNumber) + ": question " + f[*cNumber] + " appears twice");
      continue;
    }
    m_wave->questions.push_back(std::move(q));
  }
}

void TWaveReader::answers() {
  auto csv = open("answers.csv");
  auto cQuestion = csv->Required("question"), cCode = csv->Required("code"),
       cLabel = csv->Required("label");
  csv->RefuseUnknownColumns();
  // Without questions.csv the answers cannot be tied to questions, so the file's columns are
  // checked but its rows are not read.
  if (!cQuestion || !cCode || !cLabel || !m_questionsRead)
    return;
  std::vector<std::string> f;
  while (csv->Next(f)) {
    long long q = 0, code = 0;
    if (!ParseInt(f[*cQuestion], -32767, 32767, q) || !m_questionIndex.count(static_cast<int>(q))) {
      m_issues.Error(csv->Where(*cQuestion) + ": question " + f[*cQuestion] +
                     " is not in questions.csv");
      continue;
    }
    if (!ParseInt(f[*cCode], -32767, 32767, code)) {
      m_issues.Error(csv->Where(*cCode) + ": answer code " + f[*cCode] +
                     " is not a whole number from -32767 to 32767");
      continue;
    }
    // Question -6 is skipped only after its code is checked, so a bad code is still reported.
    if (q == -6) {
      m_issues.Warning(csv->Where() + ": the answers of question -6 are the surveys, which the "
                                      "service keeps itself; not read");
      continue;
    }
    // m_codes gathers the codes per question for the respondent and diary checks. A code given
    // twice for one question is reported, and the first label stays.
    if (!m_codes[static_cast<int>(q)].insert(static_cast<int>(code)).second) {
      m_issues.Error(csv->Where(*cCode) + ": question " + f[*cQuestion] + " has answer " +
                     f[*cCode] + " twice");
      continue;
    }
    m_wave->answers.push_back({static_cast<int>(q), static_cast<int>(code), f[*cLabel]});
  }
}

void TWaveReader::addRespondent(const std::function<std::string(const std::string &)> &column,
                                const std::string &key, double weight, const std::string &postcode,
                                const std::vector<std::pair<int, int>> &answers, bool codesChecked,
                                bool refused) {
  const TManifest &m = m_wave->manifest;
  // Every check runs even after a failure, so all of a respondent's problems are reported at once.
  // A refused respondent goes into m_refused so that the diary skips its records without another
  // error.
  bool bad = refused;
  if (key.empty()) {
    m_issues.Error(column(m.respondentColumn) + ": the respondent has no ID");
    bad = true;
  }
  if (!(weight > 0) || !std::isfinite(weight)) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", weight);
    m_issues.Error(column(m.weightColumn) + ": weight " + text + " is not a positive number");
    bad = true;
  }
  auto pc = m_postcodeIndex.find(postcode);
  if (pc == m_postcodeIndex.end()) {
    m_issues.Error(column(m.postcodeColumn) + ": postcode " +
                   (postcode.empty() ? "(empty)" : postcode) + " is not in postcodes.csv");
    bad = true;
  }
  TRespondent r;
  r.answers.reserve(4 * answers.size());
  // known caches the m_codes entry of the last question looked up. Answers of one question come
  // together, so each question is looked up once per run.
  auto known = m_codes.end();
  int knownOf = INT_MIN; // the question `known` is of
  for (const auto &[q, code] : answers) {
    if (!codesChecked && q != knownOf) {
      known = m_codes.find(q);
      knownOf = q;
    }
    // A question without answers in answers.csv is a number (such as an
    // age): any whole number does.
    if (!codesChecked && known != m_codes.end() && !known->second.count(code)) {
      m_issues.Error(column(std::to_string(q)) + ": answer " + std::to_string(code) +
                     " is not an answer of question " + std::to_string(q) + " in answers.csv");
      bad = true;
    }
    // Answers are encoded even for a respondent who will be refused; r is then simply dropped.
    Put16(r.answers, q);
    Put16(r.answers, code);
  }
  if (bad) {
    m_refused.insert(key);
    return;
  }
  // The first respondent with a key keeps it; a later one is reported and not added.
  if (!m_respondentIndex.emplace(key, static_cast<std::uint32_t>(m_wave->respondents.size()))
           .second) {
    m_issues.Error(column(m.respondentColumn) + ": respondent " + key + " appears twice");
    return;
  }
  // pc is valid here because a missing postcode set bad and returned above.
  r.postcode = pc->second;
  r.weight = weight;
  m_respondentKey.push_back(key);
  m_wave->respondents.push_back(std::move(r));
}

void TWaveReader::respondentsCsv() {
  const TManifest &m = m_wave->manifest;
  auto csv = open("respondents.csv");
  auto cId = csv->Required(m.respondentColumn), cWeight = csv->Required(m.weightColumn),
       cPostcode = csv->Required(m.postcodeColumn);
  // Without questions.csv no header can be matched to a question, so no row is read.
  if (!m_questionsRead)
    return;
  // Every other column is a question, headed by its number (told even
  // when a column of the respondent is missing: it may be this one,
  // misspelt).
  std::vector<std::pair<std::size_t, int>> questionColumns;
  for (std::size_t i = 0; i < csv->Header().size(); ++i) {
    // An empty optional never equals i, so when a respondent column is missing every header here
    // is checked as a question.
    if (i == cId || i == cWeight || i == cPostcode)
      continue;
    long long q = 0;
    if (!ParseInt(csv->Header()[i], -32767, 32767, q) ||
        !m_questionIndex.count(static_cast<int>(q))) {
      std::string hint;
      // A header within an edit distance of 2 of a respondent, weight or postcode column is
      // offered as a likely misspelling: "wieght" suggests weight.
      for (const std::string *name : {&m.respondentColumn, &m.weightColumn, &m.postcodeColumn})
        if (EditDistance(csv->Header()[i], *name, 2) <= 2)
          hint = "; did you mean " + *name + "?";
      m_issues.Error("respondents.csv line 1: column " + csv->Header()[i] +
                     " is not the number of a question in questions.csv" + hint);
      continue;
    }
    questionColumns.emplace_back(i, static_cast<int>(q));
  }
  if (!cId || !cWeight || !cPostcode || !m_postcodesRead)
    return;
  m_respondentsRead = true;
  std::vector<std::string> f;
  std::vector<std::pair<int, int>> answers; // question, code
  while (csv->Next(f)) {
    double weight = 0;
    // A weight that is not a number refuses the row before its answers are parsed. addRespondent
    // checks that a parsed weight is positive.
    if (!ParseNumber(f[*cWeight], weight)) {
      m_issues.Error(csv->Where(*cWeight) + ": weight " +
                     (f[*cWeight].empty() ? "(empty)" : f[*cWeight]) + " is not a positive number");
      m_refused.insert(f[*cId]);
      continue;
    }
    answers.clear();
    bool bad = false;
    for (auto [col, q] : questionColumns) {
      const std::string &cell = f[col];
      if (cell.empty())
        continue;
      // Several answers of one question are separated by semicolons.
      std::size_t from = 0;
      // The cell is split at ';' and each piece is trimmed of blanks: "1; 3" gives codes 1 and 3
      // for the column's question. An empty piece, as in "1;;3", fails ParseInt, and the rest of
      // the cell is not read.
      for (;;) {
        const auto semi = cell.find(';', from);
        std::string one =
            cell.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        one.erase(0, one.find_first_not_of(' '));
        one.erase(one.find_last_not_of(' ') + 1);
        long long code = 0;
        if (!ParseInt(one, -32767, 32767, code)) {
          m_issues.Error(csv->Where(col) + ": answer \"" + one +
                         "\" is not a whole number (several answers are separated by \";\")");
          bad = true;
          break;
        }
        answers.emplace_back(q, static_cast<int>(code));
        if (semi == std::string::npos)
          break;
        from = semi + 1;
      }
    }
    if (bad) {
      m_refused.insert(f[*cId]);
      continue;
    }
    // Messages name the CSV line and the column. The codes are then checked against answers.csv in
    // addRespondent.
    addRespondent([&](const std::string &name) { return csv->Where() + ", column " + name; },
                  f[*cId], weight, f[*cPostcode], answers, false);
  }
  if (csv->Ok() && m_wave->respondents.empty() && !m_issues.HasErrors())
    m_issues.Error("respondents.csv: no respondents");
}

void TWaveReader::respondentsSav() {
  const TManifest &m = m_wave->manifest;
  const std::string file = "respondents.sav";
  // The size is checked before the file is copied out, so an oversized member is never extracted.
  if (m_bundle.Size(file) > m_options.maxFileBytes) {
    m_issues.Error(file + ": " + std::to_string(m_bundle.Size(file)) +
                   " bytes is more than the limit of " + std::to_string(m_options.maxFileBytes) +
                   " bytes a file may hold");
    return;
  }
  std::unique_ptr<TBundleFile> local;
  try {
    // ReadStat reads files: a .zip's member is copied out first.
    local = std::make_unique<TBundleFile>(m_bundle, file, m_options.maxFileBytes);
  } catch (const std::exception &e) {
    m_issues.Error(file + ": cannot be read: " + e.what());
    return;
  }
  TSavRespondents sav;
  // The questions come first, then each respondent as its case is read.
  bool questionsTaken = false;
  // Adds the .sav's questions after any from questions.csv, which beside a .sav are only report
  // dimensions, with positions continuing from theirs. Their value labels become answers and
  // m_codes entries. Marking questions and respondents as read lets tabs() and diary() run.
  auto takeQuestions = [&] {
    questionsTaken = true;
    m_questionsRead = m_respondentsRead = true;
    long long position = static_cast<long long>(m_wave->questions.size());
    for (const auto &q : sav.questions) {
      m_questionIndex.emplace(q.id, m_wave->questions.size());
      m_wave->questions.push_back({q.id, q.name, q.shortName, {}, {}, position++});
      for (const auto &[code, label] : q.answers) {
        m_codes[q.id].insert(code);
        m_wave->answers.push_back({q.id, code, label});
      }
    }
  };
  const bool read = ReadSavRespondents(
      local->Path(), m.respondentColumn, m.weightColumn, m.postcodeColumn, sav,
      [&](TSavRespondent &r) {
        // Without postcodes every case would fail its postcode lookup, so cases are passed over
        // and nothing from the .sav is taken.
        if (!m_postcodesRead)
          return;
        // By the first case, ReadSavRespondents has filled sav.questions, so they are taken before
        // the first respondent is added.
        if (!questionsTaken)
          takeQuestions();
        const std::string where = file + " case " + std::to_string(r.caseNumber);
        // codesChecked is true because the .sav reader checked the codes against the value labels.
        // Its refusal is passed on so that the other fields are still checked. The column lambda
        // turns a manifest column name into the variable as the file spells it.
        addRespondent(
            [&](const std::string &name) {
              return where + ", variable " +
                     (name == m.respondentColumn ? r.keyVariable
                      : name == m.weightColumn   ? r.weightVariable
                      : name == m.postcodeColumn ? r.postcodeVariable
                                                 : name);
            },
            r.key, r.weight, r.postcode, r.answers, true, r.refused);
      },
      m_issues);
  // The local copy is released as soon as ReadStat has finished with it.
  local.reset();
  if (!read || !m_postcodesRead)
    return;
  // A file with no cases still brings its questions.
  if (!questionsTaken)
    takeQuestions();
  if (m_wave->respondents.empty() && !m_issues.HasErrors())
    m_issues.Error(file + ": no respondents");
}

void TWaveReader::tabs() {
  if (!m_bundle.Has("question_tabs.csv"))
    return;
  auto csv = open("question_tabs.csv");
  auto cTab = csv->Required("tab"), cQuestions = csv->Required("questions");
  csv->RefuseUnknownColumns();
  if (!cTab || !cQuestions || !m_questionsRead)
    return;
  std::vector<std::string> f;
  std::set<std::string> names;
  while (csv->Next(f)) {
    std::string ids;
    // The questions are separated by blanks. Each valid number is stored followed by a comma, so
    // "3 1" gives "3,1,".
    std::istringstream in(f[*cQuestions]);
    std::string one;
    bool bad = false;
    while (in >> one) {
      long long q = 0;
      if (!ParseInt(one, -32767, 32767, q) || !m_questionIndex.count(static_cast<int>(q))) {
        m_issues.Error(csv->Where(*cQuestions) + ": question " + one + " is not a question of " +
                       "the bundle");
        bad = true;
        continue;
      }
      ids += std::to_string(q) + ",";
    }
    // The name is checked after the questions, so a row reports every problem it has.
    if (f[*cTab].empty() || !names.insert(f[*cTab]).second) {
      m_issues.Error(csv->Where(*cTab) + ": every tab needs a name of its own");
      bad = true;
    }
    if (!bad)
      m_wave->tabs.emplace_back(f[*cTab], ids);
  }
}

void TWaveReader::diary() {
  // A wave without a diary needs no diary.csv. When one is given anyway, it is read and refused
  // below if it has rows.
  if (m_wave->manifest.noDiary && !m_bundle.Has("diary.csv")) {
    m_heard.assign(9999, false);
    return;
  }
  auto csv = open("diary.csv");
  auto cId = csv->Required(m_wave->manifest.respondentColumn), cStation = csv->Required("station"),
       cDay = csv->Required("day"), cStart = csv->Required("start"), cEnd = csv->Required("end"),
       cPlace = csv->Required("place"), cPlatform = csv->Required("platform");
  csv->RefuseUnknownColumns();
  // The diary needs the respondents and stations; without them each row would fail its lookups.
  if (!cId || !cStation || !cDay || !cStart || !cEnd || !cPlace || !cPlatform ||
      !m_respondentsRead || !m_stationsRead)
    return;
  m_heard.assign(9999, false);
  // Places and platforms are the answers of questions -5 and -11 when the
  // bundle lists them.
  const std::set<int> *places = nullptr, *platforms = nullptr;
  if (auto it = m_codes.find(-5); it != m_codes.end())
    places = &it->second;
  if (auto it = m_codes.find(-11); it != m_codes.end())
    platforms = &it->second;
  const std::string answersFile = "answers.csv"; // beside a .sav as well
  std::vector<std::string> f;
  std::size_t rows = 0;
  while (csv->Next(f)) {
    ++rows;
    bool bad = false;
    auto r = m_respondentIndex.find(f[*cId]);
    // Rows of a respondent refused earlier are skipped silently, because that respondent's error
    // has already been reported.
    if (r == m_respondentIndex.end() && m_refused.count(f[*cId]))
      continue; // its respondent's error is told already
    if (r == m_respondentIndex.end()) {
      m_issues.Error(csv->Where(*cId) + ": respondent " + f[*cId] + " is not in the respondents");
      bad = true;
    }
    long long station = 0;
    if (!ParseInt(f[*cStation], 0, 9998, station) ||
        !m_station[static_cast<std::size_t>(station)]) {
      m_issues.Error(csv->Where(*cStation) + ": station " + f[*cStation] +
                     " is not in stations.csv");
      bad = true;
    }
    const int day = ParseDay(f[*cDay]);
    if (day < 0) {
      m_issues.Error(csv->Where(*cDay) + ": day " + f[*cDay] + " is not Mon to Sun or 1 to 7");
      bad = true;
    }
    const int start = ParseClock(f[*cStart]);
    int end = ParseClock(f[*cEnd]);
    for (auto [col, value] : {std::pair{*cStart, start}, std::pair{*cEnd, end}})
      if (value < 0) {
        m_issues.Error(csv->Where(col) + ": " + f[col] +
                       " is not a time of the broadcast day (HH:MM from 04:00 to 04:00)");
        bad = true;
      }
    if (end == 0)
      end = 1440; // 04:00 as an end is the end of the broadcast day
    if (start >= 0 && end >= 0) {
      if (end == start) {
        m_issues.Error(csv->Where(*cEnd) + ": the record from " + f[*cStart] + " to " + f[*cEnd] +
                       " lasts no time");
        bad = true;
      } else if (end < start) {
        // Either a record past 04:00, which belongs to two broadcast days,
        // or a mistake in the times: the importer does not guess which.
        static const char *const dayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        // For a record from 03:00 to 05:00 on Mon, start is 1380 and end 60. The message suggests
        // Mon 03:00 to 04:00 and Tue 04:00 to 05:00.
        const std::string today = day >= 0 ? dayNames[day] : f[*cDay];
        const std::string tomorrow = day >= 0 ? dayNames[(day + 1) % 7] : "the next day";
        m_issues.Error(csv->Where(*cEnd) + ": the record ends (" + f[*cEnd] +
                       ") before it starts (" + f[*cStart] +
                       ") in the broadcast day from 04:00; if it runs past 04:00, write it as "
                       "two records, " +
                       today + " " + f[*cStart] + " to 04:00 and " + tomorrow + " 04:00 to " +
                       f[*cEnd] + ", else correct the times");
        bad = true;
      }
    }
    long long place = 0, platform = 0;
    // Places and platforms must fit one byte of the stored diary; the -5 and -11 answers narrow
    // them further when listed.
    if (!ParseInt(f[*cPlace], 0, 255, place) ||
        (places && !places->count(static_cast<int>(place)))) {
      m_issues.Error(csv->Where(*cPlace) + ": place " + f[*cPlace] +
                     (places ? " is not an answer of question -5 in " + answersFile
                             : std::string(" is not a whole number from 0 to 255")));
      bad = true;
    }
    if (!ParseInt(f[*cPlatform], 0, 255, platform) ||
        (platforms && !platforms->count(static_cast<int>(platform)))) {
      m_issues.Error(csv->Where(*cPlatform) + ": platform " + f[*cPlatform] +
                     (platforms ? " is not an answer of question -11 in " + answersFile
                                : std::string(" is not a whole number from 0 to 255")));
      bad = true;
    }
    if (bad)
      continue;
    // line keeps the file line for the overlap messages in creditDiaries, which run after the
    // whole file is read.
    m_records.push_back({r->second, static_cast<std::uint32_t>(csv->Line()),
                         static_cast<std::uint16_t>(station), static_cast<std::uint16_t>(start),
                         static_cast<std::uint16_t>(end), static_cast<std::uint8_t>(day),
                         static_cast<std::uint8_t>(place), static_cast<std::uint8_t>(platform)});
  }
  // A file that could not be read to its end is not credited, and its record count is not judged.
  if (!csv->Ok())
    return;
  // rows counts every data row, including those of refused respondents and those with errors.
  if (m_wave->manifest.noDiary && rows > 0)
    m_issues.Error("diary.csv: survey.ini says the wave has no diary (diary = none), but the file "
                   "has " +
                   std::to_string(rows) + " records");
  else if (!m_wave->manifest.noDiary && rows == 0)
    m_issues.Error("diary.csv: no diary records, only the header; a wave without listening says "
                   "so in survey.ini with \"diary = none\"");
  creditDiaries();
}

// Each respondent's records, checked against each other and credited: a
// segment counts for a station when the respondent listened to it for the
// manifest's credit_minutes within the segment (over all their records of
// it, each minute once), and then once, on the first of those records. A
// record left with no segment stays out of the stored diary. Records keep
// the file's order within the respondent.
void TWaveReader::creditDiaries() {
  const TManifest &m = m_wave->manifest;
  // A counting sort groups the records by respondent while keeping the file's order. For
  // respondents 1, 0, 1 in the file, first becomes [0, 1, 3] and order becomes [1, 0, 2]:
  // respondent 0 gets record 1, and respondent 1 gets records 0 and 2.
  const std::size_t people = m_wave->respondents.size();
  // The records of respondent r are order[first[r] .. first[r + 1]), in the
  // file's order.
  std::vector<std::uint32_t> first(people + 1, 0), order(m_records.size());
  for (const TDiaryRecord &d : m_records)
    ++first[d.respondent + 1];
  for (std::size_t r = 0; r < people; ++r)
    first[r + 1] += first[r];
  {
    std::vector<std::uint32_t> at(first.begin(), first.end() - 1);
    for (std::uint32_t i = 0; i < m_records.size(); ++i)
      order[at[m_records[i].respondent]++] = i;
  }
  std::vector<std::uint32_t> mine, kept, byStation;
  std::vector<std::uint8_t> from, to; // the credited segments of each record (from > to: none)
  std::array<int, kSegmentsPerDay> minutes{};
  std::array<bool, kSegmentsPerDay> credited{};
  for (std::size_t r = 0; r < people; ++r) {
    mine.assign(order.begin() + first[r], order.begin() + first[r + 1]);
    if (mine.empty())
      continue;
    // Overlaps are about the minutes written: a switch of station at 07:10
    // inside the quarter-hour from 07:00 is none.
    kept.clear();
    // Each record is compared with the records of the same respondent kept before it. Half-open
    // minute spans that merely touch, 07:00-07:10 and 07:10-07:30, do not overlap. An overlapping
    // record is reported once, at its first clash, and left out of kept.
    for (std::uint32_t i : mine) {
      const TDiaryRecord &d = m_records[i];
      bool overlap = false;
      if (!m.allowOverlaps)
        for (std::uint32_t k : kept) {
          const TDiaryRecord &o = m_records[k];
          if (o.day == d.day && o.start < d.end && d.start < o.end) {
            m_issues.Error("diary.csv line " + std::to_string(d.line) +
                           ", column start: respondent " + m_respondentKey[r] + "'s record from " +
                           ClockOfMinute(d.start) + " to " + ClockOfMinute(d.end) +
                           " overlaps their record from " + ClockOfMinute(o.start) + " to " +
                           ClockOfMinute(o.end) + " (line " + std::to_string(o.line) +
                           ") on the same day");
            overlap = true;
            break;
          }
        }
      if (!overlap)
        kept.push_back(i);
    }
    // Once any error exists nothing will be written, so crediting is skipped; overlaps are still
    // checked for every respondent so that all of them get reported.
    if (m_issues.HasErrors())
      continue;
    // By day and station, each in the order of the start.
    // Positions in `kept`.
    byStation.resize(kept.size());
    for (std::uint32_t k = 0; k < kept.size(); ++k)
      byStation[k] = k;
    // The stable sort puts records of one day and station together, ordered by start. Ties keep
    // the file's order, which decides the first record that touches a segment.
    std::stable_sort(byStation.begin(), byStation.end(), [&](std::uint32_t a, std::uint32_t b) {
      const TDiaryRecord &x = m_records[kept[a]], &y = m_records[kept[b]];
      return std::tie(x.day, x.station, x.start) < std::tie(y.day, y.station, y.start);
    });
    // Starting with from 1 and to 0 marks a record with no credited segment until it is given
    // some.
    from.assign(kept.size(), 1);
    to.assign(kept.size(), 0);
    for (std::size_t g = 0; g < byStation.size();) {
      const TDiaryRecord &head = m_records[kept[byStation[g]]];
      std::size_t e = g;
      while (e < byStation.size() && m_records[kept[byStation[e]]].day == head.day &&
             m_records[kept[byStation[e]]].station == head.station)
        ++e;
      // The minutes of the station in each segment, each minute once.
      const int lo = SegmentOfMinute(head.start);
      int hi = lo, coveredTo = 0;
      for (std::size_t k = g; k < e; ++k) {
        const TDiaryRecord &d = m_records[kept[byStation[k]]];
        // coveredTo skips minutes an earlier record of the group already counted. With 07:00-07:20
        // and 07:10-07:30, the second adds only 07:20 to 07:30, so segment 9 gets 15 minutes in
        // all, not 25.
        const int a = std::max<int>(d.start, coveredTo), b = d.end;
        for (int sg = SegmentOfMinute(a); a < b && sg <= SegmentOfMinute(b - 1); ++sg) {
          const int segEnd = sg + 1 < kSegmentsPerDay ? SegmentStartMinute(sg + 1) : 1440;
          minutes[static_cast<std::size_t>(sg)] +=
              std::min(b, segEnd) - std::max(a, SegmentStartMinute(sg));
        }
        coveredTo = std::max<int>(coveredTo, b);
        hi = std::max(hi, SegmentOfMinute(d.end - 1));
      }
      // The minutes are cleared from lo to hi, every segment the group touched, so the array is
      // zero for the next group.
      for (int sg = lo; sg <= hi; ++sg) {
        credited[static_cast<std::size_t>(sg)] =
            minutes[static_cast<std::size_t>(sg)] >= m.creditMinutes;
        minutes[static_cast<std::size_t>(sg)] = 0;
      }
      // Each credited segment goes to the first record that touches it;
      // with overlapping records allowed, each record counts as written.
      int taken = -1; // the last segment given to a record
      for (std::size_t k = g; k < e; ++k) {
        const TDiaryRecord &d = m_records[kept[byStation[k]]];
        // Without overlaps, a record starts after the last segment given out. With credit_minutes
        // 5, records from 07:00 to 07:03 and from 07:10 to 07:14 add up to 7 minutes in segment 8;
        // the first record gets it, and the second gets nothing and is dropped. Inner segments lie
        // wholly inside a record and last at least 15 minutes, so only the ends get trimmed.
        int a = std::max(SegmentOfMinute(d.start), m.allowOverlaps ? 0 : taken + 1),
            b = SegmentOfMinute(d.end - 1);
        while (a <= b && !credited[static_cast<std::size_t>(a)])
          ++a;
        while (b >= a && !credited[static_cast<std::size_t>(b)])
          --b;
        const std::size_t slot = byStation[k];
        if (a <= b) {
          from[slot] = static_cast<std::uint8_t>(a);
          to[slot] = static_cast<std::uint8_t>(b);
          taken = std::max(taken, b);
        }
      }
      g = e;
    }
    // Each kept, credited record is added in the file's order as 7 bytes: station, day, first and
    // last credited segment, place, platform.
    std::string &diary = m_wave->respondents[r].diary;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (from[k] > to[k])
        continue;
      const TDiaryRecord &d = m_records[kept[k]];
      Put16(diary, d.station);
      diary.push_back(static_cast<char>(d.day));
      diary.push_back(static_cast<char>(from[k]));
      diary.push_back(static_cast<char>(to[k]));
      diary.push_back(static_cast<char>(d.place));
      diary.push_back(static_cast<char>(d.platform));
      m_heard[d.station] = true;
    }
  }
  // The count includes records left without a segment. The records are freed because nothing reads
  // them after this.
  m_wave->diaryRecords = m_records.size();
  m_records.clear();
  m_records.shrink_to_fit();
}

void TWaveReader::audiences() {
  if (!m_bundle.Has("audiences.csv"))
    return;
  auto csv = open("audiences.csv");
  auto cName = csv->Required("name"), cSelection = csv->Required("selection");
  auto cGuid = csv->Column("guid");
  csv->RefuseUnknownColumns();
  if (!cName || !cSelection)
    return;
  std::set<std::string> names;
  std::vector<std::string> f;
  while (csv->Next(f)) {
    // Names must be unique within the file, and a name may not be empty.
    if (f[*cName].empty() || !names.insert(f[*cName]).second) {
      m_issues.Error(csv->Where(*cName) + ": every audience needs a name of its own");
      continue;
    }
    // The only check on a selection is that it is non-empty and ends with '~'.
    if (f[*cSelection].empty() || f[*cSelection].back() != '~') {
      m_issues.Error(csv->Where(*cSelection) + ": \"" + f[*cSelection] +
                     "\" is not a selection (conditions each ended by \"~\")");
      continue;
    }
    m_wave->audiences.push_back({cGuid ? f[*cGuid] : std::string(), f[*cName], f[*cSelection]});
  }
}

void TWaveReader::dayParts() {
  if (!m_bundle.Has("dayparts.csv"))
    return;
  auto csv = open("dayparts.csv");
  static const char *const days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  auto cGroup = csv->Required("group"), cName = csv->Required("name");
  std::optional<std::size_t> cDays[7];
  // All seven day columns are required. A day part without a given day leaves that cell empty, not
  // out.
  for (int d = 0; d < 7; ++d)
    cDays[d] = csv->Required(days[d]);
  auto cGuid = csv->Column("guid"), cGroupGuid = csv->Column("group_guid");
  csv->RefuseUnknownColumns();
  if (!cGroup || !cName)
    return;
  for (const auto &c : cDays)
    if (!c)
      return;
  std::vector<std::string> f;
  while (csv->Next(f)) {
    TDayPartRow p;
    p.group = f[*cGroup];
    p.name = f[*cName];
    p.guid = cGuid ? f[*cGuid] : std::string();
    p.groupGuid = cGroupGuid ? f[*cGroupGuid] : std::string();
    bool bad = p.group.empty() || p.name.empty();
    if (bad)
      m_issues.Error(csv->Where(p.group.empty() ? *cGroup : *cName) +
                     ": empty; a day part needs its group and its name");
    for (int d = 0; d < 7; ++d) {
      const std::string &cell = f[*cDays[d]];
      p.segments[2 * static_cast<std::size_t>(d)] = -1;
      p.segments[2 * static_cast<std::size_t>(d) + 1] = -1;
      if (cell.empty())
        continue;
      // "HH:MM-HH:MM"; a span past 04:00 wraps into the next day, as the
      // analyser's own day parts do.
      const auto dash = cell.find('-');
      const int from = dash == std::string::npos ? -1 : ParseClock(cell.substr(0, dash));
      int to = dash == std::string::npos ? -1 : ParseClock(cell.substr(dash + 1));
      // An end of 04:00 is the end of the broadcast day, 1440, so "06:00-04:00" runs to the last
      // segment.
      if (to == 0)
        to = 1440;
      if (from < 0 || to < 0 || to == from) {
        m_issues.Error(csv->Where(*cDays[d]) + ": \"" + cell +
                       "\" is not a span of the day (HH:MM-HH:MM)");
        bad = true;
        continue;
      }
      // "06:00-07:00" gives from 120, which is segment 4, and last minute 179, which is segment 7.
      // "23:00-05:00" gives 72 and 1: first above last, which the export writes back the same way.
      p.segments[2 * static_cast<std::size_t>(d)] = SegmentOfMinute(from);
      p.segments[2 * static_cast<std::size_t>(d) + 1] = SegmentOfMinute((to + 1439) % 1440);
    }
    if (!bad)
      m_wave->dayParts.push_back(std::move(p));
  }
}

void TWaveReader::timeBands() {
  if (!m_bundle.Has("timebands.csv"))
    return;
  auto csv = open("timebands.csv");
  auto cNumber = csv->Required("number"), cName = csv->Required("name"),
       cStart = csv->Required("start"), cMinutes = csv->Required("minutes");
  auto cFactor = csv->Column("factor");
  csv->RefuseUnknownColumns();
  if (!cNumber || !cName || !cStart || !cMinutes)
    return;
  std::set<int> seen;
  std::vector<std::string> f;
  while (csv->Next(f)) {
    long long n = 0, minutes = 0;
    const int start = ParseClock(f[*cStart]);
    double factor = 0;
    // Numbers run from 1 and may not repeat; a number is recorded as seen even if a later field of
    // its row fails.
    if (!ParseInt(f[*cNumber], 1, 1'000'000, n) || !seen.insert(static_cast<int>(n)).second) {
      m_issues.Error(csv->Where(*cNumber) + ": time band " + f[*cNumber] +
                     " is not a number of its own from 1");
      continue;
    }
    if (start < 0) {
      m_issues.Error(csv->Where(*cStart) + ": " + f[*cStart] +
                     " is not a time of day (HH:MM); a time band is a start and its minutes");
      continue;
    }
    if (!ParseInt(f[*cMinutes], 1, 1440, minutes)) {
      m_issues.Error(csv->Where(*cMinutes) + ": " + f[*cMinutes] +
                     " is not a whole number of minutes from 1 to 1440");
      continue;
    }
    if (cFactor && !f[*cFactor].empty() && !ParseNumber(f[*cFactor], factor)) {
      m_issues.Error(csv->Where(*cFactor) + ": factor " + f[*cFactor] + " is not a number");
      continue;
    }
    // Without a factor, the band counts its quarter hours: a 60-minute band gets 4.
    if (!cFactor || f[*cFactor].empty())
      factor = static_cast<double>(minutes) / 15.0;
    // The start is stored as the clock minute from midnight: "06:00" is broadcast minute 120,
    // stored as 360.
    m_wave->timeBands.push_back(
        {static_cast<int>(n), f[*cName], (start + 240) % 1440, static_cast<int>(minutes), factor});
  }
}

void TWaveReader::rateCard() {
  if (!m_bundle.Has("rate_card.csv"))
    return;
  auto csv = open("rate_card.csv");
  auto cStation = csv->Required("station"), cRate = csv->Required("spot_rate");
  csv->RefuseUnknownColumns();
  // Without stations.csv, no station number could be checked, so no row is read.
  if (!cStation || !cRate || !m_stationsRead)
    return;
  std::set<int> seen;
  std::vector<std::string> f;
  while (csv->Next(f)) {
    long long station = 0;
    double rate = 0;
    if (!ParseInt(f[*cStation], 0, 9998, station) ||
        !m_station[static_cast<std::size_t>(station)]) {
      m_issues.Error(csv->Where(*cStation) + ": station " + f[*cStation] +
                     " is not in stations.csv");
      continue;
    }
    // The rate must be a finite number of 0 or more, and each station may have one rate.
    if (!ParseNumber(f[*cRate], rate) || rate < 0) {
      m_issues.Error(csv->Where(*cRate) + ": spot rate " + f[*cRate] +
                     " is not a number of 0 or more");
      continue;
    }
    if (!seen.insert(static_cast<int>(station)).second) {
      m_issues.Error(csv->Where(*cStation) + ": station " + f[*cStation] + " appears twice");
      continue;
    }
    m_wave->rates.emplace_back(static_cast<int>(station), rate);
  }
}

void TWaveReader::warnings() {
  if (m_wave->manifest.noDiary)
    return; // nobody listened, as the manifest says
  std::size_t silent = 0;
  std::string examples;
  // Respondents whose diary has no credited segment are counted; the first five keys are named.
  for (std::size_t r = 0; r < m_wave->respondents.size(); ++r)
    if (m_wave->respondents[r].diary.empty() && ++silent <= 5)
      examples += (examples.empty() ? "" : ", ") + m_respondentKey[r];
  if (silent > 0)
    m_issues.Warning(std::to_string(silent) + " respondent" + (silent == 1 ? "" : "s") +
                     " without listening (" + examples + (silent > 5 ? ", ..." : "") + ")");
  std::string unheard;
  std::size_t count = 0;
  // A station nobody was credited with is listed, up to ten numbers. m_heard is empty when the
  // diary was not read, and then no station is listed.
  for (const auto &s : m_wave->stations)
    if (!m_heard.empty() && !m_heard[static_cast<std::size_t>(s.id)] && ++count <= 10)
      unheard += (unheard.empty() ? "" : ", ") + std::to_string(s.id);
  if (count > 0)
    m_issues.Warning(std::to_string(count) + " station" + (count == 1 ? "" : "s") +
                     " nobody listened to (" + unheard + (count > 10 ? ", ..." : "") + ")");
}

// ---------------------------------------------------------------------------
// Writing the wave.

std::int64_t IdOf(TDb &db, const std::string &sql, const std::string &a, std::int64_t b = -1) {
  // Returns the id in the first column of the first row, or -1 when there is none. b is bound only
  // when it is 0 or more, so a query with a second parameter must be given a non-negative value.
  auto st = db.Prepare(sql);
  st.Bind(1, a);
  if (b >= 0)
    st.Bind(2, b);
  return st.Step() ? st.Integer(0) : -1;
}

// The geography of the wave: regions by name, areas by code, towns by name
// in their area, postcodes by code; rows already there are taken over. Each
// kind is looked up once.
class TGeographyWriter {
public:
  explicit TGeographyWriter(TDb &db) : m_db(db) {}

  // The id the postcode has (or gets) in the store.
  std::int64_t Write(const TPostcodeRow &p) {
    // The region goes first, then the area and then the town, because each needs the id of the one
    // before.
    const std::int64_t area = areaId(p, regionId(p.region));
    const std::int64_t town = townId(p.town, area);
    std::int64_t id = IdOf(m_db, "SELECT id FROM postcodes WHERE code = ?", p.code);
    if (id < 0) {
      id = m_db.Prepare("INSERT INTO postcodes(code, area_id, town_id, population) VALUES(?, ?, ?, "
                        "?) RETURNING id")
               .Bind(1, p.code)
               .Bind(2, area)
               .Bind(3, town)
               .Bind(4, static_cast<std::int64_t>(p.population))
               .Returned();
    } else {
      // A known postcode moves to the bundle's area and town and takes its population.
      m_db.Prepare("UPDATE postcodes SET area_id = ?, town_id = ?, population = ? WHERE id = ?")
          .Bind(1, area)
          .Bind(2, town)
          .Bind(3, static_cast<std::int64_t>(p.population))
          .Bind(4, id)
          .Run();
    }
    return id;
  }

private:
  std::int64_t regionId(const std::string &name) {
    // Regions are found by name, first by id, and never renamed; a new name makes a new region.
    if (auto it = m_regions.find(name); it != m_regions.end())
      return it->second;
    std::int64_t region =
        IdOf(m_db, "SELECT id FROM regions WHERE name = ? ORDER BY id LIMIT 1", name);
    if (region < 0) {
      region =
          m_db.Prepare("INSERT INTO regions(name) VALUES(?) RETURNING id").Bind(1, name).Returned();
    }
    m_regions[name] = region;
    return region;
  }

  std::int64_t areaId(const TPostcodeRow &p, std::int64_t region) {
    // The cache means an area code is written once per import, so the first postcode row with that
    // code decides the area's name and region.
    if (auto it = m_areas.find(p.areaCode); it != m_areas.end())
      return it->second;
    std::int64_t area = IdOf(m_db, "SELECT id FROM areas WHERE code = ?", p.areaCode);
    if (area < 0) {
      area = m_db.Prepare("INSERT INTO areas(code, name, region_id) VALUES(?, ?, ?) RETURNING id")
                 .Bind(1, p.areaCode)
                 .Bind(2, p.areaName)
                 .Bind(3, region)
                 .Returned();
    } else {
      m_db.Prepare("UPDATE areas SET name = ?, region_id = ? WHERE id = ?")
          .Bind(1, p.areaName)
          .Bind(2, region)
          .Bind(3, area)
          .Run();
    }
    m_areas[p.areaCode] = area;
    return area;
  }

  std::int64_t townId(const std::string &name, std::int64_t area) {
    // Towns are keyed by name together with area, so one name in two areas is two towns.
    if (auto it = m_towns.find({name, area}); it != m_towns.end())
      return it->second;
    std::int64_t town =
        IdOf(m_db, "SELECT id FROM towns WHERE name = ? AND area_id = ? ORDER BY id LIMIT 1", name,
             area);
    if (town < 0) {
      town = m_db.Prepare("INSERT INTO towns(name, area_id) VALUES(?, ?) RETURNING id")
                 .Bind(1, name)
                 .Bind(2, area)
                 .Returned();
    }
    m_towns[{name, area}] = town;
    return town;
  }

  TDb &m_db;
  // Caches of the ids found or made in this import.
  std::map<std::string, std::int64_t> m_regions, m_areas;
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> m_towns;
};

// Stations by number; a station named again keeps its GUID unless the
// bundle gives one. Then the postcodes each station covers.
void WriteStations(TDb &db, const TWave &w, const std::vector<std::int64_t> &postcodeIds) {
  auto exists = db.Prepare("SELECT guid FROM stations WHERE id = ?");
  auto insert =
      db.Prepare("INSERT INTO stations(id, guid, name, industry_code, fingerprint, is_commercial, "
                 "is_national, trading, sponsorship, airtime, periodicity, no_longer_reporting) "
                 "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto update = db.Prepare(
      "UPDATE stations SET guid = ?2, name = ?3, industry_code = ?4, fingerprint = ?5, "
      "is_commercial = ?6, is_national = ?7, trading = ?8, sponsorship = ?9, airtime = ?10, "
      "periodicity = ?11, no_longer_reporting = ?12 WHERE id = ?1");
  for (const TStationRow &s : w.stations) {
    exists.Bind(1, s.id);
    const bool known = exists.Step();
    // The bundle's GUID wins. Otherwise a known station keeps its stored GUID, and a new one gets
    // NewGuid(). Text is read before Reset, which ends the row.
    std::string guid = s.guid.empty() ? (known ? exists.Text(0) : NewGuid()) : s.guid;
    exists.Reset();
    TStmt &st = known ? update : insert;
    st.Bind(1, s.id)
        .Bind(2, guid)
        .Bind(3, s.name)
        .Bind(4, s.industryCode)
        .Bind(5, s.fingerprint)
        .Bind(6, s.commercial)
        .Bind(7, s.national)
        .Bind(8, s.trading)
        .Bind(9, s.sponsorship)
        .Bind(10, s.airtime)
        .Bind(11, s.periodicity)
        .Bind(12, s.noLongerReporting)
        .Run();
    st.Reset();
    // The coverage of every bundle station is cleared here and refilled from the bundle below.
    // Stations not in the bundle keep theirs.
    db.Prepare("DELETE FROM station_postcodes WHERE station_id = ?").Bind(1, s.id).Run();
  }
  auto area = db.Prepare("INSERT INTO station_postcodes(station_id, postcode_id) VALUES(?, ?)");
  for (const auto &[station, pc] : w.stationAreas) {
    // stationAreas holds indices into the wave's postcodes, mapped by postcodeIds to the store's
    // ids.
    area.Bind(1, station).Bind(2, postcodeIds[pc]).Run();
    area.Reset();
  }
}

// Questions by number, answers by question and code.
void WriteQuestions(TDb &db, const TWave &w) {
  // Questions and answers are upserted by key. Questions and answers in the store but not in the
  // bundle stay as they are.
  auto question = db.Prepare(
      "INSERT INTO questions(id, name, short_name, position) VALUES(?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET name = excluded.name, short_name = excluded.short_name, "
      "position = excluded.position");
  for (const TQuestionRow &q : w.questions) {
    question.Bind(1, q.id)
        .Bind(2, q.name)
        .Bind(3, q.shortName)
        .Bind(4, static_cast<std::int64_t>(q.position))
        .Run();
    question.Reset();
  }
  auto answer = db.Prepare("INSERT INTO answers(question_id, code, name) VALUES(?, ?, ?) "
                           "ON CONFLICT(question_id, code) DO UPDATE SET name = excluded.name");
  for (const TAnswerRow &a : w.answers) {
    answer.Bind(1, a.question).Bind(2, a.code).Bind(3, a.label).Run();
    answer.Reset();
  }
}

// The group tree of the questions by names, each question in one subgroup
// (at its end), and the tabs by name.
void WriteQuestionGroups(TDb &db, const TWave &w) {
  std::map<std::string, std::int64_t> groups;
  std::map<std::pair<std::int64_t, std::string>, std::pair<std::int64_t, int>> subgroups;
  for (const TQuestionRow &q : w.questions) {
    if (q.group.empty())
      continue;
    std::int64_t g = 0;
    if (auto it = groups.find(q.group); it != groups.end())
      g = it->second;
    else {
      g = IdOf(db, "SELECT id FROM question_groups WHERE name = ? ORDER BY id LIMIT 1", q.group);
      if (g < 0) {
        g = db.Prepare("INSERT INTO question_groups(name, position) VALUES(?, (SELECT "
                       "COALESCE(MAX(position) + 1, 0) FROM question_groups)) RETURNING id")
                .Bind(1, q.group)
                .Returned();
      }
      groups[q.group] = g;
    }
    auto key = std::make_pair(g, q.subgroup);
    auto it = subgroups.find(key);
    if (it == subgroups.end()) {
      std::int64_t s = IdOf(
          db,
          "SELECT id FROM question_subgroups WHERE name = ? AND group_id = ? ORDER BY id LIMIT 1",
          q.subgroup, g);
      if (s < 0) {
        s = db.Prepare("INSERT INTO question_subgroups(group_id, name, position) VALUES(?1, ?2, "
                       "(SELECT COALESCE(MAX(position) + 1, 0) FROM question_subgroups WHERE "
                       "group_id = ?1)) RETURNING id")
                .Bind(1, g)
                .Bind(2, q.subgroup)
                .Returned();
      } else {
        // An existing subgroup is emptied the first time this import meets it, so its members and
        // their order become the bundle's.
        db.Prepare("DELETE FROM subgroup_questions WHERE subgroup_id = ?").Bind(1, s).Run();
      }
      it = subgroups.emplace(key, std::make_pair(s, 0)).first;
    }
    // A question leaves any other subgroup before joining this one at the next position, so it is
    // in only one subgroup.
    db.Prepare("DELETE FROM subgroup_questions WHERE question_id = ?").Bind(1, q.id).Run();
    db.Prepare("INSERT INTO subgroup_questions(subgroup_id, question_id, position) VALUES(?, ?, ?)")
        .Bind(1, it->second.first)
        .Bind(2, q.id)
        .Bind(3, it->second.second++)
        .Run();
  }
  for (const auto &[name, ids] : w.tabs)
    db.Prepare("INSERT INTO question_tabs(name, position, question_ids) VALUES(?1, (SELECT "
               "COALESCE(MAX(position) + 1, 0) FROM question_tabs), ?2) ON CONFLICT(name) DO "
               "UPDATE SET question_ids = excluded.question_ids")
        .Bind(1, name)
        .Bind(2, ids)
        .Run();
}

// Standard audiences by name.
void WriteAudiences(TDb &db, const std::vector<TAudienceRow> &audiences) {
  for (const TAudienceRow &a : audiences) {
    // An audience is matched by name among the standard ones. An existing one takes only the
    // selection and keeps its GUID.
    const std::int64_t id =
        IdOf(db, "SELECT id FROM audiences WHERE owner_id IS NULL AND name = ? ORDER BY id LIMIT 1",
             a.name);
    if (id >= 0)
      db.Prepare("UPDATE audiences SET selstring = ? WHERE id = ?")
          .Bind(1, a.selection)
          .Bind(2, id)
          .Run();
    else
      db.Prepare("INSERT INTO audiences(guid, owner_id, name, selstring, published, permanent) "
                 "VALUES(?, NULL, ?, ?, 1, 1)")
          .Bind(1, a.guid.empty() ? NewGuid() : a.guid)
          .Bind(2, a.name)
          .Bind(3, a.selection)
          .Run();
  }
}

// Standard day parts by name in their groups, the groups by name.
void WriteDayParts(TDb &db, const std::vector<TDayPartRow> &dayParts) {
  std::map<std::string, std::int64_t> dayGroups;
  for (const TDayPartRow &p : dayParts) {
    std::int64_t g = 0;
    // Groups are matched by name among the standard groups, once per import. A new group goes in
    // with the bundle's GUID or a new one.
    if (auto it = dayGroups.find(p.group); it != dayGroups.end())
      g = it->second;
    else {
      g = IdOf(db,
               "SELECT id FROM daypart_groups WHERE owner_id IS NULL AND name = ? ORDER BY id "
               "LIMIT 1",
               p.group);
      if (g < 0) {
        g = db.Prepare("INSERT INTO daypart_groups(guid, owner_id, name, published, permanent) "
                       "VALUES(?, NULL, ?, 1, 1) RETURNING id")
                .Bind(1, p.groupGuid.empty() ? NewGuid() : p.groupGuid)
                .Bind(2, p.group)
                .Returned();
      }
      dayGroups[p.group] = g;
    }
    std::string segments;
    // The 14 segments are stored as a comma list such as "4,7,-1,-1,...", the form the export's
    // DayPartSpans reads.
    for (int v : p.segments)
      segments += (segments.empty() ? "" : ",") + std::to_string(v);
    const std::int64_t id =
        IdOf(db, "SELECT id FROM dayparts WHERE name = ? AND group_id = ? ORDER BY id LIMIT 1",
             p.name, g);
    if (id >= 0)
      db.Prepare("UPDATE dayparts SET segments = ? WHERE id = ?")
          .Bind(1, segments)
          .Bind(2, id)
          .Run();
    else
      db.Prepare("INSERT INTO dayparts(guid, group_id, name, segments) VALUES(?, ?, ?, ?)")
          .Bind(1, p.guid.empty() ? NewGuid() : p.guid)
          .Bind(2, g)
          .Bind(3, p.name)
          .Bind(4, segments)
          .Run();
  }
}

// Time bands by number, and the rate card when the bundle has one.
void WriteTimeBandsAndRates(TDb &db, const TWave &w) {
  for (const TTimeBandRow &t : w.timeBands)
    db.Prepare("INSERT INTO timebands(id, name, start, duration, factor) VALUES(?, ?, ?, ?, ?) "
               "ON CONFLICT(id) DO UPDATE SET name = excluded.name, start = excluded.start, "
               "duration = excluded.duration, factor = excluded.factor")
        .Bind(1, t.id)
        .Bind(2, t.name)
        .Bind(3, t.start)
        .Bind(4, t.duration)
        .Bind(5, t.factor)
        .Run();
  if (!w.rates.empty()) {
    // The rate table is created on the first import that brings rates.
    db.ExecScript("CREATE TABLE IF NOT EXISTS rate_card(station_id INTEGER PRIMARY KEY "
                  "REFERENCES stations(id) ON DELETE CASCADE, spot_rate REAL NOT NULL)");
    for (const auto &[station, rate] : w.rates)
      db.Prepare(
            "INSERT INTO rate_card(station_id, spot_rate) VALUES(?, ?) ON CONFLICT(station_id) "
            "DO UPDATE SET spot_rate = excluded.spot_rate")
          .Bind(1, station)
          .Bind(2, rate)
          .Run();
  }
}

// Everything of the wave but its respondents; `postcodeIds` gets the store's
// id of each of the wave's postcodes.
void WriteMetadata(TDb &db, const TWave &w, std::vector<std::int64_t> &postcodeIds) {
  TGeographyWriter geography(db);
  // postcodeIds follows the wave's postcode order, so the postcode indices of respondents and
  // station areas can look up their store ids.
  for (const TPostcodeRow &p : w.postcodes)
    postcodeIds.push_back(geography.Write(p));
  WriteStations(db, w, postcodeIds);
  WriteQuestions(db, w);
  WriteQuestionGroups(db, w);
  WriteAudiences(db, w.audiences);
  WriteDayParts(db, w.dayParts);
  WriteTimeBandsAndRates(db, w);
}

void BumpGeneration(TDb &db) {
  // A successful import or removal raises the survey generation by one and calls RenewSurveyToken.
  SetMetaValue(db, kSurveyGenerationKey, std::to_string(SurveyGeneration(db) + 1));
  RenewSurveyToken(db);
}

} // namespace

TImportResult ImportSurvey(TDb &db, const std::string &path, const TImportOptions &options) {
  const auto t0 = std::chrono::steady_clock::now();
  TImportResult result;
  TIssues issues;
  TWave wave;
  int replaceId = 0;
  // When the bundle cannot be opened, nothing is read, the wave stays empty, and the result
  // reports whatever errors issues holds.
  auto bundle = TBundle::Open(path, issues);
  if (bundle) {
    TWaveReader reader(db, *bundle, options, issues);
    reader.Read(wave);
  }
  const TManifest &m = wave.manifest;
  result.name = m.name;
  result.ident = m.ident;
  // The store is checked only for a bundle that passed every check.
  if (!issues.HasErrors()) {
    // The wave against the store's other waves.
    if (!options.replaceIdent.empty()) {
      auto st = db.Prepare("SELECT id FROM surveys WHERE ident = ?");
      st.Bind(1, options.replaceIdent);
      if (st.Step())
        replaceId = static_cast<int>(st.Integer(0));
      else
        issues.Error("--replace " + options.replaceIdent + ": there is no such survey wave");
    }
    auto st = db.Prepare("SELECT id FROM surveys WHERE ident = ?");
    st.Bind(1, m.ident);
    // The ident may already exist only as the wave being replaced, so a replace may keep the ident
    // or change it.
    if (st.Step() && static_cast<int>(st.Integer(0)) != replaceId)
      issues.Error("survey.ini: a wave with ident " + m.ident +
                   " is in the database already (replace it with --replace " + m.ident +
                   ", or remove it with remove-survey)");
    auto count = db.Prepare("SELECT count(*) FROM surveys");
    // A new wave is refused once the store holds 255; a replacement does not add one.
    if (!replaceId && count.Step() && count.Integer(0) >= 255)
      issues.Error("the database holds 255 survey waves, as many as the service serves; remove "
                   "one first");
  }
  // The totals are filled in even when errors stop the import, so the report can show what was
  // read.
  result.respondents = wave.respondents.size();
  for (const auto &r : wave.respondents)
    result.population += r.weight;
  result.diaryRecords = wave.diaryRecords;
  result.stations = wave.stations.size();
  result.questions = wave.questions.size();
  result.warnings = issues.Warnings();
  if (issues.HasErrors()) {
    result.errors = issues.Errors();
    result.errorCount = issues.ErrorCount();
    return result;
  }
  // A dry run stops here, with ok set and surveyId left as it is.
  if (!options.dryRun) {
    TTransaction tx(db);
    std::vector<std::int64_t> postcodeIds;
    WriteMetadata(db, wave, postcodeIds);
    // A replacement keeps its survey id: its respondents are deleted and its row is updated, all
    // inside the transaction.
    if (replaceId) {
      db.Prepare("DELETE FROM respondents WHERE survey_id = ?").Bind(1, replaceId).Run();
      db.Prepare("UPDATE surveys SET name = ?, ident = ?, fieldwork_start = ?, credit_minutes = ? "
                 "WHERE id = ?")
          .Bind(1, m.name)
          .Bind(2, m.ident)
          .Bind(3, m.fieldworkStart)
          .Bind(4, m.creditMinutes)
          .Bind(5, replaceId)
          .Run();
      result.surveyId = replaceId;
    } else {
      // A new wave gets the highest id plus one.
      result.surveyId = static_cast<int>(
          db.Prepare("INSERT INTO surveys(id, name, ident, fieldwork_start, credit_minutes) "
                     "VALUES((SELECT COALESCE(MAX(id), 0) + 1 FROM surveys), ?, ?, ?, ?) "
                     "RETURNING id")
              .Bind(1, m.name)
              .Bind(2, m.ident)
              .Bind(3, m.fieldworkStart)
              .Bind(4, m.creditMinutes)
              .Returned());
    }
    // The survey dimension lists the waves.
    db.Prepare("INSERT INTO answers(question_id, code, name) SELECT -6, ?1, ?2 WHERE EXISTS "
               "(SELECT 1 FROM questions WHERE id = -6) ON CONFLICT(question_id, code) DO UPDATE "
               "SET name = excluded.name")
        .Bind(1, result.surveyId)
        .Bind(2, m.name)
        .Run();
    // When a replacement changes the ident, the periodicity kept under the old ident is removed.
    if (!options.replaceIdent.empty() && options.replaceIdent != m.ident)
      db.Prepare("DELETE FROM meta WHERE key = ?")
          .Bind(1, "survey_periodicity:" + options.replaceIdent)
          .Run();
    if (!m.periodicity.empty())
      SetMetaValue(db, "survey_periodicity:" + m.ident, m.periodicity);
    auto insert = db.Prepare("INSERT INTO respondents(survey_id, postcode_id, weight, answers, "
                             "diary) VALUES(?, ?, ?, ?, ?)");
    for (const TRespondent &r : wave.respondents) {
      // postcodeIds turns each respondent's postcode index into the store's id; the two blobs are
      // stored as built by the reader.
      insert.Bind(1, result.surveyId)
          .Bind(2, postcodeIds[r.postcode])
          .Bind(3, r.weight)
          .BindBlob(4, r.answers.data(), r.answers.size())
          .BindBlob(5, r.diary.data(), r.diary.size())
          .Run();
      insert.Reset();
    }
    // The generation is raised inside the same transaction, so it changes only when the wave is
    // committed.
    BumpGeneration(db);
    tx.Commit();
  }
  result.ok = true;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return result;
}

std::string ImportReport(const TImportResult &r, bool dryRun) {
  std::string out;
  char line[256];
  if (!r.ok) {
    for (const auto &e : r.errors)
      out += "error: " + e + "\n";
    // errorCount can be larger than the errors listed, and the difference is reported as a count.
    if (r.errorCount > r.errors.size())
      out += "... and " + std::to_string(r.errorCount - r.errors.size()) + " more error" +
             (r.errorCount - r.errors.size() == 1 ? "" : "s") + "\n";
    for (const auto &w : r.warnings)
      out += "warning: " + w + "\n";
    out += "nothing was imported: " + std::to_string(r.errorCount) + " error" +
           (r.errorCount == 1 ? "" : "s") + "\n";
    return out;
  }
  if (dryRun)
    out += "checked " + r.ident + " (" + r.name + "): it would import as follows\n";
  else {
    std::snprintf(line, sizeof line, "imported %s (%s) as survey %d in %.1f s\n", r.ident.c_str(),
                  r.name.c_str(), r.surveyId, r.seconds);
    out += line;
  }
  // The fixed lines take only numbers, so the buffer holds them; the name goes into the line
  // written above.
  std::snprintf(line, sizeof line,
                "  respondents: %zu\n  weighted population: %.0f\n  diary records: %zu\n"
                "  stations: %zu\n  questions: %zu\n  warnings: %zu\n",
                r.respondents, r.population, r.diaryRecords, r.stations, r.questions,
                r.warnings.size());
  out += line;
  for (const auto &w : r.warnings)
    out += "warning: " + w + "\n";
  return out;
}

namespace {

// The waves with their respondents' totals, all or only the one `ident`.
std::vector<TSurveyWave> surveyWaves(TDb &db, const std::string *ident) {
  std::vector<TSurveyWave> out;
  // The LEFT JOIN lists waves without respondents, with a count of 0 and sums of 0. The summed
  // diary length divided by 7 is the number of stored diary records.
  auto st = db.Prepare(std::string("SELECT s.id, s.ident, s.name, s.fieldwork_start, count(r.id), "
                                   "COALESCE(SUM(r.weight), 0.0), "
                                   "COALESCE(SUM(length(r.diary)), 0), s.credit_minutes FROM "
                                   "surveys s LEFT JOIN "
                                   "respondents r ON r.survey_id = "
                                   "s.id ") +
                       (ident ? "WHERE s.ident = ? " : "") + "GROUP BY s.id ORDER BY s.id");
  if (ident)
    st.Bind(1, *ident);
  while (st.Step())
    out.push_back({static_cast<int>(st.Integer(0)), st.Text(1), st.Text(2), st.Text(3),
                   static_cast<std::size_t>(st.Integer(4)), st.Real(5),
                   static_cast<std::size_t>(st.Real(6)) / 7, static_cast<int>(st.Integer(7))});
  return out;
}

} // namespace

std::vector<TSurveyWave> ListSurveys(TDb &db) { return surveyWaves(db, nullptr); }

TSurveyWave SurveyWaveOf(TDb &db, const std::string &ident) {
  const std::vector<TSurveyWave> found = surveyWaves(db, &ident);
  // The import refuses a duplicate ident, so at most one wave matches.
  if (found.empty())
    throw std::runtime_error("there is no survey wave " + ident + " (see \"surveys\")");
  return found.back();
}

TSurveyWave RemoveSurvey(TDb &db, const std::string &ident) {
  // The wave's respondents, the wave, its -6 answer and its periodicity go in one transaction, and
  // the generation is raised with them.
  TTransaction tx(db);
  TSurveyWave found = SurveyWaveOf(db, ident);
  db.Prepare("DELETE FROM respondents WHERE survey_id = ?").Bind(1, found.id).Run();
  db.Prepare("DELETE FROM surveys WHERE id = ?").Bind(1, found.id).Run();
  db.Prepare("DELETE FROM answers WHERE question_id = -6 AND code = ?").Bind(1, found.id).Run();
  db.Prepare("DELETE FROM meta WHERE key = ?").Bind(1, "survey_periodicity:" + ident).Run();
  BumpGeneration(db);
  tx.Commit();
  return found;
}

} // namespace tavro::server
