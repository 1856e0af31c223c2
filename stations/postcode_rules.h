#pragma once
// The rules of the postcode lookups that need no window: reading the
// service's lists, the postcode question, a postcode's major code, the
// station names a list of station numbers stands for, and the order the
// lookups show. TfrmStationPostCodeLookup and TfrmPostCodeStationLookup
// (stations/frm_postcode_lookups.h) show them.
//
// The service's lists are items each followed by ",". A last item without
// its "," is read too, so an answer cut short loses nothing it holds.

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tavro {

class TLocalStationList;
class TLocalTAVROQuestion;
class TLocalTAVROQuestionList;

/// A lookup that stopped: the item that could not be read, in words.
class ELookupError : public std::runtime_error {
public:
  explicit ELookupError(const QString &message)
      : std::runtime_error(message.toUtf8().toStdString()) {}
};

/// The items of a service list, trimmed; empty items are skipped.
QStringList ServiceListItems(const QString &answer);

/// The postcode question: the last question whose name, in capitals, is
/// "POSTCODE"; none when the cube has none.
TLocalTAVROQuestion *PostcodeQuestion(const TLocalTAVROQuestionList &questions);

/// The major code of a postcode: its first four characters (the whole
/// text when shorter).
QString MajorCode(const QString &postcode);

/// Adds to `names` the name of each station the list names, each name
/// once. Raises ELookupError at the first item that is not a station
/// number or names a station the cube does not hold; the names added
/// before it stay.
void CollectStationNames(const QString &answer, const TLocalStationList &stations,
                         QStringList &names);

/// The texts in the order the lookups show them: letter case ignored and
/// numbers by their value ("EL2" before "EL10").
QStringList SortedForDisplay(QStringList texts);

} // namespace tavro
