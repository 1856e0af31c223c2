#pragma once
// TfrmAudiencesSelector, "Select Audiences": the sorted check list of
// audiences for reports over many audiences, with its "User"/"All" filter
// and saved audience sets.
//
// The main window creates it once, fills its list (Audiences()) from the
// cube, shows it modally from "Select Audiences" and reads its ticks when
// it builds a request. A click in RGUserAll is announced by filterClicked.

#include "audiences/check_list_model.h"
#include "audiences/selector_sets.h"

#include <QDialog>

#include <memory>

class QAction;
class QButtonGroup;
class QMenu;

namespace Ui {
class TfrmAudiencesSelector;
}

namespace tavro {

class IUserDialogs;
class TLocalDemographic;
class TLocalRadioCube;

class TfrmAudiencesSelector : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAudiencesSelector(IUserDialogs &dialogs, QWidget *parent = nullptr);
  ~TfrmAudiencesSelector() override;

  void SetCube(TLocalRadioCube *cube) { m_sets.SetCube(cube); }

  // The list of CKDisplayDemographics, kept in name order.
  TCheckListModel &Audiences() { return m_list; }
  int AddAudience(TLocalDemographic *audience);
  std::vector<TLocalDemographic *> TickedAudiences() const;

  TSelectorSets &Sets() { return m_sets; }
  const QString &CurrentSetName() const { return m_sets.CurrentSetName(); }
  const QString &OrderText() const { return m_sets.OrderText(); }

  // TUserAllFilter position of RGUserAll.
  int UserAll() const;

  // The main window's audience menu ("Explain", "Edit", "Delete"), shown
  // on a right click in the list; "Edit" and "Delete" are enabled only
  // for a user's own audience.
  void SetAudienceMenu(QMenu *menu, QAction *edit, QAction *remove);
  // The entry last pressed or with the focus; none when the list is empty.
  TLocalDemographic *FocusedAudience() const;

public slots:
  void CKDisplayDemographicsClick();
  // A mouse press on the row: it becomes the selected entry and the menu's
  // "Edit" and "Delete" follow it.
  void CKDisplayDemographicsMouseDown(int row);
  void PBClearAudienceSetClick();
  void PBSaveAudienceSetClick();
  void PBLoadAudienceSetClick();

signals:
  void FilterClicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  std::unique_ptr<Ui::TfrmAudiencesSelector> ui;
  IUserDialogs &m_dialogs;
  TCheckListModel m_list{true};
  TSelectorSets m_sets;
  QButtonGroup *m_userAll;
  QMenu *m_menu = nullptr;
  QAction *m_edit = nullptr;
  QAction *m_delete = nullptr;
};

} // namespace tavro
