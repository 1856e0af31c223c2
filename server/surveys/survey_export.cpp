// export-survey: one wave of the store written as a survey bundle that
// imports back to the same figures (see survey_import.h).

#include "server/store/schema.h"
#include "server/surveys/survey_import.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavro::server {

namespace {

// One CSV file written as it goes, every field quoted where it needs to be.
class TCsvWriter {
public:
  // The initializer list builds m_path before opening m_file because m_path is declared first.
  // Swapping the two declarations would make fopen read m_path before it exists. The constructor
  // throws when the file cannot be created, so ExportSurvey stops before writing any later file.
  TCsvWriter(const std::filesystem::path &dir, const std::string &name)
      : m_path((dir / name).string()), m_file(std::fopen(m_path.c_str(), "wb")) {
    if (!m_file)
      throw std::runtime_error("cannot write " + m_path);
  }
  // Closes only a file that Close has not already closed. A failure here goes unreported, so
  // callers use Close to learn whether the buffered bytes reached the disk.
  ~TCsvWriter() {
    if (m_file)
      std::fclose(m_file);
  }
  TCsvWriter(const TCsvWriter &) = delete;
  TCsvWriter &operator=(const TCsvWriter &) = delete;

  // Builds the whole line in m_line and writes it with one fwrite; m_line is reused from call to
  // call. A field is quoted when it holds a comma, quote, CR or LF, or starts or ends with a
  // blank. Inside quotes each quote is doubled, so say "hi" is written as "say ""hi""". Every line
  // ends with CR LF, and a short write throws.
  void Row(const std::vector<std::string> &fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i)
        m_line.push_back(',');
      const std::string &f = fields[i];
      const bool quote = f.find_first_of(",\"\r\n") != std::string::npos ||
                         (!f.empty() && (f.front() == ' ' || f.back() == ' '));
      if (!quote) {
        m_line += f;
        continue;
      }
      m_line.push_back('"');
      for (char c : f) {
        if (c == '"')
          m_line.push_back('"');
        m_line.push_back(c);
      }
      m_line.push_back('"');
    }
    m_line += "\r\n";
    if (std::fwrite(m_line.data(), 1, m_line.size(), m_file) != m_line.size())
      throw std::runtime_error("cannot write " + m_path);
    m_line.clear();
  }
  // fclose flushes the stream, so a full disk often shows only here. m_file is cleared before any
  // throw so that the destructor does not close the stream a second time.
  void Close() {
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!ok)
      throw std::runtime_error("cannot write " + m_path);
  }

private:
  std::string m_path;
  std::FILE *m_file;
  std::string m_line;
};

// The shortest text that reads back as `v`: a weight of 121.433 is written
// as it came, not as 121.43300000000001.
std::string Number(double v) {
  // std::to_chars without a precision gives the shortest text that parses back to the same double;
  // the import reads it with from_chars. The function falls back to "0" only when to_chars reports
  // an error.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string I(std::int64_t v) { return std::to_string(v); }

// Reads two bytes, low byte first, as a signed 16-bit number, the inverse of the import's Put16.
// The bytes FB FF give -5, which is how negative question numbers come back out of the answers
// blobs.
int U16(const std::string &b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8)));
}

// Turns the segments first..last into "HH:MM-HH:MM". The end is where segment last + 1 starts, or
// minute 1440 (04:00) after the final segment 83. Span(4, 7) gives 06:00-07:00, because segment 4
// starts at minute 120 and segment 8 at 180. A first above last wraps past 04:00: Span(72, 1)
// gives 23:00-05:00.
std::string Span(int first, int last) {
  return ClockOfMinute(SegmentStartMinute(first)) + "-" +
         ClockOfMinute(last == 83 ? 1440 : SegmentStartMinute(last + 1));
}

