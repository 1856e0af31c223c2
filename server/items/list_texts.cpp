/*
 * Builds each list answer as one string. A prepared query walks the rows in a fixed order, and
 * each row becomes an element whose attributes all pass through Attr, so every value is made
 * XML-safe on the way out. Lists that depend on the viewer put Scope's condition and kCreator into
 * the SQL, and bind them with BindViewer before the first Step. Nested lists prepare the child
 * query once, bind it to each parent row's id and Reset it afterwards so it can be bound again.
 * EncodeEntities, ToWindows1252 and QuestionIniText turn text into the forms the analyser decodes.
 */
#include "server/items/list_texts.h"

#include "server/base/xml_text.h"

#include <cstdio>
#include <vector>

namespace tavro::server {

namespace {

// One attribute: space, name, =, the value in double quotes.
// Values are mended on the way out: a name an earlier release stored with
// bytes that are not UTF-8 must not make the whole list unreadable.
void Attr(std::string &out, const char *name, const std::string &value) {
  out += ' ';
  out += name;
  out += "=\"";
  // Every value goes through XmlSafeText, including numbers and station names that the caller has
  // already entity-encoded.
  out += XmlSafeText(value);
  out += '"';
}

// Numbers are written in plain decimal, for example -1 for a standard item's OWNER or USERID.
void Attr(std::string &out, const char *name, std::int64_t value) {
  Attr(out, name, std::to_string(value));
}

// The CREATOR of a row of alias x joined with its owner as alias u;
// parameter ?3 is the viewer's session token.
constexpr const char *kCreator =
    "CASE WHEN x.owner_id IS NULL THEN '0' WHEN x.owner_id = ?1 THEN ?3 ELSE u.guid END";

} // namespace

// Replaces each of the five characters with its entity and copies every other byte as it is, so
// multi-byte UTF-8 sequences pass through unchanged. For example, "R&B" becomes "R&amp;B". The two
// quote characters use numeric references.
std::string EncodeEntities(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&#34;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// Decodes UTF-8 by its lead byte alone. The lead's low bits start the code point, and each
// following byte adds its low six bits without being checked as a continuation byte. Worked: C3 A9
// gives (3 << 6) | 0x29 = 0xE9, which lies in A0-FF and is written as the single byte E9.
std::string ToWindows1252(const std::string &utf8) {
  // Code points 0x80-0x9F of Windows-1252, in byte order.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = c;
    int len = 1;
    if (c >= 0xF0)
      len = 4, cp = c & 0x07;
    else if (c >= 0xE0)
      len = 3, cp = c & 0x0F;
    else if (c >= 0xC0)
      len = 2, cp = c & 0x1F;
    else if (c >= 0x80)
      len = 1, cp = 0xFFFD; // stray continuation byte
    // A sequence cut off by the end of the text becomes one "?" and ends the output, since nothing
    // after it can be decoded.
    if (i + static_cast<std::size_t>(len) > utf8.size()) {
      out += '?';
      break;
    }
    for (int k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(len);
    // ASCII and 0xA0-0xFF keep their value as the byte. Every other code point, including the
    // 0xFFFD given to a stray continuation byte, is looked up in kHigh.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    // Index k of kHigh stands for byte 0x80 + k. Zero entries are gaps and are skipped, so code
    // point 0 never matches one. A code point found nowhere stays "?".
    char byte = '?';
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] && kHigh[k] == cp)
        byte = static_cast<char>(0x80 + k);
    out += byte;
  }
  return out;
}

std::string StationListText(TDb &db, const TUser *viewer, TStationList which) {
  std::string scope = Scope(viewer);
  // An administrator's user list replaces Scope's condition with its own. That condition still
  // uses ?1, so BindViewer must bind it as before.
  if (viewer && viewer->admin && which == TStationList::User)
    scope = "(x.industry_code != '0' OR x.owner_id = ?1)";
  // The columns are read below by position. Any change to this column list must move every
  // st.Integer and st.Text index with it.
  auto st = db.Prepare("SELECT x.id, x.guid, x.name, x.industry_code, x.fingerprint, "
                       "x.is_commercial, x.is_national, x.trading, x.sponsorship, x.airtime, " +
                       std::string(kCreator) +
                       ", x.no_longer_reporting, x.periodicity, x.makeup FROM stations x "
                       "LEFT JOIN users u ON u.id = x.owner_id WHERE " +
                       scope + " ORDER BY x.id");
  BindViewer(st, viewer);
  std::string out = "<STATIONLIST>";
  while (st.Step()) {
    out += "<STATION";
    Attr(out, "ID", st.Integer(0));
    Attr(out, "GUID", st.Text(1));
    // NAME is entity-encoded here as well as made XML-safe in Attr, because station names are the
    // one value the analyser entity-decodes.
    Attr(out, "NAME", EncodeEntities(st.Text(2)));
    Attr(out, "INDUSTRYCODE", st.Text(3));
    Attr(out, "FINGERPRINT", st.Text(4));
    Attr(out, "ISCOMMERCIAL", st.Integer(5));
    Attr(out, "ISNATIONAL", st.Integer(6));
    Attr(out, "TRADING", st.Integer(7));
    Attr(out, "SPONSORSHIP", st.Integer(8));
    Attr(out, "AIRTIME", st.Integer(9));
    Attr(out, "CREATOR", st.Text(10));
    // The analyser treats the attribute's presence as the flag.
    if (st.Integer(11))
      Attr(out, "NOLONGERREPORTING", 1);
    Attr(out, "PERIODICITY", st.Integer(12));
    Attr(out, "COMBIMAKEUPSTRING", st.Text(13));
    out += "/>";
  }
  return out + "</STATIONLIST>";
}

