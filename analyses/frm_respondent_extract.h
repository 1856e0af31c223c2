#pragma once
// TFrmRespondentExtract, "Diary Extract": respondent diary records of one
// audience, optionally only listeners of a station, in a TSA, while at a
// place, on a platform, on a day and between two times, over one, two or
// four surveys. "Go" asks the service (getDiaries) and writes the answer,
// lines ended by CR LF in Windows-1252, to a new ".csv" file in this
// user's private temporary folder (beside the unique, empty ".tmp" whose
// name it takes), then opens it with the desktop's program for ".csv"
// files. When nothing opens it, the path is shown to the user; the path of
// the last extract is always shown under "Go". "Save As..." keeps a copy
// of the last extract where the user chooses (the file dialog opens in the
// folder ".csv" files were last saved in). The dialog stays open for
// further extracts.
//
// Opened by the main window's "Other Analyses" > "Export Respondents".

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;
class TRadioGroup;
struct TDiaryChoices;

class TFrmRespondentExtract : public QDialog {
  Q_OBJECT
public:
  TFrmRespondentExtract(TLocalRadioCube &cube, IUserDialogs &dialogs, QWidget *parent = nullptr);

  /// The choices as the lists hold them. Raises EAnalysisError when no
  /// audience is chosen.
  TDiaryChoices Choices() const;

  /// "Go": answers the ".csv" file written, empty when the extract ended
  /// with an error (shown to the user).
  QString Button1Click();
  /// "Save As...": copies the last extract to a file the user chooses;
  /// answers that file, empty when cancelled or failed (said so).
  QString PBSaveAsClick();

private:
  TLocalRadioCube &m_cube;
  IUserDialogs &m_dialogs;
  QComboBox *CBAudience = nullptr;
  QComboBox *CBListensTo = nullptr;
  QComboBox *CBTSA = nullptr;
  QComboBox *CBWhere = nullptr;
  QComboBox *CBPlatform = nullptr;
  QComboBox *CBStartTime = nullptr;
  QComboBox *CBEndTime = nullptr;
  QComboBox *CBSurvey = nullptr;
  TRadioGroup *RGPeriod = nullptr;
  TRadioGroup *RGDays = nullptr;
  QPushButton *Button1 = nullptr;
  QPushButton *PBSaveAs = nullptr;
  QLabel *lblLastFile = nullptr;
  QString m_lastExtract; // the ".csv" the last "Go" wrote
};

} // namespace tavro
