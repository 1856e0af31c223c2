#pragma once
// What the station and audience selectors do with their check list besides
// showing it: the tick flags of the cube objects, the tick order and the
// "Clear set", "Save set" and "Load set" commands. Free of widgets; the
// selector dialogs forward their clicks here.

#include "audiences/check_list_model.h"
#include "audiences/saved_sets.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavro {

class IUserDialogs;
class TLocalDemographic;
class TLocalRadioCube;
class TLocalStation;

// The filters of the selectors, as positions of their radio groups.
enum TUserAllFilter : int { ufAll = 0, ufUser = 1 };
enum TTradingFilter : int { tfTrading = 0, tfReporting = 1, tfAll = 2 };
enum TAirtimeFilter : int { afAirtime = 0, afSponsorship = 1, afAll = 2 };

// Whether a station passes the stations selector's filters: "User" keeps
// the stations the user created; "Trading" / "Reporting" those with
// TRADING 1 / 0; "Airtime" / "Sponsorship" those with AIRTIME 1 /
// SPONSORSHIP 1.
bool StationPassesFilters(const TLocalStation &station, const QString &userGUID, int userAll,
                          int trading, int airtime);
// Whether an audience passes the audiences selector's "User"/"All" filter.
bool AudiencePassesFilter(const TLocalDemographic &audience, const QString &userGUID, int userAll);

// Runs the set selector: answers the chosen set's members as comma text
// and, on OK, replaces `currentSetName`; answers none when cancelled.
using TSetChooser = std::function<std::optional<QString>(QString &currentSetName)>;

// The entries' texts joined by ","; double-quoted items allowed (a
// doubled quote inside stands for one). Blanks outside quotes end an
// item; empty items are dropped.
QStringList SplitCommaText(const QString &text);

class TSelectorSets {
public:
  TSelectorSets(TSetKind kind, TCheckListModel &list, IUserDialogs &dialogs);

  TSetKind Kind() const { return m_kind; }
  // The cube whose service keeps the sets; none before start-up ends.
  void SetCube(TLocalRadioCube *cube) { m_cube = cube; }
  TLocalRadioCube *Cube() const { return m_cube; }

  // The name of the set last saved or loaded; empty at first and after
  // "Clear set".
  const QString &CurrentSetName() const { return m_currentSetName; }
  void SetCurrentSetName(const QString &name) { m_currentSetName = name; }
  // The names of the ticked entries, each followed by "~", in the order
  // they were ticked.
  const QString &OrderText() const { return m_orderText; }

  // GUID of the station or audience of an entry.
  QString GuidOf(int row) const;

  // A click in the check list: the ticks go to the objects' tick flags,
  // and the tick order is brought up to date and stored under the current
  // set's key. Objects a filter keeps out of the list keep their flags
  // (and their place in the order), so their ticks come back with them.
  void ListClick();
  // Asks for a name ("Station set" / "Audience set", "Name"), saves the
  // ticked entries as a set on the service (a set of the current name, or
  // of the name of one of the user's sets by SameItemName, only after
  // "Overwrite Existing Definition ?" is answered Yes; the set keeps its
  // name) and stores the tick order under the key of the current set in
  // any case.
  void SaveSetClick();
  // Runs the chooser and ticks the members of the chosen set: stations
  // are unticked first and each member ticks one entry; audiences end
  // ticked exactly when they are members. The objects' tick flags follow
  // at once, those of objects a filter hides included, and so does the
  // order. A cancelled chooser changes nothing.
  void LoadSetClick(const TSetChooser &chooser);
  // Forgets the current set and unticks every entry, the objects' tick
  // flags and the stored tick order included.
  void ClearSetClick();
  // Ticks every entry whose GUID a report's station or audience list
  // names (the text GUID=" followed by the GUID occurs in it), and their
  // objects' tick flags; other entries keep their ticks. The order
  // follows at the next click.
  void TickListedIn(const QString &listText);

private:
  // The ticked entries' names in list order, then the names of the
  // objects flagged ticked that the list does not show.
  QStringList tickedNames() const;

  TSetKind m_kind;
  TCheckListModel &m_list;
  IUserDialogs &m_dialogs;
  TLocalRadioCube *m_cube = nullptr;
  QString m_currentSetName;
  QString m_orderText;
};

} // namespace tavro
