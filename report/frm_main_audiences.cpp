// The main window's audience commands: add an audience with the audience
// builder (button, menu and the captions' "Add as Audience"), and the
// audience list's "Explain", "Edit" and "Delete". Each change goes to the
// service at once; the lists are refilled with the user's choices kept.

#include "app/combo_lists.h"
#include "audiences/frm_audience_definition.h"
#include "audiences/frm_audiences_selector.h"
#include "foundation/user_dialogs.h"
#include "preferences/frm_question_organizer.h"
#include "report/frm_main.h"
#include "ui_frm_main.h"

#include <QMenu>

namespace tavro {

namespace {

// The selection the builder opens with for a new audience made from the button, the menu or a
// caption.
const QString DefaultAudience = QStringLiteral("6,15,15,99,5,~");

// Selects the entry whose text, trimmed, is `text` (letter case ignored);
// answers whether there was one.
bool selectText(QComboBox *list, const QString &text) {
  // A result of -1 means no entry matched, and the list's current entry is left as it was.
  const int at = FindTextNoCase(list, text.trimmed().toUpper());
  if (at >= 0)
    list->setCurrentIndex(at);
  return at >= 0;
}

} // namespace

// The context menu for the audience list is parented to the selector. The edit and delete actions
// are also handed over separately, with the menu itself.
void TfrmMain::createAudienceCommands() {
  auto *menu = new QMenu(m_audiencesSelector);
  menu->setObjectName(QStringLiteral("popupAudiences"));
  QAction *explain = menu->addAction(QStringLiteral("Explain"));
  explain->setObjectName(QStringLiteral("Explain1"));
  QAction *edit = menu->addAction(QStringLiteral("Edit"));
  edit->setObjectName(QStringLiteral("editAudienceOption"));
  QAction *remove = menu->addAction(QStringLiteral("Delete"));
  remove->setObjectName(QStringLiteral("deleteAudienceOption"));
  connect(explain, &QAction::triggered, this, &TfrmMain::Explain1Click);
  connect(edit, &QAction::triggered, this, &TfrmMain::editAudienceOptionClick);
  connect(remove, &QAction::triggered, this, &TfrmMain::deleteAudienceOptionClick);
  m_audiencesSelector->SetAudienceMenu(menu, edit, remove);

  connect(ui->AddAudienceAction, &QAction::triggered, this, &TfrmMain::PBBuildAudienceClick);
  connect(ui->QuestionsAction, &QAction::triggered, this, &TfrmMain::Questions1Click);
  connect(ui->PBBuildAudience, &QPushButton::clicked, this, &TfrmMain::PBBuildAudienceClick);
  // The captions of the report panel offer "Add as Audience".
  auto *addAs = new QAction(QStringLiteral("Add as Audience"), this);
  addAs->setObjectName(QStringLiteral("AddAsAudience1"));
  connect(addAs, &QAction::triggered, this, &TfrmMain::AddAsAudience1Click);
  // One shared action serves every caption. `ActionsContextMenu` makes a right-click on a caption
  // list the caption's actions, which here is just "Add as Audience".
  for (QLabel *caption :
       {ui->labelStation, ui->labelSurvey, ui->labelAudience, ui->labelDaypartGroup,
        ui->labelCrossoverDPG, ui->labelDayPart, ui->labelCrossoverDP, ui->labelListenTo,
        ui->labelDontListenTo, ui->labelWhereListened, ui->labelDayOfWeek, ui->labelTimeBand,
        ui->labelPlatform, ui->labelExtendedReachWeeks, ui->labelIndexStation,
        ui->labelIndexAudience}) {
    caption->setContextMenuPolicy(Qt::ActionsContextMenu);
    caption->addAction(addAs);
  }
}

// Returns false only when the user cancels the builder. `name` and `selection` are in-out values,
// so after a refusal the dialog reopens with what the user had made. Only `std::exception`
// failures from `store` are shown and retried; any other exception leaves this function.
bool TfrmMain::runAudienceBuilder(QString &name, QString &selection,
                                  const std::function<void()> &store) {
  // The dialog opens again with what the user made when the service
  // refuses it (a name it will not store, a duplicate): nothing is lost.
  TfrmAudienceDefinition builder(*m_cube, m_dialogs, this);
  for (;;) {
    if (!builder.Execute(name, selection))
      return false;
    try {
      store();
      return true;
    } catch (const std::exception &e) {
      m_dialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK);
    }
  }
}

