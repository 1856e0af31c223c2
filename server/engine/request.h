#pragma once
// The parameters of a Standard Report request (getData_V5) as the analyser
// sends them, and the measure list in its fixed order.

#include <array>
#include <string>

namespace tavro::engine {

enum TMeasure {
  mReach,
  mReachPct,
  mHours,
  mMarketShare,
  mCommercialShare,
  mCommercialHours,
  mSampleSize,
  mTSAReach,
  mTSAHours,
  mImpacts,
  mPopulation,
  mAverageHours,
  mTSAAverageHours,
  mUniqueReach,
  mUniqueReachPct,
  mTSAProfile,
  mIndexTSA,
  mReachProfile,
  mIndexReach,
  mIndexHours,
  mIndexImpacts,
  mExtendedReach,
  mAverageAge,
  mAverageAgeHours,
  mCostEfficiency,
  // Added later: after the 25 first, so their wire flags come last.
  mAqhAudience,
  mAqhRating,
  mHoursPerHead,
  kMeasureCount
};

/// Column titles of the answer, in measure-list order. Two differ from the
/// analyser's captions: "Share" (Market Share) and "TSA Population"
/// (Population); the analyser maps them back.
extern const std::array<const char *, kMeasureCount> kMeasureTitles;

struct TDataRequest {
  std::string searchString;
  std::string breakString = "-99";
  std::string sSelectDay;
  std::string sSelectStation;
  std::string sSelectDemographic;
  std::string sSelectTimeBand;
  std::string sSelectNotStation;
  std::string fTSAStation;
  std::array<bool, kMeasureCount> measures{}; // indexed by TMeasure
  std::string sStations;
  std::string sDemographics;
  std::string selectedDayPartGroup;
  std::string selectedDayParts;
  int numSurveys = 1;
  std::string acrossIndex;
  std::string downIndex;
  std::string fSelectListenToStation;
  std::string fCombiTSA;
  std::string indexStation;
  std::string indexAudience;
  int extendedReachWeeks = 4;
  int iSurveySortOrder = 0;
  std::string headerDelimiter = " - ";
  std::string crossoverDP;
  std::string sAwareStation;
  std::string sFirstPrefStation;
  std::string sSecondPrefStation;
  int iPlatform = 0;
  int iWhere = 0;

  bool operator==(const TDataRequest &) const = default;
};

} // namespace tavro::engine
