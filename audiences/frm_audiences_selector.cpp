/*
 * Runs the "Select Audiences" check list: the list view shows m_list through an audience delegate,
 * ticks are passed to m_sets for saved-set handling, and a right click pops the audience menu the
 * main window hands over with SetAudienceMenu. An event filter on the list's viewport sees each
 * mouse press, makes the pressed row current and enables the menu's Edit and Delete only for that
 * row's audience when it has an owner other than -1. Loading a set opens an audience set chooser
 * on the cube given through SetCube, and throws when no cube has been set.
 */
#include "audiences/frm_audiences_selector.h"

#include "audiences/frm_set_selector.h"
#include "cube/local_radio_cube.h"
#include "foundation/user_dialogs.h"
#include "ui_frm_audiences_selector.h"
#include "widgets/item_delegates.h"

#include <QAction>
#include <QButtonGroup>
#include <QMenu>
#include <QMouseEvent>

namespace tavro {

TfrmAudiencesSelector::TfrmAudiencesSelector(IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmAudiencesSelector>()), m_dialogs(dialogs),
      m_sets(TSetKind::Audiences, m_list, dialogs), m_userAll(new QButtonGroup(this)) {
  ui->setupUi(this);
  ui->CKDisplayDemographics->setModel(&m_list);
  ui->CKDisplayDemographics->setItemDelegate(new TAudienceItemDelegate(ui->CKDisplayDemographics));
  ui->CKDisplayDemographics->setUniformItemSizes(true);
  // Mouse presses arrive at the viewport, not at the view itself, so the filter has to sit there.
  ui->CKDisplayDemographics->viewport()->installEventFilter(this);

  // The button ids are the filter values themselves, so UserAll can answer checkedId as it is.
  m_userAll->addButton(ui->RBAll, ufAll);
  m_userAll->addButton(ui->RBUser, ufUser);
  connect(m_userAll, &QButtonGroup::idClicked, this, &TfrmAudiencesSelector::FilterClicked);

  connect(&m_list, &TCheckListModel::CheckClicked, this,
          &TfrmAudiencesSelector::CKDisplayDemographicsClick);
  connect(ui->CKDisplayDemographics, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) {
            // Until SetAudienceMenu is called there is no menu, and a right click does nothing.
            if (m_menu)
              m_menu->popup(ui->CKDisplayDemographics->viewport()->mapToGlobal(pos));
          });
  connect(ui->PBClearAudienceSet, &QPushButton::clicked, this,
          &TfrmAudiencesSelector::PBClearAudienceSetClick);
  connect(ui->PBSaveAudienceSet, &QPushButton::clicked, this,
          &TfrmAudiencesSelector::PBSaveAudienceSetClick);
  connect(ui->PBLoadAudienceSet, &QPushButton::clicked, this,
          &TfrmAudiencesSelector::PBLoadAudienceSetClick);
  connect(ui->PBDone, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmAudiencesSelector::~TfrmAudiencesSelector() = default;

int TfrmAudiencesSelector::AddAudience(TLocalDemographic *audience) {
  return m_list.Add(audience->name, audience);
}

std::vector<TLocalDemographic *> TfrmAudiencesSelector::TickedAudiences() const {
  std::vector<TLocalDemographic *> audiences;
  // Rows without a TLocalDemographic object are skipped, so the answer can be shorter than the
  // ticked row count.
  for (int row : m_list.TickedRows())
    if (auto *a = m_list.ObjectAs<TLocalDemographic>(row))
      audiences.push_back(a);
  return audiences;
}

// Answers -1 when neither button is checked.
int TfrmAudiencesSelector::UserAll() const { return m_userAll->checkedId(); }

void TfrmAudiencesSelector::SetAudienceMenu(QMenu *menu, QAction *edit, QAction *remove) {
  m_menu = menu;
  m_edit = edit;
  m_delete = remove;
}

TLocalDemographic *TfrmAudiencesSelector::FocusedAudience() const {
  const QModelIndex current = ui->CKDisplayDemographics->currentIndex();
  return current.isValid() ? m_list.ObjectAs<TLocalDemographic>(current.row()) : nullptr;
}

bool TfrmAudiencesSelector::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ui->CKDisplayDemographics->viewport() &&
      event->type() == QEvent::MouseButtonPress) {
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QModelIndex index = ui->CKDisplayDemographics->indexAt(mouse->position().toPoint());
    // A press below the last row gives an invalid index and leaves the current row and the actions
    // alone.
    if (index.isValid())
      CKDisplayDemographicsMouseDown(index.row());
  }
  // The press is not consumed, so the view still handles it as usual after the row has been made
  // current.
  return QDialog::eventFilter(watched, event);
}

void TfrmAudiencesSelector::CKDisplayDemographicsMouseDown(int row) {
  ui->CKDisplayDemographics->setCurrentIndex(m_list.index(row));
  const TLocalDemographic *audience = m_list.ObjectAs<TLocalDemographic>(row);
  // A row without an audience disables Edit and Delete, just as an owner of -1 does.
  const bool own = audience && audience->owner != -1;
  if (m_edit)
    m_edit->setEnabled(own);
  if (m_delete)
    m_delete->setEnabled(own);
}

void TfrmAudiencesSelector::CKDisplayDemographicsClick() { m_sets.ListClick(); }

void TfrmAudiencesSelector::PBClearAudienceSetClick() { m_sets.ClearSetClick(); }

void TfrmAudiencesSelector::PBSaveAudienceSetClick() { m_sets.SaveSetClick(); }

void TfrmAudiencesSelector::PBLoadAudienceSetClick() {
  m_sets.LoadSetClick([this](QString &currentSetName) {
    TLocalRadioCube *cube = m_sets.Cube();
    if (!cube)
      throw std::logic_error("TfrmAudiencesSelector: no cube to load the set from");
    // The chooser lives only for this call; what is done with its answer is left to m_sets.
    TfrmAudienceSetSelector chooser(m_dialogs, cube->Service(), cube->userGUID, this);
    return chooser.ChooseSet(currentSetName);
  });
}

} // namespace tavro
