#pragma once
// Saved station and audience sets, and the order in which the user ticked
// entries in the selectors.
//
// A saved set is a user group on the analysis service, of group type
// "STATIONSET" or "AUDIENCESET", with a name and members: the GUIDs of the
// ticked entries, each followed by ",". The service lists sets and members
// as small XML documents whose root's child elements carry the attributes
// `description` (a set's name, with %xx escapes and character entities)
// and `guid`.
//
// The tick order: the names of the ticked entries, each followed by "~", in
// the order they were ticked; the report lists stations and audiences in
// that order. It is kept per set in "AnalyserSettings.ini", section
// "Sort Orders", key "Station - " / "Audience - " + the current set's name.

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace tavro {

class IQELTavroWS;
class TLocalRadioCube;

enum class TSetKind { Stations, Audiences };

// A set list or member list from the service that cannot be read.
class ESetListError : public std::runtime_error {
public:
  explicit ESetListError(const QString &message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &Message() const { return m_message; }

private:
  QString m_message;
};

// "STATIONSET" / "AUDIENCESET".
QString SetGroupType(TSetKind kind);

// Section and key of the tick order in "AnalyserSettings.ini".
inline constexpr char SortOrdersSection[] = "Sort Orders";
QString OrderKey(TSetKind kind, const QString &setName);

// The stored order brought up to date with the entries now ticked (in list
// order): newly ticked names are appended in list order; names no longer
// ticked keep their places, since the same text is the station or audience
// breakdown's preferred order (see preferences/preferred_sort.h), which a
// change of ticks must not undo. Names are compared without regard to
// letter case. Both texts are names each followed by "~" (text after the
// last "~" is dropped).
QString UpdatedOrderText(const QString &storedOrder, const QStringList &tickedNames);

// Reads and writes the tick order of the set in "AnalyserSettings.ini".
QString ReadOrderText(TSetKind kind, const QString &setName);
void WriteOrderText(TSetKind kind, const QString &setName, const QString &orderText);

// The members text of a set: each GUID followed by ",".
QString MembersText(const QStringList &guids);

struct TSavedSet {
  QString name; // decoded, as shown to the user
  QString guid;
};

// The sets of a list answer, in document order. An answer that is not
// well-formed XML or has no root element raises ESetListError.
std::vector<TSavedSet> ReadSetList(const QString &answer);
// The member GUIDs of a members answer, in document order; raises
// ESetListError as ReadSetList.
QStringList ReadSetMembers(const QString &answer);

// The service operations on sets. Service failures raise EServiceError;
// unreadable answers ESetListError.
std::vector<TSavedSet> FetchSets(IQELTavroWS &service, const QString &userGUID, TSetKind kind,
                                 bool company);
QStringList FetchSetMembers(IQELTavroWS &service, const QString &setGuid);
void SaveSet(IQELTavroWS &service, const QString &userGUID, TSetKind kind, const QString &name,
             const QStringList &memberGuids);
void DeleteSet(IQELTavroWS &service, const QString &userGUID, TSetKind kind, const QString &name);

// Moves the sets that earlier versions kept in "QELAnalyser.ini" (sections
// "StationSets" and "AudienceSets", one key per set holding comma-separated
// station or audience numbers) to the service, then erases both sections.
// Numbers from 10000 on (stations) or 50000 on (audiences), and numbers the
// cube does not know, are left out. A failing service call is raised; the
// sections are then left as they were for the next start.
void MoveLegacySets(TLocalRadioCube &cube);

} // namespace tavro