// Whether any respondent of the wave has two diary records of one day whose
// times overlap (which decides a setting of the manifest).
bool DiaryRecordsOverlap(TDb &db, std::int64_t surveyId) {
  bool overlaps = false;
  auto st = db.Prepare("SELECT diary FROM respondents WHERE survey_id = ?");
  st.Bind(1, surveyId);
  while (st.Step() && !overlaps) {
    const std::string d = st.Text(0);
    std::vector<std::array<int, 3>> spans;
    // Each stored record is 7 bytes: station (low byte, high byte), day, first segment, last
    // segment, place, platform. Two records of one respondent overlap when they share a day and
    // their inclusive segment ranges share a segment, whatever their stations. The scan and the
    // row stepping both stop at the first overlap found.
    for (std::size_t at = 0; at + 7 <= d.size() && !overlaps; at += 7) {
      std::array<int, 3> s = {static_cast<unsigned char>(d[at + 2]),
                              static_cast<unsigned char>(d[at + 3]),
                              static_cast<unsigned char>(d[at + 4])};
      for (const auto &o : spans)
        if (o[0] == s[0] && o[1] <= s[2] && s[1] <= o[2])
          overlaps = true;
      spans.push_back(s);
    }
  }
  return overlaps;
}

void WriteManifest(TDb &db, const std::filesystem::path &dir, const TSurveyWave &wave,
                   bool overlaps) {
  // The column names written here are the headers WriteRespondents uses, so the bundle reads back
  // without a column mapping. A periodicity line appears only when the store has a meta value for
  // the wave. "diary = none" is written only when the wave has no stored diary records, because
  // the import refuses a diary.csv that has only its header unless the manifest says so.
  const std::string path = (dir / "survey.ini").string();
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    throw std::runtime_error("cannot write " + path);
  const std::string periodicity = MetaValue(db, "survey_periodicity:" + wave.ident);
  std::fprintf(f,
               "# A survey wave exported by tavro-service export-survey.\n"
               "format = 1\nname = %s\nident = %s\nfieldwork_start = %s\n%s"
               "encoding = UTF-8\nrespondent_column = respondent\nweight_column = weight\n"
               "postcode_column = postcode\noverlapping_records = %s\ncredit_minutes = %d\n%s",
               wave.name.c_str(), wave.ident.c_str(), wave.fieldworkStart.c_str(),
               periodicity.empty() ? "" : ("periodicity = " + periodicity + "\n").c_str(),
               overlaps ? "allow" : "refuse", wave.creditMinutes,
               wave.diaryRecords == 0 ? "diary = none\n" : "");
  if (std::fclose(f) != 0)
    throw std::runtime_error("cannot write " + path);
}

// postcodes.csv, stations.csv and station_areas.csv.
void WriteGeographyAndStations(TDb &db, const std::filesystem::path &dir) {
  {
    // Each file sits in its own block so that its writer is closed, and its errors thrown, before
    // the next file is opened.
    TCsvWriter out(dir, "postcodes.csv");
    out.Row({"postcode", "town", "area", "area_name", "region", "population"});
    auto st = db.Prepare("SELECT p.code, t.name, a.code, a.name, r.name, p.population FROM "
                         "postcodes p JOIN towns t ON t.id = p.town_id JOIN areas a ON a.id = "
                         "p.area_id JOIN regions r ON r.id = a.region_id ORDER BY p.id");
    while (st.Step())
      out.Row({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), I(st.Integer(5))});
    out.Close();
  }
  {
    TCsvWriter out(dir, "stations.csv");
    out.Row({"number", "name", "industry_code", "commercial", "national", "periodicity", "guid",
             "fingerprint", "trading", "sponsorship", "airtime", "no_longer_reporting"});
    // Only standard stations are exported: no owner and an empty makeup. The import refuses any
    // bundle station whose number the store holds as a user's combination, so those stations and
    // their areas below are left out.
    auto st = db.Prepare("SELECT id, name, industry_code, is_commercial, is_national, "
                         "periodicity, guid, fingerprint, trading, sponsorship, airtime, "
                         "no_longer_reporting FROM stations WHERE owner_id IS NULL AND makeup = "
                         "'' ORDER BY id");
    while (st.Step())
      out.Row({I(st.Integer(0)), st.Text(1), st.Text(2), I(st.Integer(3)), I(st.Integer(4)),
               I(st.Integer(5)), st.Text(6), st.Text(7), I(st.Integer(8)), I(st.Integer(9)),
               I(st.Integer(10)), I(st.Integer(11))});
    out.Close();
  }
  TCsvWriter out(dir, "station_areas.csv");
  out.Row({"station", "postcode"});
  auto st = db.Prepare("SELECT sp.station_id, p.code FROM station_postcodes sp JOIN stations s "
                       "ON s.id = sp.station_id JOIN postcodes p ON p.id = sp.postcode_id "
                       "WHERE s.owner_id IS NULL AND s.makeup = '' ORDER BY sp.station_id, p.id");
  while (st.Step())
    out.Row({I(st.Integer(0)), st.Text(1)});
  out.Close();
}

