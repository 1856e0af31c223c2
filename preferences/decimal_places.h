#pragma once
// Decimal places per measure, kept in "AnalyserSettings.ini", section
// "Configuration" (ReachPlaces ... CostEfficiencyPlaces), and the layout of
// the dialog that sets them: two columns of the measures in an order of
// their own (the left one ends with the two average ages and AQH
// Audience, the right one with AQH Rating % and Hours per Head).

#include "report/measures.h"

#include <array>

namespace tavro {

/// Measure positions (in measure list order) of the dialog's left and
/// right columns, top to bottom.
inline constexpr std::array<int, 14> DecimalsLeftColumn = {0, 1, 2, 3,  4,  5,  6,
                                                           7, 8, 9, 10, 22, 23, 25};
inline constexpr std::array<int, 14> DecimalsRightColumn = {11, 12, 13, 14, 15, 16, 17,
                                                            18, 19, 20, 21, 24, 26, 27};

/// The least and most decimal places a measure can have.
inline constexpr int MinDecimalPlaces = 0;
inline constexpr int MaxDecimalPlaces = 100;

/// Reading them is ReadDecimalsTable (report/measures.h): the dialog and
/// the window show the same defaults, 0 for the sample size (a count of
/// respondents) and 2 for the others.
/// Writes them all.
void WriteDecimalPlaces(const TDecimalsTable &places);

} // namespace tavro
