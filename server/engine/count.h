#pragma once
// Counting a Standard Report: the breakdown dimensions of a compiled
// request, the accumulators of its cells, and the pass over the
// respondents that fills them. report.cpp compiles the request into a
// TReportSpec and turns the TFigures into the measures.

#include "server/engine/filters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavro::engine {

// ---------------------------------------------------------------------------
// Breakdown dimensions

enum class TDimKind { None, Station, Respondent, Segment, Place, Platform };

struct TDimValue {
  std::string label;
  TMask surveys = 0; // surveys whose respondents count for this value
  const TStation *station = nullptr;
  long code = 0; // answer code, place, platform or day
};

struct TDim {
  int question = -99;
  TDimKind kind = TDimKind::None;
  std::string title;
  std::vector<TDimValue> values;
  bool StationDim() const { return kind == TDimKind::Station; }
  bool RespondentDim() const { return kind == TDimKind::Respondent; }

  // Station: the values each station's listening counts for.
  std::vector<std::vector<std::uint16_t>> byStation;
  // Segment: the values each (day, segment) belongs to.
  std::vector<std::vector<std::uint16_t>> bySegment;
  // Place / platform: values per event code.
  std::array<std::vector<std::uint16_t>, 256> byCode;
  // Respondent dimensions: question answers, audiences or surveys.
  const TAnswerColumn *answers = nullptr;
  std::map<long, std::uint16_t> valueOfCode;
  // Per value, per respondent: whether the respondent is in it. Shared
  // with the compiled audience it comes from, so copies of the breakdown
  // (the sub-requests of an audience split) copy no respondent flags.
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> audienceOk;
  // Audiences that also limit the listening (a place, platform, day part):
  // per value its or-parts; empty when no value limits the listening.
  std::vector<std::shared_ptr<const std::vector<TPart>>> audienceParts;
  bool LimitsListening() const { return !audienceParts.empty(); }
  /// Whether value k counts this segment of respondent r's listening.
  bool CountsListening(std::size_t k, std::size_t r, std::uint8_t day, int sg, std::uint8_t place,
                       std::uint8_t platform) const {
    for (const TPart &p : *audienceParts[k])
      if (p.respondentOk[r] && p.events.AllowsEvent(place, platform) &&
          p.events.segments[day].test(static_cast<std::size_t>(sg)))
        return true;
    return false;
  }
  bool surveyDim = false;

  std::size_t size() const { return values.empty() ? 1 : values.size(); }

  void RespondentHits(const TSurveyModel &m, std::size_t r, std::vector<std::uint16_t> &out) const {
    out.clear();
    if (surveyDim) {
      for (std::size_t k = 0; k < values.size(); ++k)
        if ((values[k].surveys >> m.surveyIndex[r]) & 1)
          out.push_back(static_cast<std::uint16_t>(k));
    } else if (!audienceOk.empty()) {
      for (std::size_t k = 0; k < values.size(); ++k)
        if ((*audienceOk[k])[r])
          out.push_back(static_cast<std::uint16_t>(k));
    } else if (answers) {
      auto add = [&](std::int16_t v) {
        auto it = valueOfCode.find(v);
        if (it != valueOfCode.end() && std::find(out.begin(), out.end(), it->second) == out.end())
          out.push_back(it->second);
        return false;
      };
      m.AnyAnswer(*answers, r, add);
    }
  }
};

// ---------------------------------------------------------------------------
// Accumulators

/// A weighted sum over respondents that comes out the same to the last bit
/// whatever order its terms are added in. Every figure is a sum of weight
/// times a whole number (quarter-hours, days, years of age); added in
/// floating point, the last digits would depend on the order, and the
/// order differs between the general pass and the station passes, between
/// runs split over more or fewer threads and between a first count and one
/// that starts from kept figures. So each weight is taken once as a whole
/// number of units of 2^-56 (exact for weights from 2^-3 up; finer parts of
/// smaller weights are cut the same way every time), the terms are added as
/// 128-bit integers, which no order changes, and the sum is turned into a
/// double only when a measure is computed. Sums up to 2^71 (2.4e21) fit:
/// a population of 10^10 pooled over 255 surveys times 672 quarter-hours
/// and an age of 120 stays far below.
class TSum {
public:
  static constexpr int kUnitBits = 56;

