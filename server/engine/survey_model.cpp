#include "server/engine/survey_model.h"

#include "server/engine/sqlite_read.h"

#include <algorithm>
#include <map>

namespace tavro::engine {

namespace {

std::uint16_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

} // namespace

int TSurveyModel::surveyIndexOf(int surveyId) const {
  auto it = std::lower_bound(surveyIds.begin(), surveyIds.end(), surveyId);
  return (it != surveyIds.end() && *it == surveyId) ? static_cast<int>(it - surveyIds.begin()) : -1;
}

const TAnswerColumn *TSurveyModel::answers(int questionId) const {
  auto it = m_answers.find(questionId);
  return it == m_answers.end() ? nullptr : &it->second;
}

std::size_t TSurveyModel::memoryBytes() const {
  std::size_t n = respondentId.size() * 8 + surveyIndex.size() + postcode.size() * 4 +
                  weight.size() * 8 + eventStart.size() * 4 + evStation.size() * 2 +
                  evDay.size() * 5 + byStation.memoryBytes();
  for (const auto &[q, c] : m_answers)
    n += c.single.size() * 2 + c.multiStart.size() * 4 + c.multi.size() * 2;
  return n;
}

std::shared_ptr<const TSurveyModel> TSurveyModel::Load(sqlite3 *db) {
  auto m = std::make_shared<TSurveyModel>();
  {
    TQuery q(db, "SELECT id FROM surveys ORDER BY id");
    while (q.step())
      m->surveyIds.push_back(static_cast<int>(q.integer(0)));
  }
  if (m->surveyIds.size() > 255)
    throw EDataError("more than 255 surveys are not supported");

  // Answers as (question, respondent, code), sorted into columns afterwards.
  struct TAnswer {
    std::int16_t question;
    std::int16_t code;
    std::uint32_t respondent;
  };
  std::vector<TAnswer> all;

  TQuery q(db, "SELECT r.id, r.survey_id, r.postcode_id, r.weight, r.answers, r.diary "
               "FROM respondents r ORDER BY r.survey_id, r.id");
  int lastSurvey = -1;
  m->eventStart.push_back(0);
  while (q.step()) {
    int survey = m->surveyIndexOf(static_cast<int>(q.integer(1)));
    if (survey < 0)
      throw EDataError("respondent " + std::to_string(q.integer(0)) + " names an unknown survey");
    auto r = static_cast<std::uint32_t>(m->weight.size());
    while (lastSurvey < survey) {
      m->surveyFirst.push_back(r);
      ++lastSurvey;
    }
    m->respondentId.push_back(q.integer(0));
    m->surveyIndex.push_back(static_cast<std::uint8_t>(survey));
    m->postcode.push_back(static_cast<std::int32_t>(q.integer(2)));
    m->weight.push_back(q.real(3));

    std::string_view ans = q.blob(4);
    for (std::size_t at = 0; at + 4 <= ans.size(); at += 4)
      all.push_back({static_cast<std::int16_t>(U16(ans, at)),
                     static_cast<std::int16_t>(U16(ans, at + 2)), r});

    std::string_view diary = q.blob(5);
    for (std::size_t at = 0; at + 7 <= diary.size(); at += 7) {
      auto day = static_cast<std::uint8_t>(diary[at + 2]);
      auto first = static_cast<std::uint8_t>(diary[at + 3]);
      auto last = static_cast<std::uint8_t>(diary[at + 4]);
      if (day >= kDays || first >= kSegments || last >= kSegments || last < first)
        throw EDataError("respondent " + std::to_string(q.integer(0)) +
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
  while (static_cast<int>(m->surveyFirst.size()) <= m->surveyCount())
    m->surveyFirst.push_back(n);

  std::stable_sort(all.begin(), all.end(), [](const TAnswer &a, const TAnswer &b) {
    return a.question != b.question ? a.question < b.question : a.respondent < b.respondent;
  });
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i;
    bool multi = false;
    while (j < all.size() && all[j].question == all[i].question) {
      if (j > i && all[j].respondent == all[j - 1].respondent)
        multi = true;
      ++j;
    }
    TAnswerColumn &c = m->m_answers[all[i].question];
    if (!multi) {
      c.single.assign(n, TAnswerColumn::kNone);
      for (std::size_t k = i; k < j; ++k)
        c.single[all[k].respondent] = all[k].code;
    } else {
      c.multiStart.assign(n + 1, 0);
      for (std::size_t k = i; k < j; ++k)
        ++c.multiStart[all[k].respondent + 1];
      for (std::uint32_t r = 0; r < n; ++r)
        c.multiStart[r + 1] += c.multiStart[r];
      c.multi.resize(j - i);
      for (std::size_t k = i; k < j; ++k)
        c.multi[k - i] = all[k].code; // already in respondent order
    }
    i = j;
  }
  m->byStation = TStationLayout::Build(*m);
  return m;
}

} // namespace tavro::engine