std::string DemographicListText(TDb &db, const TUser *viewer) {
  // COALESCE gives standard audiences, which have no owner, an OWNER of -1. The ORDER BY puts them
  // first, since false sorts before true, then the users' audiences, each group by id.
  auto st = db.Prepare("SELECT x.id, x.guid, COALESCE(x.owner_id, -1), x.name, x.selstring, " +
                       std::string(kCreator) +
                       " FROM audiences x LEFT JOIN users u ON u.id = x.owner_id WHERE " +
                       Scope(viewer) + " ORDER BY x.owner_id IS NOT NULL, x.id");
  BindViewer(st, viewer);
  std::string out = "<DEMOGRAPHICLIST>";
  while (st.Step()) {
    out += "<DEMOGRAPHIC";
    Attr(out, "ID", st.Integer(0));
    Attr(out, "GUID", st.Text(1));
    Attr(out, "OWNER", st.Integer(2));
    Attr(out, "NAME", st.Text(3));
    Attr(out, "SELSTRING", st.Text(4));
    Attr(out, "CREATOR", st.Text(5));
    out += "/>";
  }
  return out + "</DEMOGRAPHICLIST>";
}

std::string DayPartGroupListText(TDb &db, const TUser *viewer) {
  auto groups = db.Prepare("SELECT x.id, x.name, x.guid, x.permanent, COALESCE(x.owner_id, -1), " +
                           std::string(kCreator) +
                           " FROM daypart_groups x LEFT JOIN users u ON u.id = x.owner_id WHERE " +
                           Scope(viewer) + " ORDER BY x.owner_id IS NOT NULL, x.id");
  BindViewer(groups, viewer);
  // Prepared once and reused for every group: it is bound to each group's id, stepped to its end
  // and Reset before the next Bind.
  auto parts =
      db.Prepare("SELECT id, guid, name, segments FROM dayparts WHERE group_id = ? ORDER BY id");
  static constexpr const char *kSegmentNames[14] = {
      "MONDAYSTART",   "MONDAYEND",     "TUESDAYSTART", "TUESDAYEND",  "WEDNESDAYSTART",
      "WEDNESDAYEND",  "THURSDAYSTART", "THURSDAYEND",  "FRIDAYSTART", "FRIDAYEND",
      "SATURDAYSTART", "SATURDAYEND",   "SUNDAYSTART",  "SUNDAYEND"};
  std::string out = "<DAYPARTGROUPS>";
  while (groups.Step()) {
    out += "<DAYPARTGROUP";
    Attr(out, "ID", groups.Integer(0));
    Attr(out, "NAME", groups.Text(1));
    Attr(out, "GUID", groups.Text(2));
    Attr(out, "PERMANENT", groups.Integer(3));
    Attr(out, "USERID", groups.Integer(4));
    Attr(out, "CREATOR", groups.Text(5));
    out += ">";
    parts.Bind(1, groups.Integer(0));
    while (parts.Step()) {
      out += "<DAYPART";
      Attr(out, "ID", parts.Integer(0));
      Attr(out, "GUID", parts.Text(1));
      Attr(out, "NAME", parts.Text(2));
      // segments holds fourteen comma-separated values, paired in order with kSegmentNames.
      // Worked: "3,20" writes MONDAYSTART="3" and MONDAYEND="20". pos then sits at the end, so the
      // remaining twelve attributes are written empty rather than left out.
      std::string segs = parts.Text(3);
      std::size_t pos = 0;
      for (const char *name : kSegmentNames) {
        std::size_t comma = segs.find(',', pos);
        Attr(out, name,
             segs.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        pos = comma == std::string::npos ? segs.size() : comma + 1;
      }
      out += "/>";
    }
    parts.Reset();
    out += "</DAYPARTGROUP>";
  }
  return out + "</DAYPARTGROUPS>";
}

namespace {

// One prepared answers query shared by every question of a list. Write binds the question, writes
// its ANSWER elements and Resets the statement so the next Write can bind again.
struct TAnswerReader {
  TStmt st;
  explicit TAnswerReader(TDb &db)
      : st(db.Prepare("SELECT code, name FROM answers WHERE question_id = ? ORDER BY code")) {}
  void Write(std::string &out, std::int64_t question) {
    st.Bind(1, question);
    while (st.Step()) {
      out += "<ANSWER";
      Attr(out, "ID", st.Integer(0));
      Attr(out, "NAME", st.Text(1));
      out += "/>";
    }
    st.Reset();
  }
};

} // namespace

// Three nested levels, each with its own statement reused across parents in the same bind, step
// and Reset pattern. A subgroup element carries only its NAME.
std::string QuestionGroupListText(TDb &db) {
  auto groups = db.Prepare("SELECT id, name FROM question_groups ORDER BY position, id");
  auto subs = db.Prepare(
      "SELECT id, name FROM question_subgroups WHERE group_id = ? ORDER BY position, id");
  auto questions = db.Prepare(
      "SELECT q.id, q.name, q.short_name FROM subgroup_questions s JOIN questions q ON q.id = "
      "s.question_id WHERE s.subgroup_id = ? ORDER BY s.position");
  TAnswerReader answers(db);
  std::string out = "<QUESTIONGROUPLIST>";
  while (groups.Step()) {
    out += "<QUESTIONGROUP";
    Attr(out, "ID", groups.Integer(0));
    Attr(out, "NAME", groups.Text(1));
    out += ">";
    subs.Bind(1, groups.Integer(0));
    while (subs.Step()) {
      out += "<QUESTIONSUBGROUP";
      Attr(out, "NAME", subs.Text(1));
      out += ">";
      questions.Bind(1, subs.Integer(0));
      while (questions.Step()) {
        out += "<QUESTION";
        Attr(out, "ID", questions.Integer(0));
        Attr(out, "NAME", questions.Text(1));
        Attr(out, "SHORTNAME", questions.Text(2));
        out += ">";
        answers.Write(out, questions.Integer(0));
        out += "</QUESTION>";
      }
      questions.Reset();
      out += "</QUESTIONSUBGROUP>";
    }
    subs.Reset();
    out += "</QUESTIONGROUP>";
  }
  return out + "</QUESTIONGROUPLIST>";
}

std::string QuestionListText(TDb &db) {
  auto questions = db.Prepare("SELECT id, name FROM questions ORDER BY position, id");
  TAnswerReader answers(db);
  std::string out = "<QUESTIONLIST>";
  while (questions.Step()) {
    // ID and NAME first: the analyser reads them from the element's first
    // 150 characters.
    out += "<QUESTION";
    Attr(out, "ID", questions.Integer(0));
    Attr(out, "NAME", questions.Text(1));
    out += ">";
    answers.Write(out, questions.Integer(0));
    out += "</QUESTION>";
  }
  return out + "</QUESTIONLIST>";
}

std::string TimeBandListText(TDb &db) {
  auto st = db.Prepare("SELECT id, name, start, duration, factor FROM timebands ORDER BY id");
  std::string out = "<TIMEBANDLIST>";
  while (st.Step()) {
    out += "<TIMEBAND";
    Attr(out, "ID", st.Integer(0));
    Attr(out, "NAME", st.Text(1));
    Attr(out, "START", st.Integer(2));
    Attr(out, "DURATION", st.Integer(3));
    // Whole numbers read the same in every number format; others get the
    // shortest decimal form.
    double f = st.Real(4);
    char buf[32];
    // A whole number is written as an integer, so 2.0 gives "2". Any other value goes through %g,
    // so 1.5 gives "1.5".
    if (f == static_cast<double>(static_cast<long long>(f)))
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(f));
    else
      std::snprintf(buf, sizeof buf, "%g", f);
    Attr(out, "FACTOR", buf);
    out += "/>";
  }
  return out + "</TIMEBANDLIST>";
}

