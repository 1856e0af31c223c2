#pragma once
// The rules of combination stations that need no window: how a station
// string names its stations, the periodicity with its name suffix, the
// builder's name check and OK rule, the make-up of a copy and the text of
// "Export Combo Areas etc". The builder (stations/frm_tsa_builder.h) and the
// main window's combination commands use them.
//
// A station string lists the included station numbers each followed by
// ",", then the excluded ones each preceded by "-": "12,15,18,-20-21". A
// station is included when ","+n+"," occurs in ","+string+",", excluded
// when "-"+n+"-" occurs in "-"+string+"-" (so 1 is no part of "11,21,").
//
// Choices of this program beyond those rules:
//   - the periodicity suffix is taken off a name only when the name ends
//     with one (" (Q)", " (H)", " (Y)"), so editing a name stored without a
//     suffix never loses its last letters;
//   - a new name is also taken when the name with the suffix of the chosen
//     period is a station's name, since that is the name the service keeps
//     ("North" quarterly clashes with an existing "North (Q)");
//   - a copy keeps the original's exclusions as well as its inclusions, in
//     the order of its station string, so it reports the same area.

#include "stations/station_offer.h"

#include <QString>

#include <vector>

namespace tavro {

class TCombiStation;
class TLocalStation;
class TLocalStationList;

enum class TMakeUpPart { None, Included, Excluded };

/// The part station `stationID` takes in the station string `makeUp`.
TMakeUpPart MakeUpPartOf(const QString &makeUp, int stationID);

/// The station numbers of a station string in its order: the included
/// ones (before the first "-"), then the excluded ones. Items that are not
/// numbers are skipped.
struct TMakeUpIDs {
  std::vector<int> included;
  std::vector<int> excluded;
};
TMakeUpIDs ReadMakeUp(const QString &makeUp);

/// Where each offered station goes when the builder opens on `makeUp`:
/// positions in `offers`, in offer order. Offers without a station are
/// left out.
struct TMakeUpSplit {
  std::vector<int> available;
  std::vector<int> included;
  std::vector<int> excluded;
};
TMakeUpSplit SplitByMakeUp(const std::vector<TStationOffer> &offers, const QString &makeUp);

/// The builder's periods: "Quarterly" 1, "Half Yearly" 2, "Yearly" 4.
inline constexpr const char *PeriodChoices[] = {"Quarterly", "Half Yearly", "Yearly"};
/// The periodicity of a choice of the period list (0, 1, 2): 1, 2, 4.
int PeriodicityOfChoice(int choice);
/// The choice that shows a periodicity: 4 "Yearly", 2 "Half Yearly", any
/// other (1, or 0 for a new station) "Quarterly".
int ChoiceOfPeriodicity(int periodicity);
/// " (Q)", " (H)", " (Y)" for 1, 2, 4; empty for any other value.
QString PeriodicitySuffix(int periodicity);
/// The name as the builder shows it: without a trailing periodicity suffix.
QString NameWithoutSuffix(const QString &storedName);
/// The name the service stores for a combination: name and suffix.
QString StoredCombinationName(const QString &name, int periodicity);

/// Whether a new combination may not take this name: some station is
/// called `name`, or `name` with the suffix of `periodicity`, by
/// SameItemName (blanks around the name and letter case ignored).
bool CombinationNameTaken(const QString &name, int periodicity, const TLocalStationList &stations);

/// OK of the builder: a name, at least one included station, and for a
/// new combination a name not taken.
bool CombinationOkEnabled(const QString &name, int includedCount, bool newStation, bool nameTaken);

/// A new combination named `name` with the make-up of `original`: its
/// included and excluded stations in station-string order, as far as the
/// cube knows them. Answers the numbers the cube does not know in
/// `unknown` (when given).
TCombiStation CopyOfCombination(const TLocalStation &original, const TLocalStationList &stations,
                                const QString &name, std::vector<int> *unknown = nullptr);

/// What "Export Combo Areas etc" writes for a combination: its name,
/// number, periodicity and station string, then the included and the
/// excluded stations one a line (number, TAB, name). Lines end in CR LF.
QString CombinationExportText(const TLocalStation &combination, const TLocalStationList &stations);

} // namespace tavro
