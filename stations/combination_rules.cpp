/*
 * Implements the station-string, periodicity and naming rules as free functions over strings and
 * the cube's station list, and keeps no state. MakeUpPartOf and ReadMakeUp read a station string,
 * and SplitByMakeUp and CopyOfCombination build on them. The export text combines ReadMakeUp with
 * the periodicity helpers.
 */
#include "stations/combination_rules.h"

#include "cube/local_cube_entities.h"
#include "foundation/text_utils.h"

#include <QStringList>

namespace tavro {

TMakeUpPart MakeUpPartOf(const QString &makeUp, int stationID) {
  const QString n = QString::number(stationID);
  // Included is tested first. For "12,15,18,-20-21" and station 18, ",12,15,18,-20-21," holds
  // ",18,". Station 20 fails that test, but "-12,15,18,-20-21-" holds "-20-", so it is Excluded.
  if ((QLatin1Char(',') + makeUp + QLatin1Char(','))
          .contains(QLatin1Char(',') + n + QLatin1Char(',')))
    return TMakeUpPart::Included;
  if ((QLatin1Char('-') + makeUp + QLatin1Char('-'))
          .contains(QLatin1Char('-') + n + QLatin1Char('-')))
    return TMakeUpPart::Excluded;
  return TMakeUpPart::None;
}

TMakeUpIDs ReadMakeUp(const QString &makeUp) {
  TMakeUpIDs ids;
  // Everything before the first "-" is the included part. The excluded part keeps its leading
  // dash, which the split by "-" drops as an empty item, so "12,15,18,-20-21" gives included 12,
  // 15, 18 and excluded 20, 21.
  const qsizetype dash = makeUp.indexOf(QLatin1Char('-'));
  const QString included = dash < 0 ? makeUp : makeUp.left(dash);
  const QString excluded = dash < 0 ? QString() : makeUp.mid(dash);
  auto take = [](const QStringList &items, std::vector<int> &into) {
    for (const QString &item : items) {
      bool ok = false;
      const int id = item.trimmed().toInt(&ok);
      // Blanks around an item are allowed, items that are not whole numbers are dropped, and
      // duplicates are kept.
      if (ok && id >= 0)
        into.push_back(id);
    }
  };
  take(included.split(QLatin1Char(','), Qt::SkipEmptyParts), ids.included);
  take(excluded.split(QLatin1Char('-'), Qt::SkipEmptyParts), ids.excluded);
  return ids;
}

TMakeUpSplit SplitByMakeUp(const std::vector<TStationOffer> &offers, const QString &makeUp) {
  TMakeUpSplit split;
  // Indices rather than stations are stored, so the caller can map each list back to its offer.
  for (int i = 0; i < int(offers.size()); ++i) {
    const TLocalStation *station = offers[size_t(i)].station;
    if (!station)
      continue;
    switch (MakeUpPartOf(makeUp, station->ID)) {
    case TMakeUpPart::Included:
      split.included.push_back(i);
      break;
    case TMakeUpPart::Excluded:
      split.excluded.push_back(i);
      break;
    case TMakeUpPart::None:
      split.available.push_back(i);
      break;
    }
  }
  return split;
}

// Choices 0, 1 and 2 give 1, 2 and 4; any other choice c gives c + 1.
int PeriodicityOfChoice(int choice) { return choice == 2 ? 4 : choice + 1; }

int ChoiceOfPeriodicity(int periodicity) {
  if (periodicity == 4)
    return 2;
  if (periodicity == 2)
    return 1;
  return 0;
}

QString PeriodicitySuffix(int periodicity) {
  switch (periodicity) {
  case 1:
    return QStringLiteral(" (Q)");
  case 2:
    return QStringLiteral(" (H)");
  case 4:
    return QStringLiteral(" (Y)");
  default:
    return {};
  }
}

QString NameWithoutSuffix(const QString &storedName) {
  // Only the first matching suffix is removed, so "North (Q) (H)" becomes "North (Q)". A name that
  // is only a suffix, such as " (Q)", is kept whole.
  for (int periodicity : {1, 2, 4}) {
    const QString suffix = PeriodicitySuffix(periodicity);
    if (storedName.size() > suffix.size() && storedName.endsWith(suffix))
      return storedName.chopped(suffix.size());
  }
  return storedName;
}

QString StoredCombinationName(const QString &name, int periodicity) {
  return name + PeriodicitySuffix(periodicity);
}

bool CombinationNameTaken(const QString &name, int periodicity, const TLocalStationList &stations) {
  if (name.trimmed().isEmpty())
    return false;
  // The bare name is compared untrimmed and the stored form trimmed. With periodicity 1, "North"
  // is taken when some station is called "North" or "North (Q)".
  const QString stored = StoredCombinationName(name.trimmed(), periodicity);
  for (const TLocalStation *station : stations)
    if (SameItemName(station->name, name) || SameItemName(station->name, stored))
      return true;
  return false;
}

bool CombinationOkEnabled(const QString &name, int includedCount, bool newStation, bool nameTaken) {
  return !name.trimmed().isEmpty() && includedCount > 0 && !(newStation && nameTaken);
}

TCombiStation CopyOfCombination(const TLocalStation &original, const TLocalStationList &stations,
                                const QString &name, std::vector<int> *unknown) {
  TCombiStation copy;
  copy.name = name;
  copy.stationID = -1;
  const TMakeUpIDs ids = ReadMakeUp(original.makeUpString);
  // Numbers above MaxStationID are not looked up and count as unknown, as do numbers the list does
  // not hold. A number listed twice is looked up, and reported, twice.
  auto lookUp = [&](int id) -> TLocalStation * {
    TLocalStation *station =
        id <= TLocalStationList::MaxStationID ? stations.StationByID(id) : nullptr;
    if (!station && unknown)
      unknown->push_back(id);
    return station;
  };
  for (int id : ids.included)
    if (TLocalStation *station = lookUp(id))
      copy.AddIncludedStation(station);
  for (int id : ids.excluded)
    if (TLocalStation *station = lookUp(id))
      copy.AddExcludedStation(station);
  return copy;
}

QString CombinationExportText(const TLocalStation &combination, const TLocalStationList &stations) {
  const QString crlf = QStringLiteral("\r\n");
  QString out;
  auto line = [&](const QString &text) { out += text + crlf; };
  auto listed = [&](const char *heading, const std::vector<int> &ids) {
    line(QString());
    line(QLatin1String(heading));
    if (ids.empty())
      line(QStringLiteral("(none)"));
    for (int id : ids) {
      const TLocalStation *station =
          id <= TLocalStationList::MaxStationID ? stations.StationByID(id) : nullptr;
      line(QString::number(id) + QLatin1Char('\t') +
           (station ? station->name : QStringLiteral("(not in the station list)")));
    }
  };
  const int choice = ChoiceOfPeriodicity(combination.periodicity);
  line(QStringLiteral("Combination station\t") + combination.name);
  line(QStringLiteral("Station number\t") + QString::number(combination.ID));
  // A periodicity without a suffix (anything but 1, 2 or 4) is written as "not set (n)". This also
  // keeps the index into PeriodChoices within 0 to 2.
  line(QStringLiteral("Periodicity\t") +
       (PeriodicitySuffix(combination.periodicity).isEmpty()
            ? QStringLiteral("not set (%1)").arg(combination.periodicity)
            : QLatin1String(PeriodChoices[choice])));
  line(QStringLiteral("Station string\t") + combination.makeUpString);
  const TMakeUpIDs ids = ReadMakeUp(combination.makeUpString);
  listed("Included stations", ids.included);
  listed("Excluded stations", ids.excluded);
  return out;
}

} // namespace tavro
