/*
 * Turns selector ticks and saved sets into the texts that the service and the settings store hold,
 * and reads them back. Set and member lists arrive as XML answers, which rootOf parses and
 * forEachChild walks. The Fetch, Save and Delete calls wrap the service's group operations with
 * the group type of the set kind. Tick orders go to the settings store under OrderKey, and
 * MoveLegacySets copies the old ini sets to the service once.
 */
#include "audiences/saved_sets.h"

#include "cube/local_radio_cube.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/text_utils.h"
#include "service/soap/qeltavrows.h"

#include <QDomDocument>

namespace tavro {

QString SetGroupType(TSetKind kind) {
  return kind == TSetKind::Stations ? QStringLiteral("STATIONSET") : QStringLiteral("AUDIENCESET");
}

QString OrderKey(TSetKind kind, const QString &setName) {
  return (kind == TSetKind::Stations ? QStringLiteral("Station - ")
                                     : QStringLiteral("Audience - ")) +
         setName;
}

QString UpdatedOrderText(const QString &storedOrder, const QStringList &tickedNames) {
  // Names no longer ticked keep their places: the same text is the
  // breakdown's preferred order, which a change of ticks must not undo.
  QStringList order = storedOrder.split(QLatin1Char('~'));
  // Example: "A~B~" splits into A, B and an empty last item, which is dropped; ticked B and C then
  // give "A~B~C~". An empty stored text leaves an empty list.
  order.removeLast(); // the text after the last "~"
  for (const QString &name : tickedNames)
    if (!order.contains(name, Qt::CaseInsensitive))
      order << name;
  QString text;
  for (const QString &name : order)
    text += name + QLatin1Char('~');
  return text;
}

QString ReadOrderText(TSetKind kind, const QString &setName) {
  return TMyIniFile(AnalyserSettingsStore)
      .ReadString(QLatin1String(SortOrdersSection), OrderKey(kind, setName), QString());
}

void WriteOrderText(TSetKind kind, const QString &setName, const QString &orderText) {
  TMyIniFile(AnalyserSettingsStore)
      .WriteString(QLatin1String(SortOrdersSection), OrderKey(kind, setName), orderText);
}

// Example: g1 and g2 give "g1,g2,"; no GUIDs give an empty text.
QString MembersText(const QStringList &guids) {
  QString text;
  for (const QString &g : guids)
    text += g + QLatin1Char(',');
  return text;
}

namespace {

// The root element of a set answer. The answer must begin with its root
// element: no XML declaration, no comment before it.
QDomElement rootOf(const QString &answer, QDomDocument &doc) {
  QString error;
  int line = 0, column = 0;
  // The parse error and its position are raised as ESetListError, so callers meet one exception
  // type for any bad answer.
  if (!doc.setContent(answer, &error, &line, &column))
    throw ESetListError(QStringLiteral("The list of sets from the service cannot be read: %1 "
                                       "(line %2, column %3).")
                            .arg(error)
                            .arg(line)
                            .arg(column));
  const QDomNode first = doc.firstChild();
  if (first.isNull() || !first.isElement())
    throw ESetListError(QStringLiteral("The list of sets from the service has no root element."));
  return first.toElement();
}

// Visits only the root's direct child elements, in document order; text nodes and deeper elements
// are ignored.
template <typename Each>
void forEachChild(const QDomElement &root, Each each) {
  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    each(e);
}

} // namespace

std::vector<TSavedSet> ReadSetList(const QString &answer) {
  QDomDocument doc;
  const QDomElement root = rootOf(answer, doc);
  std::vector<TSavedSet> sets;
  forEachChild(root, [&](const QDomElement &e) {
    // A child element lacking an attribute contributes an empty string for it.
    sets.push_back({DecodeServiceText(e.attribute(QStringLiteral("description"))),
                    e.attribute(QStringLiteral("guid"))});
  });
  return sets;
}

QStringList ReadSetMembers(const QString &answer) {
  QDomDocument doc;
  const QDomElement root = rootOf(answer, doc);
  QStringList guids;
  forEachChild(root, [&](const QDomElement &e) { guids << e.attribute(QStringLiteral("guid")); });
  return guids;
}

std::vector<TSavedSet> FetchSets(IQELTavroWS &service, const QString &userGUID, TSetKind kind,
                                 bool company) {
  // company picks the company's groups instead of the user's; both are asked for with the same
  // group type.
  const QString answer = company ? service.getCompanyGroups(userGUID, SetGroupType(kind))
                                 : service.getUserGroups(userGUID, SetGroupType(kind));
  return ReadSetList(answer);
}

QStringList FetchSetMembers(IQELTavroWS &service, const QString &setGuid) {
  return ReadSetMembers(service.getUserGroupMembers(setGuid));
}

void SaveSet(IQELTavroWS &service, const QString &userGUID, TSetKind kind, const QString &name,
             const QStringList &memberGuids) {
  service.saveUserGroup(userGUID, SetGroupType(kind), name, MembersText(memberGuids));
}

void DeleteSet(IQELTavroWS &service, const QString &userGUID, TSetKind kind, const QString &name) {
  service.deleteUserGroup(userGUID, SetGroupType(kind), name);
}

void MoveLegacySets(TLocalRadioCube &cube) {
  struct Legacy {
    const char *section;
    TSetKind kind;
    int firstSkipped;
  };
  static constexpr Legacy legacy[] = {{"StationSets", TSetKind::Stations, 10000},
                                      {"AudienceSets", TSetKind::Audiences, 50000}};
  for (const Legacy &l : legacy) {
    const QString section = QLatin1String(l.section);
    TMyIniFile store(QELAnalyserStore);
    QStringList names;
    store.ReadSection(section, names);
    for (const QString &name : names) {
      QStringList guids;
      for (const QString &field :
           store.ReadString(section, name, QString()).split(QLatin1Char(','))) {
        bool ok = false;
        const int id = field.trimmed().toInt(&ok);
        // Spaces around a field are trimmed, then fields that are not numbers, are negative, or
        // are at or above the kind's firstSkipped are skipped. Example: " 12, x,-3" keeps only 12.
        if (!ok || id < 0 || id >= l.firstSkipped)
          continue;
        if (l.kind == TSetKind::Stations) {
          // A station number is looked up only up to MaxStationID; a number the cube does not know
          // adds nothing.
          if (id <= TLocalStationList::MaxStationID)
            if (const TLocalStation *s = cube.stations.StationByID(id))
              guids << s->GUID;
        } else {
          // Audiences are searched in order, and the first one with the number supplies its GUID.
          for (const TLocalDemographic *a : cube.audiences)
            if (a->ID == id) {
              guids << a->GUID;
              break;
            }
        }
      }
      // Every named set is saved, even one whose numbers were all skipped; it then has no members.
      SaveSet(cube.Service(), cube.userGUID, l.kind, name, guids);
    }
    // The section is erased only after all its sets were saved, so a throw leaves it for the next
    // start, while a section erased on an earlier pass stays erased.
    store.EraseSection(section);
  }
}

} // namespace tavro
