#pragma once
// TfrmSwitchingAnalysis1, "Switching Analysis": for one survey, station,
// audience and day of the week, the service's switching table
// (switchingReport1) shown as an HTML page inside the dialog. Every click
// on a list or in the competitor check list asks again.
//
// The page is made from the template "switchreptemplate.htm" (created
// with a plain table when missing, then only read, so the user's edits
// stay) and written to "switchrep.htm"; both live in the settings folder
// (<config>/qel/), since the program's folder is read-only once
// installed. Every figure is shown with the user's decimal places for
// Reach (they all count people), and neither figures nor hours are broken
// across lines however narrow the page. "Copy to Clipboard" copies the
// page as HTML and, for programs that take no HTML, its table as
// TAB-separated text.
//
// A failure (the service, a file) is shown in a message and the previous
// page stays.

#include <QDialog>

class QComboBox;
class QListWidget;
class QTextBrowser;

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;

class TfrmSwitchingAnalysis1 : public QDialog {
  Q_OBJECT
public:
  TfrmSwitchingAnalysis1(TLocalRadioCube &cube, IUserDialogs &dialogs, QWidget *parent = nullptr);

  /// The template's and the page's paths.
  static QString TemplatePath();
  static QString PagePath();

  /// The reporting stations text the next request sends.
  QString ReportingStations() const;

  // The handlers, as the controls run them.
  /// Asks the service and shows the page; false when it failed.
  bool getData();
  void cbStationChange();
  void Button1Click();

  QTextBrowser &Browser() const { return *WebBrowser1; }

private:
  TLocalRadioCube &m_cube;
  IUserDialogs &m_dialogs;
  QComboBox *cbSurvey = nullptr;
  QComboBox *cbStation = nullptr;
  QComboBox *cbDemo = nullptr;
  QComboBox *cbDay = nullptr;
  QListWidget *CKLBStations = nullptr;
  QTextBrowser *WebBrowser1 = nullptr;
};

} // namespace tavro
