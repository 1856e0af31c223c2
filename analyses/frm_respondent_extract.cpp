/*
 * Builds the Diary Extract dialog, which fetches diaries for one audience and survey and writes
 * them to a .csv file. The constructor fills the lists from the cube and from fixed choice texts.
 * Choices turns the current picks into TDiaryChoices; Button1Click converts these with
 * DiaryArguments, asks the service with getDiaries, writes the answer to a file in the private
 * temporary folder and then tries to open it. That file's path is kept in m_lastExtract, which
 * PBSaveAsClick copies to a name the user chooses. Save As stays disabled until a first extract
 * has been written.
 */
#include "analyses/frm_respondent_extract.h"

#include "analyses/analysis_rules.h"
#include "analyses/analysis_widgets.h"
#include "cube/local_radio_cube.h"
#include "foundation/text_utils.h"
#include "output/busy_cursor.h"
#include "output/output_files.h"
#include "widgets/combo_lists.h"
#include "widgets/named_widgets.h"
#include "widgets/qt_user_dialogs.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tavro {

TFrmRespondentExtract::TFrmRespondentExtract(TLocalRadioCube &cube, IUserDialogs &dialogs,
                                             QWidget *parent)
    : QDialog(parent), m_cube(cube), m_dialogs(dialogs) {
  setObjectName(QStringLiteral("FrmRespondentExtract"));
  setWindowTitle(QStringLiteral("Diary Extract"));

  auto *selections = new QGroupBox(QStringLiteral("Selections"), this);
  selections->setObjectName(QStringLiteral("GroupBox1"));
  auto *form = new QFormLayout;
  CBAudience = NamedCombo(selections, "CBAudience", QStringLiteral("Get"));
  CBListensTo = NamedCombo(selections, "CBListensTo", QStringLiteral("Who Listen To"));
  CBTSA = NamedCombo(selections, "CBTSA", QStringLiteral("In the TSA of"));
  CBWhere = NamedCombo(selections, "CBWhere", QStringLiteral("While"));
  CBPlatform = NamedCombo(selections, "CBPlatform", QStringLiteral("On"));
  CBStartTime = NamedCombo(selections, "CBStartTime", QStringLiteral("Between"));
  CBEndTime = NamedCombo(selections, "CBEndTime", QStringLiteral("and"));
  CBSurvey = NamedCombo(selections, "CBSurvey", QStringLiteral("Survey"));
  CBStartTime->setMinimumContentsLength(5);
  CBEndTime->setMinimumContentsLength(5);

  for (TLocalDemographic *a : m_cube.audiences)
    AddSorted(CBAudience, a->name, a, 0);
  CBAudience->setCurrentIndex(FindTextNoCase(CBAudience, QStringLiteral("Adults 15+")));
  for (QComboBox *list : {CBListensTo, CBTSA}) {
    // Entry 0 carries no station, so Choices leaves listensToElement or tsaElement empty when it
    // is picked.
    AddEntry(list, QStringLiteral("- National TSA -"), nullptr);
    for (TLocalStation *s : m_cube.stations)
      AddEntry(list, s->name, s);
    list->setCurrentIndex(0);
  }
  // These texts are sent by position, because Choices passes currentIndex: "Anywhere" is 0 and "At
  // home" is 1, so reordering the texts changes the request.
  CBWhere->addItems({QStringLiteral("Anywhere"), QStringLiteral("At home"),
                     QStringLiteral("In the Car"), QStringLiteral("Elsewhere"),
                     QStringLiteral("At Work")});
  CBPlatform->addItems({QStringLiteral("Any"), QStringLiteral("AM/FM"), QStringLiteral("DAB"),
                        QStringLiteral("Digital TV"), QStringLiteral("Internet"),
                        QStringLiteral("Analogue Station Platform Not Stated"),
                        QStringLiteral("Digital Station Platform Not Stated")});
  for (TLocalTimeBand *band : m_cube.timeBands) {
    // Both time lists show the first five characters of each band's name and hold the band itself;
    // the request uses only their positions.
    AddEntry(CBStartTime, band->name.left(5), band);
    AddEntry(CBEndTime, band->name.left(5), band);
  }
  CBStartTime->setCurrentIndex(CBStartTime->count() > 0 ? 0 : -1);
  // The range starts at the first band and ends at the last, so an untouched dialog spans every
  // band; with no bands, both lists stay at -1.
  CBEndTime->setCurrentIndex(CBEndTime->count() - 1);
  for (TLocalSurvey *s : m_cube.surveys)
    AddEntry(CBSurvey, s->name, s);
  CBSurvey->setCurrentIndex(CBSurvey->count() > 0 ? 0 : -1);

  auto *between = new QHBoxLayout;
  between->addWidget(CBStartTime);
  auto *andLabel = new QLabel(QStringLiteral("and"), selections);
  andLabel->setBuddy(CBEndTime);
  between->addWidget(andLabel);
  between->addWidget(CBEndTime);
  between->addStretch();
  form->addRow(QStringLiteral("&Get"), CBAudience);
  form->addRow(QStringLiteral("Who &Listen To"), CBListensTo);
  form->addRow(QStringLiteral("In the &TSA of"), CBTSA);
  form->addRow(QStringLiteral("&While"), CBWhere);
  form->addRow(QStringLiteral("&On"), CBPlatform);
  auto *betweenLabel = new QLabel(QStringLiteral("&Between"), selections);
  betweenLabel->setBuddy(CBStartTime);
  form->addRow(betweenLabel, between);
  form->addRow(QStringLiteral("&Survey"), CBSurvey);

  // Periodicity and day are also sent as radio indexes, 0 to 2 and 0 to 9.
  RGPeriod = new TRadioGroup(
      selections, "RGPeriod", QStringLiteral("Periodicity"),
      {QStringLiteral("Quarterly"), QStringLiteral("Half Yearly"), QStringLiteral("Yearly")});
  RGDays = new TRadioGroup(selections, "RGDays", QStringLiteral("Day"),
                           {QStringLiteral("All Week"), QStringLiteral("Weekend"),
                            QStringLiteral("Weekday"), QStringLiteral("Monday"),
                            QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                            QStringLiteral("Thursday"), QStringLiteral("Friday"),
                            QStringLiteral("Saturday"), QStringLiteral("Sunday")},
                           2);
  auto *groups = new QHBoxLayout;
  groups->addWidget(RGPeriod, 0, Qt::AlignTop);
  groups->addWidget(RGDays, 1);
  auto *inner = new QVBoxLayout(selections);
  inner->addLayout(form);
  inner->addLayout(groups);

  Button1 = NamedButton(this, "Button1", QStringLiteral("&Go"), QStringLiteral("Go"));
  // Go is the default button, so Enter in the dialog runs an extract.
  Button1->setDefault(true);
  PBSaveAs =
      NamedButton(this, "PBSaveAs", QStringLiteral("Save &As..."), QStringLiteral("Save As"));
  PBSaveAs->setToolTip(QStringLiteral("Keep a copy of the last extract under a name you choose"));
  PBSaveAs->setEnabled(false);
  auto *close = NamedButton(this, "PBClose", QStringLiteral("Close"), QStringLiteral("Close"));
  lblLastFile = new QLabel(this);
  lblLastFile->setObjectName(QStringLiteral("lblLastFile"));
  lblLastFile->setAccessibleName(QStringLiteral("Last extract"));
  // The path can be selected and copied from the label.
  lblLastFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblLastFile->setWordWrap(true);
  // The last file's path on a line of its own, where it has room.
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(PBSaveAs);
  buttons->addWidget(close);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(selections);
  layout->addWidget(lblLastFile);
  layout->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(PBSaveAs, &QPushButton::clicked, this, [this] { PBSaveAsClick(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  KeepTitleVisible(*this);
}

TDiaryChoices TFrmRespondentExtract::Choices() const {
  const auto *audience = Chosen<TLocalDemographic>(CBAudience);
  // The audience is checked before the survey, so when neither is chosen only the audience message
  // is given.
  if (!audience)
    throw EAnalysisError(QStringLiteral("Please choose the audience to extract (\"Get\")."));
  const auto *survey = Chosen<TLocalSurvey>(CBSurvey);
  if (!survey)
    throw EAnalysisError(QStringLiteral("Please choose a survey."));
  TDiaryChoices c;
  c.surveyID = survey->ID;
  // The station lists are optional: only a real station adds its XML fragment.
  if (const auto *s = Chosen<TLocalStation>(CBListensTo))
    c.listensToElement = s->XmlFragment();
  c.audienceElement = audience->XmlFragment();
  if (const auto *s = Chosen<TLocalStation>(CBTSA))
    c.tsaElement = s->XmlFragment();
  c.periodIndex = RGPeriod->ItemIndex();
  // Indexes are copied as the lists show them; DiaryArguments builds the request from them.
  c.whereIndex = CBWhere->currentIndex();
  c.platformIndex = CBPlatform->currentIndex();
  c.dayIndex = RGDays->ItemIndex();
  c.startBand = CBStartTime->currentIndex();
  c.endBand = CBEndTime->currentIndex();
  return c;
}

QString TFrmRespondentExtract::Button1Click() {
  QString written;
  // written is set only after the file is written, so an empty return means the command stopped
  // before that point.
  RunCommand(m_dialogs, [&] {
    // Choices runs inside the command, so a missing audience or survey ends it before any request
    // is made.
    const TDiaryArguments a = DiaryArguments(Choices());
    QString answer;
    {
      // The busy cursor covers only the service call.
      TBusyCursor busy;
      answer = m_cube.Service().getDiaries(a.surveyID, a.sSelectStation, a.sSelectDemographic,
                                           a.sTSAStation, a.numSurveys, a.fWhere, a.fPlatform,
                                           a.fDays, a.fStartBand, a.fEndBand);
    }
    // The name comes from TempFileName in the private temporary folder, with ".csv" added; that
    // ending is what the system uses to find a program that opens the file.
    const QString csv = TempFileName(PrivateTempFolder(), QString()) + QStringLiteral(".csv");
    WriteFileWhole(csv, DiaryCsvBytes(answer));
    written = csv;
    // Only a written file is remembered, so a failed Go leaves m_lastExtract and Save As as they
    // were after the last success.
    m_lastExtract = csv;
    PBSaveAs->setEnabled(true);
    lblLastFile->setText(QStringLiteral("Saved as %1").arg(ShownPath(csv)));
    // When no program opens .csv files, the user is told where the file is instead; the file is
    // kept either way.
    if (!m_dialogs.OpenDocument(QUrl::fromLocalFile(csv).toString()))
      m_dialogs.MessageDlg(QStringLiteral("The extract is saved as\n%1\nNo program is set up to "
                                          "open \".csv\" files; open it from there.")
                               .arg(ShownPath(csv)),
                           TMsgDlgType::Information, mbOK);
  });
  return written;
}

QString TFrmRespondentExtract::PBSaveAsClick() {
  QString saved;
  RunCommand(m_dialogs, [&] {
    // This also guards direct calls, since the button is enabled only after a Go succeeds.
    if (m_lastExtract.isEmpty())
      throw EAnalysisError(QStringLiteral("There is no extract to save yet: press \"Go\" first."));
    // No folder given: the dialog opens where ".csv" files were saved last
    // and remembers the one chosen.
    const QString path = m_dialogs.SaveFileName(QStringLiteral("Save Extract As"), QString(),
                                                QStringLiteral("CSV files (*.csv);;All Files (*)"),
                                                QStringLiteral("csv"));
    // An empty path means the user cancelled: nothing is copied and an empty string is returned.
    if (path.isEmpty())
      return;
    // The last extract is read back and copied whole rather than fetched again, so Save As needs
    // no service request and saves exactly what Go wrote.
    QFile extract(m_lastExtract);
    if (!extract.open(QIODevice::ReadOnly))
      throw EAnalysisError(QStringLiteral("The last extract \"%1\" cannot be read: %2")
                               .arg(ShownPath(m_lastExtract), extract.errorString()));
    WriteFileWhole(path, extract.readAll());
    saved = path;
    // Only the label moves to the new path. m_lastExtract still names the temporary file, so a
    // second Save As copies that same extract again.
    lblLastFile->setText(QStringLiteral("Saved as %1").arg(ShownPath(path)));
  });
  return saved;
}

} // namespace tavro
