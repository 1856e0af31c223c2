#pragma once
// The 28 measures of the Standard Report in their fixed order: the order
// of the measure list, of the result columns, of the decimals table and
// of the sort codes.
//
// TAVRO_MEASURES is the one place the measures are spelled: the measure
// list's captions, the report definition's flags (TTavroReport), the
// request's flags (TGetDataV5Params), the decimals keys and defaults, and
// the sort codes all come from it. Each entry is
//   X(flag, caption, decimals key, default decimals, sort code, unit)
// with sort code 0 for a measure the sort buttons cannot order by; the unit
// is shown in the tooltip of the measure's column heading.

#include "service/soap/qeltavrows.h"

#include <QLatin1String>
#include <array>

// clang-format off
#define TAVRO_MEASURES(X)                                                                                       \
  X(bGetReach,             "Reach",             "ReachPlaces",           2, 1,  "people, 000s")                 \
  X(bGetReachPct,          "Reach %",           "ReachPctPlaces",        2, 2,  "% of the population")          \
  X(bGetHours,             "Hours",             "HoursPlaces",           2, 3,  "hours, 000s")                  \
  X(bGetMarketShare,       "Market Share",      "MarketSharePlaces",     2, 4,  "% of all radio hours")         \
  X(bGetCommercialShare,   "Commercial Share",  "CommercialSharePlaces", 2, 5,  "% of commercial radio hours")  \
  X(bGetCommercialHours,   "Commercial Hours",  "CommercialHoursPlaces", 2, 6,  "hours, 000s")                  \
  X(bGetSampleSize,        "Sample Size",       "SampleSizePlaces",      0, 7,  "respondents, unweighted")      \
  X(bGetTSAReach,          "TSA Reach",         "TSAReachPlaces",        2, 8,  "people, 000s")                 \
  X(bGetTSAHours,          "TSA Hours",         "TSAHoursPlaces",        2, 9,  "hours, 000s")                  \
  X(bGetImpacts,           "Impacts",           "ImpactsPlaces",         2, 10, "quarter-hours heard, 000s")    \
  X(bGetTSAPopulation,     "Population",        "PopPlaces",             2, 11, "people, 000s")                 \
  X(bGetAverageHours,      "Average Hours",     "AvgHoursPlaces",        2, 12, "hours per listener")           \
  X(bGetTSAAverageHours,   "TSA Average Hours", "TSAvgHoursPlaces",      2, 13, "hours per listener")           \
  X(bGetUniqueReach,       "Unique Reach",      "UniqueReachPlaces",     2, 14, "people, 000s")                 \
  X(bGetUniqueReachPct,    "Unique Reach %",    "UniqueReachPctPlaces",  2, 15, "% of the population")          \
  X(bGetPopulationProfile, "TSA Profile",       "TSAProfilePlaces",      2, 0,  "% of the index audience")      \
  X(bGetIndexPopulation,   "Index TSA",         "IndexTSAPlaces",        2, 0,  "index, 100 = average")         \
  X(bGetReachProfile,      "Reach Profile",     "ReachProfilePlaces",    2, 0,  "% of the index audience")      \
  X(bGetIndexReach,        "Index Reach",       "IndexReachPlaces",      2, 0,  "index, 100 = average")         \
  X(bGetIndexHours,        "Index Hours",       "IndexHoursPlaces",      2, 0,  "index, 100 = average")         \
  X(bGetIndexImpacts,      "Index Impacts",     "IndexImpactsPlaces",    2, 0,  "index, 100 = average")         \
  X(bGetExtendedReach,     "Extended Reach",    "ExtendedReachPlaces",   2, 0,  "people, 000s")                 \
  X(bGetAverageAge,        "Average Age",       "AverageAgePlaces",      2, 0,  "years")                        \
  X(bGetAverageAgeHours,   "Average Age Hours", "AverageAgeHoursPlaces", 2, 0,  "years")                        \
  X(bGetCostEfficiency,    "Cost Efficiency",   "CostEfficiencyPlaces",  2, 0,  "price per 000 in the average quarter-hour") \
  X(bGetAQHAudience,       "AQH Audience",      "AQHAudiencePlaces",     2, 16, "people, 000s, in the average quarter-hour") \
  X(bGetAQHRating,         "AQH Rating %",      "AQHRatingPlaces",       2, 17, "% of the population in the average quarter-hour") \
  X(bGetHoursPerHead,      "Hours per Head",    "HoursPerHeadPlaces",    2, 18, "hours per person of the population")
// clang-format on

namespace tavro {

struct TMeasure {
  QLatin1String caption;     // as the measure list shows it
  QLatin1String flag;        // the request parameter that asks for it
  QLatin1String decimalsKey; // key in "AnalyserSettings.ini", section "Configuration"
  int defaultDecimals;
  int sortCode;       // 1..15, or 0 when the sort buttons cannot order by it
  QLatin1String unit; // what a figure counts, for the column's tooltip
  bool TGetDataV5Params::*requestFlag;
};

inline constexpr int MeasureCount = 0
// NOLINTNEXTLINE(bugprone-macro-parentheses): each measure adds a term "+1" to the sum
#define TAVRO_COUNT_MEASURE(flag, caption, key, decimals, code, unit) +1
    TAVRO_MEASURES(TAVRO_COUNT_MEASURE);
#undef TAVRO_COUNT_MEASURE

inline constexpr std::array<TMeasure, MeasureCount> Measures = {{
#define TAVRO_MEASURE_ENTRY(flag, caption, key, decimals, code, unit)                              \
  {QLatin1String(caption), QLatin1String(#flag),   QLatin1String(key), decimals, code,             \
   QLatin1String(unit),    &TGetDataV5Params::flag},
    TAVRO_MEASURES(TAVRO_MEASURE_ENTRY)
#undef TAVRO_MEASURE_ENTRY
}};

/// The highest sort code. Codes 1..15 are the first 15 measures, as report
/// files have always stored them; the measures added after the first 25
/// (AQH Audience, AQH Rating %, Hours per Head) have 16..18.
inline constexpr int SortCodeCount = 18;

/// Position of the first measure added after the first 25 ("AQH
/// Audience"); report files written before keep 25 flags.
inline constexpr int FirstLaterMeasure = 25;

/// Positions of the seven index measures ("TSA Profile" to "Extended
/// Reach"), whose use brings the index station and audience into the
/// heading blocks of the exports.
inline constexpr int FirstIndexMeasure = 15;
inline constexpr int LastIndexMeasure = 21;

/// Decimal places per measure, in measure order.
using TDecimalsTable = std::array<int, MeasureCount>;

/// The decimals table from "AnalyserSettings.ini", with the defaults for
/// measures that have no stored value.
TDecimalsTable ReadDecimalsTable();

} // namespace tavro
