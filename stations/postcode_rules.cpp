#include "stations/postcode_rules.h"

#include "cube/local_cube_entities.h"

#include <algorithm>

namespace tavro {

QStringList ServiceListItems(const QString &answer) {
  QStringList items;
  for (const QString &item : answer.split(QLatin1Char(','))) {
    const QString trimmed = item.trimmed();
    if (!trimmed.isEmpty())
      items << trimmed;
  }
  return items;
}

TLocalTAVROQuestion *PostcodeQuestion(const TLocalTAVROQuestionList &questions) {
  TLocalTAVROQuestion *found = nullptr;
  for (TLocalTAVROQuestion *q : questions)
    if (q->name.toUpper() == QLatin1String("POSTCODE"))
      found = q;
  return found;
}

QString MajorCode(const QString &postcode) { return postcode.left(4); }

void CollectStationNames(const QString &answer, const TLocalStationList &stations,
                         QStringList &names) {
  for (const QString &item : ServiceListItems(answer)) {
    bool ok = false;
    const int id = item.toInt(&ok);
    if (!ok)
      throw ELookupError(QStringLiteral("\"%1\" is not a station number").arg(item));
    const TLocalStation *station =
        id >= 0 && id <= TLocalStationList::MaxStationID ? stations.StationByID(id) : nullptr;
    if (!station)
      throw ELookupError(QStringLiteral("station %1 is not in your station list").arg(id));
    if (!names.contains(station->name))
      names << station->name;
  }
}

namespace {

// Compares runs of digits by their value and other runs letter case
// ignored ("EL2" before "EL10"). Written out because the collators' own
// numeric mode is not there on every platform (not in the C locale).
int naturalCompare(const QString &a, const QString &b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype ie = i, je = j;
      while (ie < a.size() && a[ie].isDigit())
        ++ie;
      while (je < b.size() && b[je].isDigit())
        ++je;
      // Leading zeros do not count; then the longer number is larger.
      QStringView x = QStringView(a).mid(i, ie - i), y = QStringView(b).mid(j, je - j);
      while (x.size() > 1 && x.front() == u'0')
        x = x.mid(1);
      while (y.size() > 1 && y.front() == u'0')
        y = y.mid(1);
      if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
      if (const int c = x.compare(y); c != 0)
        return c;
      i = ie;
      j = je;
      continue;
    }
    const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
    if (x != y)
      return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size())
    return i < a.size() ? 1 : -1;
  return a.compare(b); // equal but for letter case: a fixed order
}

} // namespace

QStringList SortedForDisplay(QStringList texts) {
  std::stable_sort(texts.begin(), texts.end(),
                   [](const QString &a, const QString &b) { return naturalCompare(a, b) < 0; });
  return texts;
}

} // namespace tavro
