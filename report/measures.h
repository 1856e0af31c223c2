#pragma once
// The 25 measures of the Standard Report in their fixed order: the order
// of the measure list, of the result columns, of the decimals table and
// of the sort codes.
//
// TAVRO_MEASURES is the one place the measures are spelled: the measure
// list's captions, the report definition's flags (TTavroReport), the
// request's flags (TGetDataV5Params), the decimals keys and defaults, and
// the sort codes all come from it. Each entry is
//   X(flag, caption, decimals key, default decimals, sort code)
// with sort code 0 for a measure the sort buttons cannot order by.

#include "service/soap/qeltavrows.h"

#include <QLatin1String>
#include <array>

// clang-format off
#define TAVRO_MEASURES(X)                                                          \
  X(bGetReach,             "Reach",             "ReachPlaces",           2, 1)     \
  X(bGetReachPct,          "Reach %",           "ReachPctPlaces",        2, 2)     \
  X(bGetHours,             "Hours",             "HoursPlaces",           2, 3)     \
  X(bGetMarketShare,       "Market Share",      "MarketSharePlaces",     2, 4)     \
  X(bGetCommercialShare,   "Commercial Share",  "CommercialSharePlaces", 2, 5)     \
  X(bGetCommercialHours,   "Commercial Hours",  "CommercialHoursPlaces", 2, 6)     \
  X(bGetSampleSize,        "Sample Size",       "SampleSizePlaces",      0, 7)     \
  X(bGetTSAReach,          "TSA Reach",         "TSAReachPlaces",        2, 8)     \
  X(bGetTSAHours,          "TSA Hours",         "TSAHoursPlaces",        2, 9)     \
  X(bGetImpacts,           "Impacts",           "ImpactsPlaces",         2, 10)    \
  X(bGetTSAPopulation,     "Population",        "PopPlaces",             2, 11)    \
  X(bGetAverageHours,      "Average Hours",     "AvgHoursPlaces",        2, 12)    \
  X(bGetTSAAverageHours,   "TSA Average Hours", "TSAvgHoursPlaces",      2, 13)    \
  X(bGetUniqueReach,       "Unique Reach",      "UniqueReachPlaces",     2, 14)    \
  X(bGetUniqueReachPct,    "Unique Reach %",    "UniqueReachPctPlaces",  2, 15)    \
  X(bGetPopulationProfile, "TSA Profile",       "TSAProfilePlaces",      2, 0)     \
  X(bGetIndexPopulation,   "Index TSA",         "IndexTSAPlaces",        2, 0)     \
  X(bGetReachProfile,      "Reach Profile",     "ReachProfilePlaces",    2, 0)     \
  X(bGetIndexReach,        "Index Reach",       "IndexReachPlaces",      2, 0)     \
  X(bGetIndexHours,        "Index Hours",       "IndexHoursPlaces",      2, 0)     \
  X(bGetIndexImpacts,      "Index Impacts",     "IndexImpactsPlaces",    2, 0)     \
  X(bGetExtendedReach,     "Extended Reach",    "ExtendedReachPlaces",   2, 0)     \
  X(bGetAverageAge,        "Average Age",       "AverageAgePlaces",      2, 0)     \
  X(bGetAverageAgeHours,   "Average Age Hours", "AverageAgeHoursPlaces", 2, 0)     \
  X(bGetCostEfficiency,    "Cost Efficiency",   "CostEfficiencyPlaces",  2, 0)
// clang-format on

namespace tavro {

struct TMeasure {
  QLatin1String caption;     // as the measure list shows it
  QLatin1String flag;        // the request parameter that asks for it
  QLatin1String decimalsKey; // key in "AnalyserSettings.ini", section "Configuration"
  int defaultDecimals;
  int sortCode; // 1..15, or 0 when the sort buttons cannot order by it
  bool TGetDataV5Params::*requestFlag;
};

inline constexpr int MeasureCount = 0
#define TAVRO_COUNT_MEASURE(flag, caption, key, decimals, code) +1
    TAVRO_MEASURES(TAVRO_COUNT_MEASURE);
#undef TAVRO_COUNT_MEASURE

inline constexpr std::array<TMeasure, MeasureCount> Measures = {{
#define TAVRO_MEASURE_ENTRY(flag, caption, key, decimals, code)                                    \
  {QLatin1String(caption), QLatin1String(#flag), QLatin1String(key), decimals, code,               \
   &TGetDataV5Params::flag},
    TAVRO_MEASURES(TAVRO_MEASURE_ENTRY)
#undef TAVRO_MEASURE_ENTRY
}};

/// The highest sort code; codes 1..SortCodeCount are the first measures.
inline constexpr int SortCodeCount = 15;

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