std::string SurveyListText(TDb &db) {
  auto st = db.Prepare("SELECT id, name, ident FROM surveys ORDER BY id");
  std::string out = "<SURVEYLIST>";
  while (st.Step()) {
    out += "<SURVEY";
    Attr(out, "ID", st.Integer(0));
    Attr(out, "NAME", st.Text(1));
    Attr(out, "IDENT", st.Text(2));
    out += "/>";
  }
  return out + "</SURVEYLIST>";
}

// Each tab becomes a "name=ids" line ending in CR LF, all under a single [QuestionTabs] section,
// in position order and then name order.
std::string QuestionIniText(TDb &db) {
  auto st = db.Prepare("SELECT name, question_ids FROM question_tabs ORDER BY position, name");
  std::string ini = "[QuestionTabs]\r\n";
  while (st.Step())
    ini += st.Text(0) + "=" + st.Text(1) + "\r\n";
  // The analyser first turns %xx into bytes, then decodes entities.
  std::string out;
  // % becomes %25 and & becomes &amp; over the whole text, so the analyser's two decoding steps
  // give it back. Worked: "A&B 5%" is sent as "A&amp;B 5%25", reads as "A&amp;B 5%" after %xx
  // decoding, then as "A&B 5%" after entity decoding.
  for (char c : ini) {
    if (c == '%')
      out += "%25";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

} // namespace tavro::server