// questions.csv, answers.csv and question_tabs.csv.
void WriteQuestions(TDb &db, const std::filesystem::path &dir) {
  {
    TCsvWriter out(dir, "questions.csv");
    out.Row({"number", "name", "short_name", "group", "subgroup", "position"});
    // ORDER BY puts grouped questions first, because "g.position IS NULL" is 0 for them and 1 for
    // questions without a group. Within each, questions follow group, subgroup and subgroup
    // position, then the question's own position and id. The position column is written out, so
    // the import does not fall back to row order.
    auto st = db.Prepare(
        // A question in several subgroups is written with its first.
        "SELECT q.id, q.name, q.short_name, COALESCE(g.name, ''), COALESCE(s.name, ''), "
        "q.position FROM questions q LEFT JOIN subgroup_questions sq ON sq.question_id = q.id "
        "AND sq.subgroup_id = (SELECT f.subgroup_id FROM subgroup_questions f JOIN "
        "question_subgroups fs ON fs.id = f.subgroup_id JOIN question_groups fg ON fg.id = "
        "fs.group_id WHERE f.question_id = q.id ORDER BY fg.position, fs.position, f.position, "
        "f.subgroup_id LIMIT 1) "
        "LEFT JOIN question_subgroups s ON s.id = sq.subgroup_id LEFT JOIN question_groups g ON "
        "g.id = s.group_id ORDER BY g.position IS NULL, g.position, s.position, "
        "sq.position, q.position, q.id");
    while (st.Step())
      out.Row({I(st.Integer(0)), st.Text(1), st.Text(2), st.Text(3), st.Text(4), I(st.Integer(5))});
    out.Close();
  }
  {
    TCsvWriter out(dir, "answers.csv");
    out.Row({"question", "code", "label"});
    // The answers of question -6 are the waves themselves. The import skips them with a warning
    // and keeps that list itself, so they are not exported.
    auto st =
        db.Prepare("SELECT question_id, code, name FROM answers WHERE question_id <> -6 ORDER BY "
                   "question_id, code");
    while (st.Step())
      out.Row({I(st.Integer(0)), I(st.Integer(1)), st.Text(2)});
    out.Close();
  }
  TCsvWriter out(dir, "question_tabs.csv");
  out.Row({"tab", "questions"});
  auto st = db.Prepare("SELECT name, question_ids FROM question_tabs ORDER BY position, name");
  while (st.Step()) {
    // The stored list is comma separated, while the import splits a tab's questions at blanks.
    // Commas therefore become blanks and trailing blanks are dropped: "1,2,3," is written as "1 2
    // 3".
    std::string ids = st.Text(1);
    for (auto &c : ids)
      if (c == ',')
        c = ' ';
    while (!ids.empty() && ids.back() == ' ')
      ids.pop_back();
    out.Row({st.Text(0), ids});
  }
  out.Close();
}

// The seven day columns of dayparts.csv from the stored segments ("first,
// last" of each day from Monday): a span of times, or empty for a day the
// day part leaves out.
std::vector<std::string> DayPartSpans(const std::string &segments) {
  // Splits the comma list with atoi, which reads a malformed field as 0, then pads it to 14 values
  // with -1 so that a short list leaves the later days out. A day is written empty when either
  // bound is negative or above 83. With "4,7" Monday becomes 06:00-07:00 and the other six days
  // stay empty.
  std::vector<int> seg;
  for (std::size_t at = 0; at <= segments.size();) {
    auto comma = segments.find(',', at);
    seg.push_back(std::atoi(segments.substr(at, comma - at).c_str()));
    if (comma == std::string::npos)
      break;
    at = comma + 1;
  }
  seg.resize(14, -1);
  std::vector<std::string> spans;
  for (int d = 0; d < 7; ++d) {
    const int a = seg[2 * static_cast<std::size_t>(d)],
              b = seg[2 * static_cast<std::size_t>(d) + 1];
    spans.push_back(a < 0 || b < 0 || a > 83 || b > 83 ? std::string() : Span(a, b));
  }
  return spans;
}

