/*
 * Builds the Preference Analysis dialog and keeps its chart in step with its choices. The
 * constructor fills the lists from the cube and draws once with m_opening set, so that first
 * refresh is quiet. Every later change runs refresh, which gets the request from RequestArguments,
 * asks the service, turns the answer into bars with PreferenceBars and hands them to draw.
 * Choosing a TSA station first refills both preference filter lists with its competitors. A
 * problem from any step goes into lblStatus, which Problem reads back, and also into a message box
 * unless the refresh is quiet.
 */
#include "analyses/frm_preference_analysis.h"

#include "analyses/analysis_rules.h"
#include "analyses/analysis_widgets.h"
#include "cube/local_radio_cube.h"
#include "foundation/user_dialogs.h"
#include "output/busy_cursor.h"
#include "output/chart_panel.h"
#include "widgets/combo_lists.h"
#include "widgets/named_widgets.h"

#include <QAbstractAxis>
#include <QChart>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QVBoxLayout>

#include <set>

namespace tavro {

namespace {

// Heads both preference filter lists with a null object, so Chosen finds no station there and -1
// is passed as the station ID to PreferenceFilterID.
const QString NoStation = QStringLiteral("-- None --");

} // namespace

TfrmPreferenceAnalysis::TfrmPreferenceAnalysis(TLocalRadioCube &cube, IUserDialogs &dialogs,
                                               TReportPrinter &printer, THooks hooks,
                                               QWidget *parent)
    : QDialog(parent), m_cube(cube), m_dialogs(dialogs), m_hooks(std::move(hooks)) {
  setObjectName(QStringLiteral("frmPreferenceAnalysis"));
  setWindowTitle(QStringLiteral("Preference Analysis"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);

  auto *side = new QWidget(this);
  side->setObjectName(QStringLiteral("Panel1"));
  CBTSAStation = NamedCombo(side, "CBTSAStation", QStringLiteral("TSA Station"));
  CBAudience = NamedCombo(side, "CBAudience", QStringLiteral("Audience"));
  CBSurvey = NamedCombo(side, "CBSurvey", QStringLiteral("Survey"));
  CBPrimary = NamedCombo(side, "CBPrimary", QStringLiteral("First preference station"));
  CBSecondary = NamedCombo(side, "CBSecondary", QStringLiteral("Second preference station"));
  PBBuildAudience =
      NamedButton(side, "PBBuildAudience", QStringLiteral("..."), QStringLiteral("Build audience"));
  PBBuildAudience->setToolTip(QStringLiteral("Open the audience builder dialog"));
  // Without a buildAudience hook the button stays disabled, and PBBuildAudienceClick also returns
  // at once.
  PBBuildAudience->setEnabled(bool(m_hooks.buildAudience));
  PBBuildAudience->setMaximumWidth(32);
  RGPreferenceType =
      new TRadioGroup(side, "RGPreferenceType", QStringLiteral("Preference Type"),
                      {QStringLiteral("First Preference"), QStringLiteral("Second Preference"),
                       QStringLiteral("Third Preference")});
  RGMeasures = new TRadioGroup(side, "RGMeasures", QStringLiteral("Measure"),
                               {QStringLiteral("Reach"), QStringLiteral("Reach %")}, 2);
  // The third choice (showType 2) leaves out every commercial station: the
  // public broadcaster's stations are left, with any other non-commercial
  // ones (community stations, say), so it is named for what it does.
  RGStationShow = new TRadioGroup(side, "RGStationShow", QStringLiteral("Show Stations"),
                                  {QStringLiteral("All"), QStringLiteral("Commercial Only"),
                                   QStringLiteral("Non-commercial Only")});
  RGStationShow->findChild<QRadioButton *>(QStringLiteral("RGStationShow_2"))
      ->setToolTip(QStringLiteral("Public service stations (such as the BBC's) and any other "
                                  "station that is not commercial"));
  EBRowcount = new QSpinBox(side);
  EBRowcount->setObjectName(QStringLiteral("EBRowcount"));
  EBRowcount->setAccessibleName(QStringLiteral("# Stations"));
  // From 0 to 999 stations. Each change of the value refreshes the chart through valueChanged, so
  // typing 25 asks the service twice: once for 2 and once for 25.
  EBRowcount->setRange(0, 999);
  EBRowcount->setValue(20);

  for (QComboBox *list : {CBTSAStation, CBPrimary, CBSecondary})
    UseStationDrawing(list);
  for (TLocalStation *s : m_cube.stations)
    AddEntry(CBTSAStation, s->name, s);
  // An empty cube leaves the list with no current entry, which RequestArguments later turns into
  // "Please choose a TSA station."
  CBTSAStation->setCurrentIndex(CBTSAStation->count() > 0 ? 0 : -1);
  fillAudiences();
  // When no audience has this name, FindTextNoCase gives no valid index, and no audience is chosen
  // until the user picks one.
  CBAudience->setCurrentIndex(FindTextNoCase(CBAudience, QStringLiteral("Adults 15+")));
  for (TLocalSurvey *s : m_cube.surveys)
    AddEntry(CBSurvey, s->name, s);
  CBSurvey->setCurrentIndex(CBSurvey->count() > 0 ? 0 : -1);

  auto *audienceRow = new QHBoxLayout;
  audienceRow->addWidget(CBAudience, 1);
  audienceRow->addWidget(PBBuildAudience);
  auto *form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapAllRows);
  form->addRow(QStringLiteral("&TSA Station"), CBTSAStation);
  auto *audienceLabel = new QLabel(QStringLiteral("&Audience"), side);
  audienceLabel->setBuddy(CBAudience);
  form->addRow(audienceLabel, audienceRow);
  form->addRow(QStringLiteral("&Survey"), CBSurvey);
  auto *sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  sideLayout->addLayout(form);
  sideLayout->addWidget(RGPreferenceType);
  auto *filters = new QFormLayout;
  filters->setRowWrapPolicy(QFormLayout::WrapAllRows);
  filters->addRow(QStringLiteral("&First preference"), CBPrimary);
  filters->addRow(QStringLiteral("S&econd preference"), CBSecondary);
  sideLayout->addLayout(filters);
  sideLayout->addWidget(RGMeasures);
  sideLayout->addWidget(RGStationShow);
  auto *count = new QFormLayout;
  count->addRow(QStringLiteral("# Statio&ns"), EBRowcount);
  sideLayout->addLayout(count);
  sideLayout->addStretch();
  side->setFixedWidth(240);

  m_chart = new TChartPanel(m_dialogs, printer, this);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setAccessibleName(QStringLiteral("Problem"));
  lblStatus->setWordWrap(true);
  lblStatus->setStyleSheet(QStringLiteral("color: #a00000"));
  lblStatus->hide();
  auto *right = new QVBoxLayout;
  right->addWidget(m_chart, 1);
  right->addWidget(lblStatus);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(side);
  layout->addLayout(right, 1);
  resize(1100, 680);

  // activated fires only when the user picks an entry, not on the setCurrentIndex calls made here
  // and in the handlers, so refilling a list never starts a request by itself.
  connect(CBTSAStation, &QComboBox::activated, this, [this] { CBTSAStationClick(); });
  connect(CBPrimary, &QComboBox::activated, this, [this] { CBPrimaryChange(); });
  connect(CBSecondary, &QComboBox::activated, this, [this] { CBSecondaryChange(); });
  for (QComboBox *list : {CBAudience, CBSurvey})
    connect(list, &QComboBox::activated, this, [this] { getDataActionExecute(); });
  for (TRadioGroup *group : {RGPreferenceType, RGMeasures, RGStationShow})
    connect(group, &TRadioGroup::clicked, this, [this] { getDataActionExecute(); });
  connect(EBRowcount, &QSpinBox::valueChanged, this, [this] { getDataActionExecute(); });
  connect(PBBuildAudience, &QPushButton::clicked, this, [this] { PBBuildAudienceClick(); });
  connect(m_chart, &TChartPanel::AddToPresentation, this, [this] {
    if (m_hooks.addToPresentation)
      m_hooks.addToPresentation(*m_chart);
  });
  // The panel's add button can only be used when the main window supplied addToPresentation; the
  // lambda above checks the hook again.
  m_chart->AddButton()->setEnabled(bool(m_hooks.addToPresentation));

  // The first drawing: a problem shows under the chart, not in a box.
  {
    // m_opening is true only for this call and returns to false when the block ends, so only the
    // first drawing's failures stay out of message boxes.
    const QScopedValueRollback opening(m_opening, true);
    CBTSAStationClick();
  }
}

void TfrmPreferenceAnalysis::fillAudiences() {
  CBAudience->clear();
  for (TLocalDemographic *a : m_cube.audiences)
    AddSorted(CBAudience, a->name, a, 0);
}

QList<int> TfrmPreferenceAnalysis::RequestArguments() const {
  const auto *tsa = Chosen<TLocalStation>(CBTSAStation);
  const auto *survey = Chosen<TLocalSurvey>(CBSurvey);
  const auto *audience = Chosen<TLocalDemographic>(CBAudience);
  if (!tsa)
    throw EAnalysisError(QStringLiteral("Please choose a TSA station."));
  if (!audience)
    throw EAnalysisError(QStringLiteral("Please choose an audience."));
  if (!survey)
    throw EAnalysisError(QStringLiteral("Please choose a survey."));
  // Index -1 (nothing picked yet) and the "-- None --" entry both carry no station, so -1 goes in
  // as the ID, along with the list position.
  auto filterID = [](const QComboBox *list) {
    const auto *s = Chosen<TLocalStation>(list);
    return PreferenceFilterID(list->currentIndex(), s ? s->ID : -1);
  };
  // Wire order: TSA, survey, audience, then the preference type as 1 to 3 ("Second Preference" is
  // 2), the two filters, and the show type as its radio index, 0 to 2.
  return {tsa->ID,
          survey->ID,
          audience->ID,
          RGPreferenceType->ItemIndex() + 1,
          filterID(CBPrimary),
          filterID(CBSecondary),
          RGStationShow->ItemIndex()};
}

// A refresh the user started, so a problem also opens a message box.
bool TfrmPreferenceAnalysis::getDataActionExecute() { return refresh(false); }

bool TfrmPreferenceAnalysis::refresh(bool quiet) {
  QString problem;
  try {
    const QList<int> a = RequestArguments();
    QString answer;
    {
      // The busy cursor covers only the service call; it is gone again before the answer is read
      // and drawn.
      TBusyCursor busy;
      answer = m_cube.Service().preferenceReport1(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    }
    const bool reachPct = RGMeasures->ItemIndex() == 1;
    // PreferenceBars returns the bars it could read together with an error text, so a partly read
    // answer can still be drawn below.
    const TPreferenceChart read = PreferenceBars(answer, reachPct, EBRowcount->value());
    TChartData data;
    data.kind = TChartKind::Bar;
    data.categoryTitle = QStringLiteral("Station");
    // The title a slide or a printed chart carries: what was analysed.
    data.title = QStringLiteral("Preference: %1\n%2, %3")
                     .arg(CBTSAStation->currentText().trimmed(),
                          CBAudience->currentText().trimmed(), CBSurvey->currentText().trimmed());
    TChartSeries series;
    series.title = reachPct ? QStringLiteral("Reach %") : QStringLiteral("Reach");
    series.colour = 1; // red
    // Each point's x is its position in the answer, so the bars keep the service's order, and each
    // bar is labelled with its station.
    for (int i = 0; i < read.bars.size(); ++i)
      series.points.append({i, read.bars[i].value, read.bars[i].label, 1});
    data.series.append(series);
    // The bars are drawn before read.error is taken up, so a partly read answer shows what was
    // read along with its problem.
    draw(data);
    problem = read.error;
  } catch (...) {
    // Any exception, including EAnalysisError from RequestArguments, becomes the text shown below.
    problem = CurrentErrorMessage();
  }
  // An empty problem clears and hides the label, so Problem() is empty after a refresh that went
  // well.
  lblStatus->setText(problem);
  lblStatus->setVisible(!problem.isEmpty());
  if (!problem.isEmpty() && !quiet)
    m_dialogs.MessageDlg(problem, TMsgDlgType::Error, mbOK);
  return problem.isEmpty();
}

void TfrmPreferenceAnalysis::draw(const TChartData &data) {
  m_chart->ShowChart(data);
  // Chart() can be null after ShowChart; then there is nothing to rotate or colour.
  QChart *chart = m_chart->Chart();
  if (!chart)
    return;
  // Station names run vertically so that many bars fit side by side.
  for (QAbstractAxis *axis : chart->axes(Qt::Horizontal))
    axis->setLabelsAngle(-90);
  QLinearGradient fill(0, 0, 0, 1);
  // In bounding mode, 0 to 1 spans the chart's own area, so the fill runs from white at the top to
  // pale cream at the bottom whatever the chart's size.
  fill.setCoordinateMode(QGradient::ObjectBoundingMode);
  fill.setColorAt(0, Qt::white);
  fill.setColorAt(1, QColor(0xFF, 0xFA, 0xEB));
  chart->setBackgroundBrush(fill);
}

void TfrmPreferenceAnalysis::showEvent(QShowEvent *event) {
  // The base class runs first, so the dialog is shown at its size before the chart is redrawn; the
  // redraw gets a copy of the panel's data, not a reference to it.
  QDialog::showEvent(event);
  // The first drawing was made before the chart had its size; the station
  // names are fitted to the height it has now.
  if (!m_chart->data().IsEmpty())
    draw(TChartData(m_chart->data()));
}

// The label is read back, so it also holds a competitor-lookup failure from CBTSAStationClick, not
// only refresh problems.
QString TfrmPreferenceAnalysis::Problem() const { return lblStatus->text(); }

void TfrmPreferenceAnalysis::CBTSAStationClick() {
  // Read first, because m_opening decides both the message box below and whether refresh is quiet.
  const bool first = m_opening;
  for (QComboBox *list : {CBPrimary, CBSecondary}) {
    list->clear();
    AddEntry(list, NoStation, nullptr);
    // -1 leaves each filter showing nothing, so a new TSA station always starts unfiltered.
    list->setCurrentIndex(-1);
  }
  if (auto *tsa = Chosen<TLocalStation>(CBTSAStation)) {
    try {
      // Competitors are matched by lower-cased name, so "Radio X" from Competitors matches a list
      // entry "radio x"; the filter lists then follow the TSA list's order, not the order
      // Competitors returns.
      std::set<QString> names;
      for (const TLocalStation *s : m_cube.Competitors(*tsa))
        names.insert(s->name.toLower());
      for (int i = 1; i < CBTSAStation->count(); ++i) {
        // dynamic_cast skips any entry whose object is not a station.
        auto *s = dynamic_cast<TLocalStation *>(EntryObject(CBTSAStation, i));
        if (s && names.count(s->name.toLower()))
          for (QComboBox *list : {CBPrimary, CBSecondary})
            AddEntry(list, s->name, s);
      }
    } catch (...) {
      const QString problem = CurrentErrorMessage();
      lblStatus->setText(problem);
      lblStatus->show();
      if (!first)
        m_dialogs.MessageDlg(problem, TMsgDlgType::Error, mbOK);
      // Returns without refreshing, so the chart keeps its previous bars while the label shows why
      // the lists could not be filled.
      return;
    }
  }
  // With no TSA station chosen, this still refreshes, and RequestArguments raises "Please choose a
  // TSA station."
  refresh(first);
}

void TfrmPreferenceAnalysis::CBPrimaryChange() {
  // Entry 0 is "-- None --". A pick past index 1 while "First Preference" is set moves the type on
  // before the single request below.
  if (CBPrimary->currentIndex() > 1 && RGPreferenceType->ItemIndex() == 0)
    RGPreferenceType->SetItemIndex(1);
  getDataActionExecute();
}

void TfrmPreferenceAnalysis::CBSecondaryChange() {
  // Any type other than "Third Preference" moves on to it when a second-preference pick past index
  // 1 is made.
  if (CBSecondary->currentIndex() > 1 && RGPreferenceType->ItemIndex() != 2)
    RGPreferenceType->SetItemIndex(2);
  getDataActionExecute();
}

void TfrmPreferenceAnalysis::PBBuildAudienceClick() {
  if (!m_hooks.buildAudience)
    return;
  // The current name is noted before the builder runs, because fillAudiences clears the list and
  // loses the selection.
  const QString noted = CBAudience->currentText();
  // false from the builder means nothing was added, so the list and the chart are left as they
  // are.
  if (!m_hooks.buildAudience())
    return;
  fillAudiences();
  const int at = FindTextNoCase(CBAudience, noted);
  // The noted audience is found again by name. If it is gone, the first entry is chosen; an empty
  // list leaves nothing chosen.
  CBAudience->setCurrentIndex(at >= 0 ? at : (CBAudience->count() > 0 ? 0 : -1));
  // Not quiet: a failure of this request opens a message box.
  getDataActionExecute();
}

} // namespace tavro
