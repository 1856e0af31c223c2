#pragma once
// The respondents of every survey and their listening diaries, held in
// memory in a column layout: one array per attribute, respondents ordered by
// survey so that each survey is one contiguous range, and the diary events
// of respondent i at positions eventStart[i] .. eventStart[i+1] - 1.
//
// The model holds what never changes while the service runs (the survey
// sample). Stations, day parts, audiences and other metadata users can
// change are read per request (see catalog.h).

#include "server/engine/station_layout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro::server {
class TDb;
} // namespace tavro::server

namespace tavro::engine {

using server::TDb;

class TCompiledAudiences; // compiled_audiences.h
class TKeptCounts;        // kept_counts.h

/// A broadcast day has 84 segments from 04:00: half-hours 04:00-06:00
/// (0-3), quarter-hours 06:00-24:00 (4-75), half-hours 00:00-04:00 (76-83).
constexpr int kSegments = 84;
constexpr int kDays = 7;

/// Quarter-hours in segment s: 2 for the half-hour segments, else 1.
constexpr int SegmentQuarterHours(int s) { return (s < 4 || s >= 76) ? 2 : 1; }

/// The answers of one question for every respondent. Most questions have
/// one answer per respondent and use `single`; a question some respondent
/// answered more than once keeps every respondent's answers in `multi`.
struct TAnswerColumn {
  static constexpr std::int16_t kNone = INT16_MIN;
  std::vector<std::int16_t> single;      // one per respondent, kNone without an answer
  std::vector<std::uint32_t> multiStart; // respondents + 1 offsets, empty when single-valued
  std::vector<std::int16_t> multi;

  bool IsMulti() const { return !multiStart.empty(); }
};

class TSurveyModel {
public:
  /// Reads every respondent of the store.
  static std::shared_ptr<const TSurveyModel> Load(TDb *db);

  // Surveys in ascending ID order; survey k's respondents are
  // surveyFirst[k] .. surveyFirst[k+1] - 1.
  std::vector<int> surveyIds;
  std::vector<std::uint32_t> surveyFirst;

  // Respondent columns.
  std::vector<std::int64_t> respondentId;
  std::vector<std::uint8_t> surveyIndex;
  std::vector<std::int32_t> postcode;
  std::vector<double> weight;

  // Diary event columns.
  std::vector<std::uint32_t> eventStart;
  std::vector<std::uint16_t> evStation;
  std::vector<std::uint8_t> evDay;   // 0 Monday .. 6 Sunday
  std::vector<std::uint8_t> evFirst; // first segment
  std::vector<std::uint8_t> evLast;  // last segment, inclusive
  std::vector<std::uint8_t> evPlace;
  std::vector<std::uint8_t> evPlatform;

  // The same records laid out by station, for counting reports.
  TStationLayout byStation;

  std::size_t RespondentCount() const { return weight.size(); }
  int SurveyCount() const { return static_cast<int>(surveyIds.size()); }
  /// Index of a survey ID, -1 when unknown.
  int SurveyIndexOf(int surveyId) const;

  /// The answer column of a question, nullptr when nobody answered it.
  const TAnswerColumn *Answers(int questionId) const;

  /// Whether respondent r gave an answer satisfying `pred`.
  template <class P>
  bool AnyAnswer(const TAnswerColumn &c, std::size_t r, P &&pred) const {
    if (!c.IsMulti())
      return c.single[r] != TAnswerColumn::kNone && pred(c.single[r]);
    for (std::uint32_t k = c.multiStart[r]; k < c.multiStart[r + 1]; ++k)
      if (pred(c.multi[k]))
        return true;
    return false;
  }

  /// The first answer of respondent r, kNone without one.
  std::int16_t FirstAnswer(const TAnswerColumn &c, std::size_t r) const {
    if (!c.IsMulti())
      return c.single[r];
    return c.multiStart[r] < c.multiStart[r + 1] ? c.multi[c.multiStart[r]] : TAnswerColumn::kNone;
  }

  /// Bytes held by the columns, for the log.
  std::size_t MemoryBytes() const;

  /// Calls `f` with every array of the model in a fixed order, the station
  /// layout's last; the answer columns go through AnswerColumns. The model
  /// file (model_file.h) is written and read by this walk.
  template <class Self, class F>
  static void VisitArrays(Self &m, F &&f) {
    f(m.surveyIds);
    f(m.surveyFirst);
    f(m.respondentId);
    f(m.surveyIndex);
    f(m.postcode);
    f(m.weight);
    f(m.eventStart);
    f(m.evStation);
    f(m.evDay);
    f(m.evFirst);
    f(m.evLast);
    f(m.evPlace);
    f(m.evPlatform);
    TStationLayout::VisitArrays(m.byStation, f);
  }
  /// The answer columns by question (for the model file).
  const std::unordered_map<int, TAnswerColumn> &AnswerColumns() const { return m_answers; }
  TAnswerColumn &AnswerColumnOf(int questionId) { return m_answers[questionId]; }

  /// The audiences compiled against this model so far; a new model (a new
  /// survey wave) starts with none.
  TCompiledAudiences &CompiledAudiences() const { return *m_compiled.cache; }
  /// The counts of reports kept for the next ones; a new model starts with
  /// none.
  TKeptCounts &KeptCounts() const { return *m_compiled.counts; }

private:
  // A copy of a model may be changed (tests make smaller ones), so it
  // starts caches of its own; a move keeps the caches.
  struct TCompiledHolder {
    std::shared_ptr<TCompiledAudiences> cache;
    std::shared_ptr<TKeptCounts> counts;
    TCompiledHolder();
    TCompiledHolder(const TCompiledHolder &) : TCompiledHolder() {}
    TCompiledHolder(TCompiledHolder &&) noexcept = default;
    TCompiledHolder &operator=(const TCompiledHolder &other);
    TCompiledHolder &operator=(TCompiledHolder &&) noexcept = default;
    ~TCompiledHolder() = default;
  };
  TCompiledHolder m_compiled;
  std::unordered_map<int, TAnswerColumn> m_answers;
};

} // namespace tavro::engine