// audiences.csv and dayparts.csv: the standard ones.
void WriteAudiencesAndDayParts(TDb &db, const std::filesystem::path &dir) {
  {
    TCsvWriter out(dir, "audiences.csv");
    out.Row({"name", "selection", "guid"});
    auto st = db.Prepare(
        "SELECT name, selstring, guid FROM audiences WHERE owner_id IS NULL ORDER BY id");
    while (st.Step())
      out.Row({st.Text(0), st.Text(1), st.Text(2)});
    out.Close();
  }
  TCsvWriter out(dir, "dayparts.csv");
  out.Row({"group", "name", "mon", "tue", "wed", "thu", "fri", "sat", "sun", "guid", "group_guid"});
  // Only standard day part groups, those without an owner, are exported, as with audiences above.
  auto st = db.Prepare("SELECT g.name, d.name, d.segments, d.guid, g.guid FROM dayparts d JOIN "
                       "daypart_groups g ON g.id = d.group_id WHERE g.owner_id IS NULL ORDER "
                       "BY g.id, d.id");
  while (st.Step()) {
    std::vector<std::string> row = {st.Text(0), st.Text(1)};
    for (std::string &span : DayPartSpans(st.Text(2)))
      row.push_back(std::move(span));
    row.push_back(st.Text(3));
    row.push_back(st.Text(4));
    out.Row(row);
  }
  out.Close();
}

// timebands.csv, and rate_card.csv when the store has a rate card.
void WriteTimeBandsAndRates(TDb &db, const std::filesystem::path &dir) {
  {
    TCsvWriter out(dir, "timebands.csv");
    out.Row({"number", "name", "start", "minutes", "factor"});
    auto st = db.Prepare("SELECT id, name, start, duration, factor FROM timebands ORDER BY id");
    while (st.Step())
      out.Row({I(st.Integer(0)), st.Text(1),
               ClockOfMinute((static_cast<int>(st.Integer(2)) + 1440 - 240) % 1440),
               I(st.Integer(3)), Number(st.Real(4))});
    out.Close();
  }
  // The rate_card table exists only after an import that brought rates. A store without it writes
  // no rate_card.csv, and the bundle then imports without a rate card.
  if (!db.HasTable("rate_card"))
    return;
  TCsvWriter out(dir, "rate_card.csv");
  out.Row({"station", "spot_rate"});
  auto st = db.Prepare("SELECT r.station_id, r.spot_rate FROM rate_card r JOIN stations s ON "
                       "s.id = r.station_id WHERE s.owner_id IS NULL AND s.makeup = '' "
                       "ORDER BY r.station_id");
  while (st.Step())
    out.Row({I(st.Integer(0)), Number(st.Real(1))});
  out.Close();
}

// The questions anybody of the wave answered, in order: the columns of
// respondents.csv.
std::vector<int> AnsweredQuestions(TDb &db, std::int64_t surveyId) {
  // Each answers blob holds 4-byte pairs of question and code. The set keeps each question once
  // and sorts the numbers ascending, which fixes the order of the question columns.
  std::set<int> answered;
  auto st = db.Prepare("SELECT answers FROM respondents WHERE survey_id = ?");
  st.Bind(1, surveyId);
  while (st.Step()) {
    const std::string a = st.Text(0);
    for (std::size_t at = 0; at + 4 <= a.size(); at += 4)
      answered.insert(U16(a, at));
  }
  return {answered.begin(), answered.end()};
}

