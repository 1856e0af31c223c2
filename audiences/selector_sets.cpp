/*
 * Keeps the check list, the cube objects' tick flags, the saved sets and the stored tick order in
 * step for the selectors. Changes of ticks end in ListClick, which copies the list's ticks into
 * the listed objects' flags and rewrites the order under the current set's key; LoadSetClick and
 * ClearSetClick call it themselves. Saving without a cube throws, and without a cube hidden
 * objects are neither ticked by loading nor counted in the order.
 */
#include "audiences/selector_sets.h"

#include "cube/local_radio_cube.h"
#include "foundation/text_utils.h"
#include "foundation/user_dialogs.h"

namespace tavro {

QStringList SplitCommaText(const QString &text) {
  QStringList items;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    // Commas and any character up to a blank, control characters included, separate items.
    // Example: a, "b ""c""",,d e gives a, b "c", d and e.
    while (i < n && (text[i] == QLatin1Char(',') || text[i].unicode() <= u' '))
      ++i;
    if (i >= n)
      break;
    QString item;
    if (text[i] == QLatin1Char('"')) {
      ++i;
      // A quote that is never closed runs the item to the end of the text.
      while (i < n) {
        if (text[i] == QLatin1Char('"')) {
          if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
            item += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && text[i] != QLatin1Char(',') && text[i].unicode() > u' ')
        item += text[i++];
    }
    if (!item.isEmpty())
      items << item;
  }
  return items;
}

bool StationPassesFilters(const TLocalStation &station, const QString &userGUID, int userAll,
                          int trading, int airtime) {
  if (userAll == ufUser && station.creator != userGUID)
    return false;
  // tfAll and afAll pass every station; a TRADING value other than 0 or 1 fails both Trading and
  // Reporting.
  if ((trading == tfTrading && station.trading != 1) ||
      (trading == tfReporting && station.trading != 0))
    return false;
  if ((airtime == afAirtime && station.airtime != 1) ||
      (airtime == afSponsorship && station.sponsorship != 1))
    return false;
  return true;
}

bool AudiencePassesFilter(const TLocalDemographic &audience, const QString &userGUID, int userAll) {
  return userAll != ufUser || audience.creator == userGUID;
}

TSelectorSets::TSelectorSets(TSetKind kind, TCheckListModel &list, IUserDialogs &dialogs)
    : m_kind(kind), m_list(list), m_dialogs(dialogs) {}

QString TSelectorSets::GuidOf(int row) const {
  if (m_kind == TSetKind::Stations) {
    const auto *s = m_list.ObjectAs<TLocalStation>(row);
    return s ? s->GUID : QString();
  }
  const auto *a = m_list.ObjectAs<TLocalDemographic>(row);
  return a ? a->GUID : QString();
}

QStringList TSelectorSets::tickedNames() const {
  QStringList names = m_list.TickedTexts();
  if (!m_cube)
    return names;
  // An object counts as hidden when the list has no row for it; its name is appended after the
  // listed names.
  auto addHidden = [&](const auto &objects) {
    for (const auto *object : objects)
      if (object->ticked && m_list.RowOf(object) < 0)
        names << object->name;
  };
  if (m_kind == TSetKind::Stations)
    addHidden(m_cube->stations);
  else
    addHidden(m_cube->audiences);
  return names;
}

void TSelectorSets::ListClick() {
  for (int row = 0; row < m_list.Count(); ++row) {
    // Rows whose entry is neither a station nor an audience leave every flag as it was.
    if (auto *s = m_list.ObjectAs<TLocalStation>(row))
      s->ticked = m_list.Ticked(row);
    else if (auto *a = m_list.ObjectAs<TLocalDemographic>(row))
      a->ticked = m_list.Ticked(row);
  }
  // The stored text, not m_orderText, is the base, so the order kept under the current set's key
  // is the one extended.
  m_orderText = UpdatedOrderText(ReadOrderText(m_kind, m_currentSetName), tickedNames());
  WriteOrderText(m_kind, m_currentSetName, m_orderText);
}

void TSelectorSets::SaveSetClick() {
  QStringList members;
  // Only rows in the list become members; objects a filter hides are left out even when flagged
  // ticked.
  for (int row : m_list.TickedRows())
    members << GuidOf(row);
  QString name = m_currentSetName;
  const QString caption =
      m_kind == TSetKind::Stations ? QStringLiteral("Station set") : QStringLiteral("Audience set");
  // A blank name saves nothing: the service would keep a set no one can
  // tell apart in the list.
  if (m_dialogs.InputQuery(caption, QStringLiteral("Name"), name) && !name.trimmed().isEmpty()) {
    // An exact match with the current name overwrites without a service call; any other name is
    // trimmed and compared with the user's own sets only, not the company's.
    bool overwrite = name == m_currentSetName;
    if (!overwrite) {
      // A set of the user's whose name differs only in blanks around it
      // or in letter case is the same set: it is overwritten under its
      // own name, after the same question, rather than joined by a twin.
      if (!m_cube)
        throw std::logic_error("TSelectorSets: no cube to save the set with");
      name = name.trimmed();
      for (const TSavedSet &set : FetchSets(m_cube->Service(), m_cube->userGUID, m_kind, false))
        if (SameItemName(set.name, name)) {
          name = set.name;
          overwrite = true;
          break;
        }
    }
    const bool save =
        !overwrite || m_dialogs.MessageDlg(QStringLiteral("Overwrite Existing Definition ?"),
                                           TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes;
    if (save) {
      if (!m_cube)
        throw std::logic_error("TSelectorSets: no cube to save the set with");
      SaveSet(m_cube->Service(), m_cube->userGUID, m_kind, name, members);
      m_currentSetName = name;
    }
  }
  // This also runs after a cancel or a blank name, under whichever set name is now current.
  WriteOrderText(m_kind, m_currentSetName, m_orderText);
}

void TSelectorSets::LoadSetClick(const TSetChooser &chooser) {
  // On OK the chooser replaces m_currentSetName through its reference before any tick changes.
  const std::optional<QString> chosen = chooser(m_currentSetName);
  if (!chosen)
    return;
  const QStringList members = SplitCommaText(*chosen);
  // Objects a filter hides take the set's ticks too: they show them when
  // the filter lets them back into the list.
  if (m_cube) {
    if (m_kind == TSetKind::Stations)
      for (TLocalStation *s : m_cube->stations)
        s->ticked = members.contains(s->GUID);
    else
      for (TLocalDemographic *a : m_cube->audiences)
        a->ticked = members.contains(a->GUID);
  }
  if (m_kind == TSetKind::Stations) {
    m_list.SetAllTicked(false);
    // Each member ticks the first still unticked row with its GUID, so a GUID named twice ticks
    // two rows that carry it.
    for (const QString &guid : members)
      for (int row = 0; row < m_list.Count(); ++row)
        if (!m_list.Ticked(row) && GuidOf(row) == guid) {
          m_list.SetTicked(row, true);
          break;
        }
  } else {
    for (int row = 0; row < m_list.Count(); ++row)
      m_list.SetTicked(row, members.contains(GuidOf(row)));
  }
  // ListClick copies the new ticks to the listed objects and appends newly ticked names in list
  // order, not in the set's order.
  ListClick();
}

void TSelectorSets::TickListedIn(const QString &listText) {
  for (int row = 0; row < m_list.Count(); ++row) {
    const QString guid = GuidOf(row);
    // Empty GUIDs are skipped, since GUID=" on its own would match any list text.
    if (!guid.isEmpty() && listText.contains(QStringLiteral("GUID=\"") + guid)) {
      m_list.SetTicked(row, true);
      // The flag too, or a filter's refill would drop the tick again.
      if (auto *s = m_list.ObjectAs<TLocalStation>(row))
        s->ticked = true;
      else if (auto *a = m_list.ObjectAs<TLocalDemographic>(row))
        a->ticked = true;
    }
  }
}

void TSelectorSets::ClearSetClick() {
  // The name is cleared before the write, so the empty order goes under the same key that
  // ListClick then reads.
  m_currentSetName.clear();
  m_list.SetAllTicked(false);
  // The objects' tick flags and the tick order forget the old ticks too;
  // a refilled list would tick them again otherwise.
  WriteOrderText(m_kind, m_currentSetName, QString());
  ListClick();
}

} // namespace tavro
