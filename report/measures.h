#pragma once
// The 25 measures of the Standard Report in their fixed order: the order
// of the measure list, of the result columns, of the decimals table and
// of the sort codes.

#include <QLatin1String>
#include <array>

namespace tavro {

struct TMeasure {
  QLatin1String caption;     // as the measure list shows it
  QLatin1String flag;        // the request parameter that asks for it
  QLatin1String decimalsKey; // key in "AnalyserSettings.ini", section "Configuration"
  int defaultDecimals;
};

inline constexpr int MeasureCount = 25;

inline constexpr std::array<TMeasure, MeasureCount> Measures = {{
    {QLatin1String("Reach"), QLatin1String("bGetReach"), QLatin1String("ReachPlaces"), 2},
    {QLatin1String("Reach %"), QLatin1String("bGetReachPct"), QLatin1String("ReachPctPlaces"), 2},
    {QLatin1String("Hours"), QLatin1String("bGetHours"), QLatin1String("HoursPlaces"), 2},
    {QLatin1String("Market Share"), QLatin1String("bGetMarketShare"),
     QLatin1String("MarketSharePlaces"), 2},
    {QLatin1String("Commercial Share"), QLatin1String("bGetCommercialShare"),
     QLatin1String("CommercialSharePlaces"), 2},
    {QLatin1String("Commercial Hours"), QLatin1String("bGetCommercialHours"),
     QLatin1String("CommercialHoursPlaces"), 2},
    {QLatin1String("Sample Size"), QLatin1String("bGetSampleSize"),
     QLatin1String("SampleSizePlaces"), 0},
    {QLatin1String("TSA Reach"), QLatin1String("bGetTSAReach"), QLatin1String("TSAReachPlaces"), 2},
    {QLatin1String("TSA Hours"), QLatin1String("bGetTSAHours"), QLatin1String("TSAHoursPlaces"), 2},
    {QLatin1String("Impacts"), QLatin1String("bGetImpacts"), QLatin1String("ImpactsPlaces"), 2},
    {QLatin1String("Population"), QLatin1String("bGetTSAPopulation"), QLatin1String("PopPlaces"),
     2},
    {QLatin1String("Average Hours"), QLatin1String("bGetAverageHours"),
     QLatin1String("AvgHoursPlaces"), 2},
    {QLatin1String("TSA Average Hours"), QLatin1String("bGetTSAAverageHours"),
     QLatin1String("TSAvgHoursPlaces"), 2},
    {QLatin1String("Unique Reach"), QLatin1String("bGetUniqueReach"),
     QLatin1String("UniqueReachPlaces"), 2},
    {QLatin1String("Unique Reach %"), QLatin1String("bGetUniqueReachPct"),
     QLatin1String("UniqueReachPctPlaces"), 2},
    {QLatin1String("TSA Profile"), QLatin1String("bGetPopulationProfile"),
     QLatin1String("TSAProfilePlaces"), 2},
    {QLatin1String("Index TSA"), QLatin1String("bGetIndexPopulation"),
     QLatin1String("IndexTSAPlaces"), 2},
    {QLatin1String("Reach Profile"), QLatin1String("bGetReachProfile"),
     QLatin1String("ReachProfilePlaces"), 2},
    {QLatin1String("Index Reach"), QLatin1String("bGetIndexReach"),
     QLatin1String("IndexReachPlaces"), 2},
    {QLatin1String("Index Hours"), QLatin1String("bGetIndexHours"),
     QLatin1String("IndexHoursPlaces"), 2},
    {QLatin1String("Index Impacts"), QLatin1String("bGetIndexImpacts"),
     QLatin1String("IndexImpactsPlaces"), 2},
    {QLatin1String("Extended Reach"), QLatin1String("bGetExtendedReach"),
     QLatin1String("ExtendedReachPlaces"), 2},
    {QLatin1String("Average Age"), QLatin1String("bGetAverageAge"),
     QLatin1String("AverageAgePlaces"), 2},
    {QLatin1String("Average Age Hours"), QLatin1String("bGetAverageAgeHours"),
     QLatin1String("AverageAgeHoursPlaces"), 2},
    {QLatin1String("Cost Efficiency"), QLatin1String("bGetCostEfficiency"),
     QLatin1String("CostEfficiencyPlaces"), 2},
}};

/// Decimal places per measure, in measure order.
using TDecimalsTable = std::array<int, MeasureCount>;

/// The decimals table from "AnalyserSettings.ini", with the defaults for
/// measures that have no stored value.
TDecimalsTable ReadDecimalsTable();

} // namespace tavro