  TSum() = default;
  /// The sum of one term: a respondent's weight. Read from the bits of the
  /// double (the library's conversion to 128 bits costs more than the
  /// counting): the units are its significand shifted, cut toward zero. A
  /// weight beyond any population (2^40, 10^12 people, or not a number) is
  /// held there.
  static TSum Weight(double w) {
    const auto bits = std::bit_cast<std::uint64_t>(w);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff);
    TSum s;
    if (exponent == 0)
      return s; // zero, or far below one unit
    const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1}
                                                                                    << 52;
    // w = significand * 2^(exponent - 1075)
    const int shift = exponent - 1075 + kUnitBits;
    if (exponent == 0x7ff || shift > 40 + kUnitBits - 53)
      s.m_units = __int128{1} << (40 + kUnitBits);
    else if (shift >= 0)
      s.m_units = static_cast<__int128>(significand) << shift;
    else if (shift > -64)
      s.m_units = static_cast<__int128>(significand >> -shift);
    if (bits >> 63)
      s.m_units = -s.m_units;
    return s;
  }
  double Value() const { return std::ldexp(static_cast<double>(m_units), -kUnitBits); }

  TSum &operator+=(TSum b) {
    m_units += b.m_units;
    return *this;
  }
  friend TSum operator+(TSum a, TSum b) { return a += b; }
  /// The sum times a whole number (a respondent's quarter-hours, days or
  /// age).
  friend TSum operator*(TSum a, std::int64_t n) {
    a.m_units *= n;
    return a;
  }
  friend bool operator==(TSum a, TSum b) { return a.m_units == b.m_units; }
  bool Positive() const { return m_units > 0; }

private:
  __int128 m_units = 0;
};

struct TCellAcc {
  TSum reach, qh, unique;
  TSum ageW, ageSum, ageQhW, ageQhSum;
  TSum days1, days2; // weighted sums of listening days and their squares

  TCellAcc &operator+=(const TCellAcc &b) {
    reach += b.reach;
    qh += b.qh;
    unique += b.unique;
    ageW += b.ageW;
    ageSum += b.ageSum;
    ageQhW += b.ageQhW;
    ageQhSum += b.ageQhSum;
    days1 += b.days1;
    days2 += b.days2;
    return *this;
  }
};
struct TAllAcc {
  TSum reach, qh, comQh;
};
struct TPopAcc {
  TSum pop;
  double sample = 0; // a count of respondents: exact in any order
};

struct TReportSpec {
  TDim rows, across;
  bool hasTotal = true;
  std::vector<TPart> parts;
  std::vector<std::uint8_t> areaOk;   // by postcode ID; empty = everyone
  std::bitset<kMaxStation> target;    // when no station breakdown: the reporting station(s)
  bool targetAll = true;              // no reporting station: all radio
  std::bitset<kMaxStation> reportSet; // the report's station set (unique reach)
  bool reportSetAll = true;
  std::bitset<kMaxStation> commercial;
  std::bitset<kMaxStation> notListen, listen;
  bool hasNotListen = false, hasListen = false;
  std::array<std::bitset<kSegments>, kDays> listenWithin;
  bool listenWithinSet = false;
  TMask surveysUsed = 0;
  TMask baseMask = 0;
  // The surveys of the totals row: those of every row, except with each
  // station over its own period, where the totals stay in the report's
  // period (a total over rows of mixed periods would be of none of them).
  TMask totalsMask = 0;
  // Figures the measures asked for need; the others may be left at 0.
  bool wantAll = true;        // all radio and commercial listening (TSA measures, shares)
  bool wantCommercial = true; // commercial listening (commercial share and hours)
  bool wantUnique = true;     // unique reach
  bool wantAge = true;        // average ages
  bool wantDays = true;       // listening days (extended reach)
};

/// The figures of every cell: rows (with the totals row last) by across
/// values.
struct TFigures {
  std::size_t R = 0, A = 0, S = 0; // rows incl. total, across values, surveys
  std::vector<TCellAcc> cell;      // R * A
  std::vector<TAllAcc> all;        // allRows * allCols * S
  std::vector<TPopAcc> pop;        // popRows * popCols * S
  std::size_t allRows = 1, allCols = 1, popRows = 1, popCols = 1;
  bool rowsStation = false, acrossStation = false;
  std::size_t AllIndex(std::size_t r, std::size_t a) const {
    return (rowsStation ? 0 : r) * allCols + (acrossStation ? 0 : a);
  }
  std::size_t PopIndex(std::size_t r, std::size_t a) const {
    return (popRows == 1 ? 0 : r) * popCols + (popCols == 1 ? 0 : a);
  }
};

/// Empty figures sized for the request.
TFigures EmptyFigures(const TSurveyModel &m, const TReportSpec &sp);

/// Adds the accumulators of `from` to those of `into` (the same shape).
void AddFigures(TFigures &into, const TFigures &from);

/// Counts every respondent of the surveys in use. Large requests are split
/// into consecutive runs of respondents counted side by side and added up
/// in a fixed order, so the figures do not depend on the timing. Requests
/// the station passes can count go there (station_count.cpp), the others
/// through the general pass over each respondent's diary.
TFigures Count(const TSurveyModel &m, const TReportSpec &sp);

/// Whether the station passes can count the request: every or-part counts
/// the same listening, and no breakdown splits the listening itself.
bool StationPassesApply(const TReportSpec &sp);

/// Counts the request by station passes with at most `workers` threads.
TFigures CountByStation(const TSurveyModel &m, const TReportSpec &sp, std::size_t workers);

} // namespace tavro::engine