// Refilling replaces every entry, so the caller captures its choices beforehand and they are put
// back here. Ticks are matched by GUID and list entries by text. For example, after the current
// audience is deleted its text is gone: with `orAdults` true, CBAudience moves to "ADULTS 15+" if
// that entry exists. Otherwise CBAudience keeps whatever the refill left.
void TfrmMain::refillAudiencesKeeping(const QStringList &tickedGuids, const QString &audienceText,
                                      const QString &indexAudienceText, bool orAdults) {
  refillAudienceLists();
  const QString adults = QStringLiteral("ADULTS 15+");
  if (!selectText(ui->CBAudience, audienceText) && orAdults)
    selectText(ui->CBAudience, adults);
  // When the index audience's text is gone, it either falls back to "ADULTS 15+" or is cleared to
  // no selection, depending on `orAdults`.
  if (!selectText(ui->CBIndexAudience, indexAudienceText)) {
    if (orAdults)
      selectText(ui->CBIndexAudience, adults);
    else
      ui->CBIndexAudience->setCurrentIndex(-1);
  }
  TCheckListModel &list = m_audiencesSelector->Audiences();
  // A ticked GUID that is not among the refilled audiences is simply skipped. The sets'
  // `ListClick` runs after all the ticks are in place.
  for (int row = 0; row < list.Count(); ++row)
    if (const auto *a = list.ObjectAs<TLocalDemographic>(row); a && tickedGuids.contains(a->GUID))
      list.SetTicked(row, true);
  m_audiencesSelector->Sets().ListClick();
}

void TfrmMain::PBBuildAudienceClick() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    // The choices are read before the builder because the refill that follows a successful add
    // rebuilds both lists and the tick list.
    QStringList ticked;
    for (const TLocalDemographic *a : m_audiencesSelector->TickedAudiences())
      ticked << a->GUID;
    const QString audienceText = ui->CBAudience->currentText();
    const QString indexAudienceText = ui->CBIndexAudience->currentText();
    QString name;
    QString selection = DefaultAudience;
    if (!runAudienceBuilder(name, selection,
                            [&] { m_cube->AddAudience(selection, name, true, true); }))
      return;
    refillAudiencesKeeping(ticked, audienceText, indexAudienceText, false);
    BuildReport();
  });
}

// "Add as Audience" on a caption does exactly what the build button does.
void TfrmMain::AddAsAudience1Click() { PBBuildAudienceClick(); }

// Answers true without asking only when the item is not standard and was created by the current
// user. In every other case the user is asked, and "Yes" answers true. Callers treat an owner of
// -1 as standard.
bool TfrmMain::mayChange(const QString &name, const QString &creator, bool standard) {
  // Asked before the work, not refused after it: the service decides, but
  // only an administrator may change what is not their own.
  if (!standard && creator == m_cube->userGUID)
    return true;
  const QString whose = standard ? QStringLiteral("is one of the survey's standard items")
                                 : QStringLiteral("belongs to a colleague");
  return m_dialogs.MessageDlg(QStringLiteral("\"%1\" %2: you can use it, but only its owner or "
                                             "an administrator can change or delete it. Try "
                                             "anyway?")
                                  .arg(name, whose),
                              TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes;
}

void TfrmMain::editAudienceOptionClick() {
  RunCommand(m_dialogs, [&] {
    TLocalDemographic *audience = m_audiencesSelector->FocusedAudience();
    if (!m_cube || !audience ||
        !mayChange(audience->name, audience->creator, audience->owner == -1))
      return;
    // Copies are edited so that a cancelled builder leaves the audience untouched. The GUID is
    // copied for the store call.
    const QString guid = audience->GUID;
    QString name = audience->name;
    QString selection = audience->selectionString;
    if (!runAudienceBuilder(name, selection,
                            [&] { m_cube->UpdateAudience(guid, selection, name); }))
      return;
    // The service has it; the cube and every list showing it follow.
    audience->name = name;
    audience->selectionString = selection;
    TCheckListModel &list = m_audiencesSelector->Audiences();
    // `RowOf` gives a negative row when the audience is not in the tick list, and then no text is
    // changed.
    if (const int row = list.RowOf(audience); row >= 0)
      list.SetText(row, name);
    // The combo entries are found by object, not text, because their text is still the old name.
    for (QComboBox *combo : {ui->CBAudience, ui->CBIndexAudience})
      if (const int at = FindObject(combo, audience); at >= 0)
        combo->setItemText(at, name);
    BuildReport();
  });
}

void TfrmMain::deleteAudienceOptionClick() {
  RunCommand(m_dialogs, [&] {
    const TLocalDemographic *audience = m_audiencesSelector->FocusedAudience();
    if (!m_cube || !audience ||
        !mayChange(audience->name, audience->creator, audience->owner == -1))
      return;
    // The texts are read before the delete because the refill afterwards rebuilds the lists. No
    // ticks are passed, so none are restored.
    const QString audienceText = ui->CBAudience->currentText();
    const QString indexAudienceText = ui->CBIndexAudience->currentText();
    m_cube->DeleteAudience(audience->GUID); // reloads the audiences
    // `orAdults` is true so that a deleted current or index audience falls back to "ADULTS 15+".
    refillAudiencesKeeping({}, audienceText, indexAudienceText, true);
    BuildReport();
  });
}

void TfrmMain::Questions1Click() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    TfrmQuestionOrganizer organizer(*m_cube, m_dialogs, this);
    m_dialogs.ExecModal(organizer);
  });
}

void TfrmMain::Explain1Click() {
  RunCommand(m_dialogs, [&] {
    // Nothing happens when no audience has the focus.
    if (const TLocalDemographic *audience = m_audiencesSelector->FocusedAudience())
      m_dialogs.MessageDlg(ExplainSelection(*m_cube, audience->selectionString),
                           TMsgDlgType::Information, mbOK);
  });
}

} // namespace tavro
