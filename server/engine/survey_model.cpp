/*
 * Loads the whole survey sample from the store into TSurveyModel's column arrays, then builds its
 * by-station layout. Load reads the survey IDs first, then counts respondents and diary bytes so
 * it can reserve every column. It then streams respondents ordered by survey and ID, decoding the
 * answer and diary blobs as it goes. Each answer column starts with one answer per respondent and
 * switches to offset-indexed lists the first time a respondent answers that question twice.
 */
#include "server/engine/survey_model.h"

#include "server/engine/compiled_audiences.h"
#include "server/engine/kept_counts.h"
#include "server/engine/store_read.h"

#include <algorithm>
#include <map>

namespace tavro::engine {

namespace {

// Reads a little-endian 16-bit value from the two bytes at `at`; the callers' loop bounds keep
// both bytes inside the blob.
std::uint16_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

} // namespace

TSurveyModel::TCompiledHolder::TCompiledHolder()
    : cache(std::make_shared<TCompiledAudiences>()), counts(std::make_shared<TKeptCounts>()) {}

TSurveyModel::TCompiledHolder &
TSurveyModel::TCompiledHolder::operator=(const TCompiledHolder &other) {
  // A copy gets fresh, empty caches instead of sharing the source's, as the copy constructor does;
  // self-assignment keeps them.
  if (this != &other) {
    cache = std::make_shared<TCompiledAudiences>();
    counts = std::make_shared<TKeptCounts>();
  }
  return *this;
}

int TSurveyModel::SurveyIndexOf(int surveyId) const {
  // surveyIds is filled by ORDER BY id, so it is sorted and a binary search finds the index.
  auto it = std::lower_bound(surveyIds.begin(), surveyIds.end(), surveyId);
  return (it != surveyIds.end() && *it == surveyId) ? static_cast<int>(it - surveyIds.begin()) : -1;
}

const TAnswerColumn *TSurveyModel::Answers(int questionId) const {
  auto it = m_answers.find(questionId);
  return it == m_answers.end() ? nullptr : &it->second;
}

std::size_t TSurveyModel::MemoryBytes() const {
  // evDay.size() * 5 accounts for the five one-byte event columns: day, first, last, place and
  // platform.
  std::size_t n = respondentId.size() * 8 + surveyIndex.size() + postcode.size() * 4 +
                  weight.size() * 8 + eventStart.size() * 4 + evStation.size() * 2 +
                  evDay.size() * 5 + byStation.MemoryBytes();
  for (const auto &[q, c] : m_answers)
    n += c.single.size() * 2 + c.multiStart.size() * 4 + c.multi.size() * 2;
  return n;
}

std::shared_ptr<const TSurveyModel> TSurveyModel::Load(TDb *db) {
  auto m = std::make_shared<TSurveyModel>();
  {
    TQuery q(db, "SELECT id FROM surveys ORDER BY id");
    while (q.Step())
      m->surveyIds.push_back(static_cast<int>(q.Integer(0)));
  }
  // Each respondent keeps its survey index in one byte, in surveyIndex.
  if (m->surveyIds.size() > 255)
    throw EDataError("more than 255 surveys are not supported");

  // Room for everything at once, so that nothing is copied while growing.
  std::size_t respondents = 0, records = 0;
  {
    // Each diary record takes 7 bytes, so the total diary length divided by 7 is the event count
    // to reserve. COALESCE yields 0 for an empty table.
    TQuery c(db, "SELECT count(*), COALESCE(SUM(length(diary)), 0) FROM respondents");
    if (c.Step()) {
      respondents = static_cast<std::size_t>(c.Integer(0));
      records = static_cast<std::size_t>(c.Real(1)) / 7;
    }
  }
  m->respondentId.reserve(respondents);
  m->surveyIndex.reserve(respondents);
  m->postcode.reserve(respondents);
  m->weight.reserve(respondents);
  m->eventStart.reserve(respondents + 1);
  for (auto *v : {&m->evDay, &m->evFirst, &m->evLast, &m->evPlace, &m->evPlatform})
    v->reserve(records);
  m->evStation.reserve(records);

  // The answers arrive in respondent order, so each question's column is
  // filled as they come: one answer per respondent in `single` until some
  // respondent gives a second one, from then on all of them in `multi`.
  struct TBuilding {
    TAnswerColumn *column = nullptr;
    std::uint32_t last = UINT32_MAX; // the respondent of the last answer
    std::uint32_t started = 0;       // multiStart is set for respondents below this
  };
  // One slot per 16-bit question code, indexed by the code's unsigned value so that negative codes
  // have a slot too.
  std::vector<TBuilding> building(65536);
  const auto n32 = static_cast<std::uint32_t>(respondents);
  // Converts a column on a respondent's second answer. Respondents before b.last get their single
  // answer, if any, in multi, followed by b.last's first answer. For example, with answers 3, none
  // and 5 for respondents 0..2, multi becomes [3,5], multiStart starts 0,1,1 and started becomes
  // 3. The single vector is swapped empty to free its memory.
  auto toMulti = [&](TBuilding &b) {
    TAnswerColumn &c = *b.column;
    c.multiStart.assign(n32 + 1, 0);
    for (std::uint32_t r = 0; r < b.last; ++r) {
      c.multiStart[r] = static_cast<std::uint32_t>(c.multi.size());
      if (c.single[r] != TAnswerColumn::kNone)
        c.multi.push_back(c.single[r]);
    }
    c.multiStart[b.last] = static_cast<std::uint32_t>(c.multi.size());
    c.multi.push_back(c.single[b.last]);
    b.started = b.last + 1;
    std::vector<std::int16_t>().swap(c.single);
  };

  TQuery q(db, "SELECT r.id, r.survey_id, r.postcode_id, r.weight, r.answers, r.diary "
               "FROM respondents r ORDER BY r.survey_id, r.id");
  int lastSurvey = -1;
  m->eventStart.push_back(0);
  while (q.Step()) {
    int survey = m->SurveyIndexOf(static_cast<int>(q.Integer(1)));
    if (survey < 0)
      throw EDataError("respondent " + std::to_string(q.Integer(0)) + " names an unknown survey");
    auto r = static_cast<std::uint32_t>(m->weight.size());
    // Answer columns were sized to the counted n32, so more rows than counted would index past
    // them.
    if (r >= n32)
      throw EDataError("the respondents changed while they were read");
    // Opens this survey's range, and the ranges of any skipped surveys, which have no respondents
    // and so start at the same index.
    while (lastSurvey < survey) {
      m->surveyFirst.push_back(r);
      ++lastSurvey;
    }
    m->respondentId.push_back(q.Integer(0));
    m->surveyIndex.push_back(static_cast<std::uint8_t>(survey));
    m->postcode.push_back(static_cast<std::int32_t>(q.Integer(2)));
    m->weight.push_back(q.Real(3));

    std::string_view ans = q.Blob(4);
    // Answers are 4-byte (question, code) pairs; a trailing partial pair is ignored.
    for (std::size_t at = 0; at + 4 <= ans.size(); at += 4) {
      const auto question = static_cast<std::int16_t>(U16(ans, at));
      const auto code = static_cast<std::int16_t>(U16(ans, at + 2));
      TBuilding &b = building[static_cast<std::uint16_t>(question)];
      if (!b.column) {
        b.column = &m->m_answers[question];
        b.column->single.assign(n32, TAnswerColumn::kNone);
      }
      TAnswerColumn &c = *b.column;
      if (!c.IsMulti() && b.last == r)
        toMulti(b);
      if (c.IsMulti()) {
        // Fills the offsets of respondents since the last one handled, so respondents without
        // answers get empty ranges.
        for (; b.started <= r; ++b.started)
          c.multiStart[b.started] = static_cast<std::uint32_t>(c.multi.size());
        c.multi.push_back(code);
      } else {
        c.single[r] = code;
      }
      b.last = r;
    }

    std::string_view diary = q.Blob(5);
    // A diary record is 7 bytes: a 2-byte station, then day, first segment, last segment, place
    // and platform. The range check keeps later indexing by day and segment inside the arrays.
    for (std::size_t at = 0; at + 7 <= diary.size(); at += 7) {
      auto day = static_cast<std::uint8_t>(diary[at + 2]);
      auto first = static_cast<std::uint8_t>(diary[at + 3]);
      auto last = static_cast<std::uint8_t>(diary[at + 4]);
      if (day >= kDays || first >= kSegments || last >= kSegments || last < first)
        throw EDataError("respondent " + std::to_string(q.Integer(0)) +
                         " has a diary record outside the broadcast week");
      m->evStation.push_back(U16(diary, at));
      m->evDay.push_back(day);
      m->evFirst.push_back(first);
      m->evLast.push_back(last);
      m->evPlace.push_back(static_cast<std::uint8_t>(diary[at + 5]));
      m->evPlatform.push_back(static_cast<std::uint8_t>(diary[at + 6]));
    }
    m->eventStart.push_back(static_cast<std::uint32_t>(m->evStation.size()));
  }
  auto n = static_cast<std::uint32_t>(m->weight.size());
  // Closes every survey range, including trailing surveys with no respondents, so surveyFirst ends
  // with SurveyCount()+1 entries.
  while (static_cast<int>(m->surveyFirst.size()) <= m->SurveyCount())
    m->surveyFirst.push_back(n);
  for (TBuilding &b : building) {
    if (!b.column)
      continue;
    TAnswerColumn &c = *b.column;
    if (c.IsMulti()) {
      // Completes the offsets for respondents after the last answer, then trims to the respondents
      // actually read.
      for (; b.started <= n32; ++b.started)
        c.multiStart[b.started] = static_cast<std::uint32_t>(c.multi.size());
      c.multiStart.resize(n + 1);
      c.multi.shrink_to_fit();
    } else {
      c.single.resize(n);
    }
  }
  // Built last, because the layout reads the finished event columns and surveyFirst.
  m->byStation = TStationLayout::Build(*m);
  return m;
}

} // namespace tavro::engine