// respondents.csv (a row each, a column for each question answered) and
// diary.csv (a row for each record of their diaries).
void WriteRespondents(TDb &db, const std::filesystem::path &dir, std::int64_t surveyId) {
  // column maps a question number to its place among the question columns. Every question found in
  // a blob has an entry, since AnsweredQuestions read the same blobs inside the same transaction.
  const std::vector<int> columns = AnsweredQuestions(db, surveyId);
  std::map<int, std::size_t> column;
  for (std::size_t i = 0; i < columns.size(); ++i)
    column[columns[i]] = i;
  TCsvWriter people(dir, "respondents.csv");
  TCsvWriter diary(dir, "diary.csv");
  {
    std::vector<std::string> head = {"respondent", "weight", "postcode"};
    for (int q : columns)
      head.push_back(std::to_string(q));
    people.Row(head);
    diary.Row({"respondent", "station", "day", "start", "end", "place", "platform"});
  }
  static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  auto st = db.Prepare("SELECT r.id, r.weight, p.code, r.answers, r.diary FROM respondents r "
                       "JOIN postcodes p ON p.id = r.postcode_id WHERE r.survey_id = ? ORDER BY "
                       "r.id");
  st.Bind(1, surveyId);
  std::vector<std::string> row;
  while (st.Step()) {
    const std::string id = I(st.Integer(0));
    // Each row starts with every question cell empty; the import reads an empty cell as no answer.
    // The codes of one question are joined with ";" in blob order, so codes 1 and 3 are written as
    // "1;3".
    row.assign(3 + columns.size(), std::string());
    row[0] = id;
    row[1] = Number(st.Real(1));
    row[2] = st.Text(2);
    const std::string a = st.Text(3);
    for (std::size_t at = 0; at + 4 <= a.size(); at += 4) {
      std::string &cell = row[3 + column[U16(a, at)]];
      cell += (cell.empty() ? "" : ";") + std::to_string(U16(a, at + 2));
    }
    people.Row(row);
    const std::string d = st.Text(4);
    // The respondent column holds the store's respondent id, the same text as in respondents.csv.
    // A record's times are segment boundaries: start is where segment first begins, end where
    // segment last + 1 begins, or 04:00 after segment 83. Every segment lasts at least 15 minutes
    // and credit_minutes is at most 15, so a re-import credits the same segments. Day values above
    // 6 are written as numbers.
    for (std::size_t at = 0; at + 7 <= d.size(); at += 7) {
      const int station =
          static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8);
      const int day = static_cast<unsigned char>(d[at + 2]);
      const int first = static_cast<unsigned char>(d[at + 3]);
      const int last = static_cast<unsigned char>(d[at + 4]);
      diary.Row(
          {id, I(station), day < 7 ? days[day] : I(day), ClockOfMinute(SegmentStartMinute(first)),
           ClockOfMinute(last >= 83 ? 1440 : SegmentStartMinute(last + 1)),
           I(static_cast<unsigned char>(d[at + 5])), I(static_cast<unsigned char>(d[at + 6]))});
    }
  }
  people.Close();
  diary.Close();
}

} // namespace

TSurveyWave ExportSurvey(TDb &db, const std::string &ident, const std::string &dirName) {
  TSurveyWave wave = SurveyWaveOf(db, ident);
  const std::filesystem::path dir(dirName);
  // SurveyWaveOf throws for an unknown ident before any directory or file is created.
  std::filesystem::create_directories(dir);

  // Read in one transaction, so that the files agree with each other.
  db.ExecScript("BEGIN");
  // TEnd commits on every way out, an exception from a writer included, so the read transaction
  // always ends. An error from COMMIT is swallowed because a destructor must not throw. Files
  // written before a failure stay in the directory.
  struct TEnd {
    TDb &db;
    ~TEnd() {
      try {
        db.ExecScript("COMMIT");
      } catch (...) {
      }
    }
  } end{db};

  WriteManifest(db, dir, wave, DiaryRecordsOverlap(db, wave.id));
  WriteGeographyAndStations(db, dir);
  WriteQuestions(db, dir);
  WriteAudiencesAndDayParts(db, dir);
  WriteTimeBandsAndRates(db, dir);
  WriteRespondents(db, dir, wave.id);
  return wave;
}

} // namespace tavro::server
