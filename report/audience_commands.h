#pragma once
// TAudienceCommands: the main window's audience commands. Add an audience
// with the audience builder (the button, the menu and the captions' "Add
// as Audience"), the audiences selector's "Explain", "Edit" and "Delete",
// and "Questions" (the question organizer). TfrmMain makes one, connects
// its menu and tool bar actions to it and builds the report when it emits
// ReportWanted; the further analyses add audiences through AddAudience.
//
// Each change goes to the service at once; when the service refuses it
// (a name it will not store, a duplicate) the refusal is shown and the
// builder opens again with the user's work. The lists are then refilled
// through the selection panel with the user's choices kept. Changing an
// audience that is not the user's own is asked about first.
//
// Every public command runs inside RunCommand and may be connected
// straight to a signal.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace tavro {

class IUserDialogs;
class TfrmAudiencesSelector;
class TSelectionPanel;

class TAudienceCommands : public QObject {
  Q_OBJECT
public:
  /// The selector's menu is made here; the `captions` of the choices
  /// offer "Add as Audience". `window` parents the dialogs.
  TAudienceCommands(IUserDialogs &dialogs, TSelectionPanel &panel, TfrmAudiencesSelector &selector,
                    const QList<QLabel *> &captions, QWidget *window);

  /// A new audience from the builder, the lists refilled with the choices
  /// kept; answers whether one was added. The report is left alone.
  bool AddAudience();

  void PBBuildAudienceClick();
  void AddAsAudience1Click();
  void editAudienceOptionClick();
  void deleteAudienceOptionClick();
  void Explain1Click();
  void Questions1Click();

signals:
  /// The audiences in use changed: the report should be built again.
  void ReportWanted();

private:
  bool addAudience();
  /// Runs the audience builder until the user cancels or `store` (which
  /// sends the audience to the service) succeeds.
  bool runAudienceBuilder(QString &name, QString &selection, const std::function<void()> &store);

  IUserDialogs &m_dialogs;
  TSelectionPanel &m_panel;
  TfrmAudiencesSelector &m_selector;
  QWidget *m_window;
};

} // namespace tavro
