#pragma once
// TfrmQuestionOrganizer: the question organizer (User > "Questions"). Lays
// the survey's questions out on named tabs and saves the layout in
// "questionsettings.ini" (see preferences/question_organizer.h). Created
// for one use by the main window; closing it discards what was not saved.

#include "preferences/question_organizer.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace tavro {

class IUserDialogs;

class TfrmQuestionOrganizer : public QDialog {
  Q_OBJECT
public:
  TfrmQuestionOrganizer(const TLocalRadioCube &cube, IUserDialogs &dialogs,
                        QWidget *parent = nullptr);

  const TQuestionOrganizer &Organizer() const { return m_organizer; }

  void lbTabsClick();
  void Button1Click(); // ">"
  void Button2Click(); // "<"
  void Button3Click(); // "Add"
  void Button4Click(); // "Save"

private:
  void showTabs();
  void showAvailable();
  std::vector<int> selectedRows(const QListWidget *list) const;

  TQuestionOrganizer m_organizer;
  IUserDialogs &m_dialogs;
  QListWidget *lbTabs = nullptr;
  QListWidget *lbAvail = nullptr;
  QListWidget *lbSelected = nullptr;
};

} // namespace tavro
