/*
 * Wires the audiences selector's menu and the captions' "Add as Audience" to the audience builder,
 * and runs add, edit, delete, explain and the question organizer over the selection panel's cube.
 * Adding and deleting keep the panel's audience choices before the cube changes and refill the
 * lists with them afterwards; editing updates the cube's object in place and renames it in every
 * list. Every change that alters the audiences in use ends with ReportWanted, except AddAudience,
 * which leaves the report to its caller.
 */
#include "report/audience_commands.h"

#include "audiences/frm_audience_definition.h"
#include "audiences/frm_audiences_selector.h"
#include "cube/local_radio_cube.h"
#include "foundation/user_dialogs.h"
#include "preferences/frm_question_organizer.h"
#include "report/cube_commands.h"
#include "report/selection_panel.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace tavro {

namespace {
const QString DefaultAudience = QStringLiteral("6,15,15,99,5,~");
} // namespace

TAudienceCommands::TAudienceCommands(IUserDialogs &dialogs, TSelectionPanel &panel,
                                     TfrmAudiencesSelector &selector,
                                     const QList<QLabel *> &captions, QWidget *window)
    : QObject(window), m_dialogs(dialogs), m_panel(panel), m_selector(selector), m_window(window) {
  // The menu is parented to the selector, so it lives as long as the selector; the selector
  // receives the edit and delete actions as well as the menu.
  auto *menu = new QMenu(&m_selector);
  menu->setObjectName(QStringLiteral("popupAudiences"));
  QAction *explain = menu->addAction(QStringLiteral("Explain"));
  explain->setObjectName(QStringLiteral("Explain1"));
  QAction *edit = menu->addAction(QStringLiteral("Edit"));
  edit->setObjectName(QStringLiteral("editAudienceOption"));
  QAction *remove = menu->addAction(QStringLiteral("Delete"));
  remove->setObjectName(QStringLiteral("deleteAudienceOption"));
  connect(explain, &QAction::triggered, this, &TAudienceCommands::Explain1Click);
  connect(edit, &QAction::triggered, this, &TAudienceCommands::editAudienceOptionClick);
  connect(remove, &QAction::triggered, this, &TAudienceCommands::deleteAudienceOptionClick);
  m_selector.SetAudienceMenu(menu, edit, remove);

  // One action is shared by all captions; with ActionsContextMenu each caption's right-click menu
  // shows its added actions, here only this one.
  auto *addAs = new QAction(QStringLiteral("Add as Audience"), window);
  addAs->setObjectName(QStringLiteral("AddAsAudience1"));
  connect(addAs, &QAction::triggered, this, &TAudienceCommands::AddAsAudience1Click);
  for (QLabel *caption : captions) {
    caption->setContextMenuPolicy(Qt::ActionsContextMenu);
    caption->addAction(addAs);
  }
}

bool TAudienceCommands::runAudienceBuilder(QString &name, QString &selection,
                                           const std::function<void()> &store) {
  // The builder is made once and reused across retries, so after a refusal the user's name and
  // selection are shown again instead of starting over.
  TfrmAudienceDefinition builder(*m_panel.Cube(), m_dialogs, m_window);
  for (;;) {
    if (!builder.Execute(name, selection))
      return false;
    try {
      // A thrown error from the service is shown and the loop goes round again; only a cancel in
      // the builder ends without storing.
      store();
      return true;
    } catch (const std::exception &e) {
      m_dialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK);
    }
  }
}

bool TAudienceCommands::addAudience() {
  TLocalRadioCube *cube = m_panel.Cube();
  if (!cube)
    return false;
  // The choices are taken before the cube gains an audience, so the refill can restore them
  // afterwards.
  const TSelectionPanel::TAudienceChoices kept = m_panel.KeepAudienceChoices();
  QString name;
  // A new audience starts from this fixed default selection string.
  QString selection = DefaultAudience;
  if (!runAudienceBuilder(name, selection,
                          [&] { cube->AddAudience(selection, name.trimmed(), true, true); }))
    return false;
  m_panel.RefillAudiences(kept, false);
  return true;
}

bool TAudienceCommands::AddAudience() {
  bool added = false;
  // RunCommand reports any failure itself; added stays false in that case.
  RunCommand(m_dialogs, [&] { added = addAudience(); });
  return added;
}

void TAudienceCommands::PBBuildAudienceClick() {
  RunCommand(m_dialogs, [&] {
    // The report is rebuilt only when an audience was actually added, not after a cancel.
    if (addAudience())
      emit ReportWanted();
  });
}

void TAudienceCommands::AddAsAudience1Click() { PBBuildAudienceClick(); }

void TAudienceCommands::editAudienceOptionClick() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    TLocalDemographic *audience = m_selector.FocusedAudience();
    if (!audience ||
        !MayChange(m_dialogs, cube, audience->name, audience->creator, audience->owner == -1))
      return;
    // The GUID is copied first, because the update is addressed by it while name and selection may
    // change.
    const QString guid = audience->GUID;
    QString name = audience->name;
    QString selection = audience->selectionString;
    if (!runAudienceBuilder(name, selection, [&] {
          // The trimmed name is what is sent, and so also what the cube object gets afterwards.
          name = name.trimmed();
          cube.UpdateAudience(guid, selection, name);
        }))
      return;
    // The service has it; the cube and every list showing it follow.
    audience->name = name;
    audience->selectionString = selection;
    m_panel.RenameAudienceEverywhere(audience);
    emit ReportWanted();
  });
}

void TAudienceCommands::deleteAudienceOptionClick() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    const TLocalDemographic *audience = m_selector.FocusedAudience();
    if (!audience ||
        !MayChange(m_dialogs, cube, audience->name, audience->creator, audience->owner == -1) ||
        !ConfirmDeletion(m_dialogs, QStringLiteral("audience"), audience->name))
      return;
    // The other audiences keep their ticks; the deleted one has no entry
    // to tick any more.
    const TSelectionPanel::TAudienceChoices kept = m_panel.KeepAudienceChoices();
    // The audience pointer refers into the list this reload replaces, so it is not used after this
    // call.
    cube.DeleteAudience(audience->GUID); // reloads the audiences
    m_panel.RefillAudiences(kept, true);
    emit ReportWanted();
  });
}

void TAudienceCommands::Questions1Click() {
  RunCubeDialog<TfrmQuestionOrganizer>(m_dialogs, m_panel.Cube(), m_dialogs, m_window);
}

void TAudienceCommands::Explain1Click() {
  RunCommand(m_dialogs, [&] {
    // Shows nothing when no audience has the focus.
    if (const TLocalDemographic *audience = m_selector.FocusedAudience())
      m_dialogs.MessageDlg(ExplainSelection(*m_panel.Cube(), audience->selectionString),
                           TMsgDlgType::Information, mbOK);
  });
}

} // namespace tavro
