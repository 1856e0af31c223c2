#pragma once
// The set selectors "Station Set Selector ..." and "Audience Set Selector
// ...": the saved sets of the user ("User") or of the user's company
// ("All"), from which the user loads one or deletes some. Created for one
// "Load set" and destroyed afterwards.

#include "audiences/saved_sets.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <optional>

class QStringListModel;

namespace Ui {
class TfrmSetSelector;
}

namespace tavro {

class IQELTavroWS;
class IUserDialogs;

class TfrmSetSelector : public QDialog {
  Q_OBJECT
public:
  ~TfrmSetSelector() override;

  // Lists the sets and runs the dialog (through the dialogs interface). On
  // "OK" answers the chosen set's members as comma text and makes its name
  // `currentSetName`; on "Cancel" answers none and leaves the name. Service failures and unreadable
  // lists are raised.
  std::optional<QString> ChooseSet(QString &currentSetName);

  // The names shown, in list order.
  QStringList SetNames() const;
  // The list's row chosen; -1 for none.
  int ChosenRow() const;

public slots:
  void RGGroupTypeClick();
  // A click in the list: the entry becomes the chosen one.
  void SetsListClick();
  void pbDeleteClick();

protected:
  TfrmSetSelector(TSetKind kind, IUserDialogs &dialogs, IQELTavroWS &service,
                  const QString &userGUID, QWidget *parent);

private:
  void fill();
  void enableChoice(bool enabled);

  std::unique_ptr<Ui::TfrmSetSelector> ui;
  TSetKind m_kind;
  IUserDialogs &m_dialogs;
  IQELTavroWS &m_service;
  QString m_userGUID;
  QStringListModel *m_names;
  QStringList m_guids; // parallel to the names
};

class TfrmStationSetSelector : public TfrmSetSelector {
  Q_OBJECT
public:
  TfrmStationSetSelector(IUserDialogs &dialogs, IQELTavroWS &service, const QString &userGUID,
                         QWidget *parent = nullptr);
};

class TfrmAudienceSetSelector : public TfrmSetSelector {
  Q_OBJECT
public:
  TfrmAudienceSetSelector(IUserDialogs &dialogs, IQELTavroWS &service, const QString &userGUID,
                          QWidget *parent = nullptr);
};

} // namespace tavro
