/*
 * Shows the switching table for the chosen survey, station, audience and day, and keeps the page's
 * HTML on disk for copying. Each user choice in a list, or each tick in the reporting stations,
 * runs getData. It asks the cube, turns the answer into rows with Reach's decimal places, fills
 * the template, writes the page file and only then shows the page. Choosing a station also refills
 * the check list with that station's competitors, with the list's signals blocked so the refill
 * itself asks nothing. Copying reads the written page file back, not the browser's document.
 */
#include "analyses/frm_switching_analysis.h"

#include "analyses/analysis_rules.h"
#include "analyses/analysis_widgets.h"
#include "cube/local_radio_cube.h"
#include "foundation/cp1252.h"
#include "foundation/user_dialogs.h"
#include "output/busy_cursor.h"
#include "output/output_files.h"
#include "report/measures.h"
#include "widgets/combo_lists.h"
#include "widgets/named_widgets.h"

#include <QClipboard>
#include <QFile>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tavro {

namespace {

// The item data role under which each check list entry keeps its station's ID; ReportingStations
// reads the ticked ones back through it.
constexpr int StationRole = Qt::UserRole + 1;
// Every figure of the switching table counts people, as "Reach" does (the
// first measure of the list): it is shown with Reach's decimal places.
constexpr int ReachMeasure = 0;

// The tables of a document, outer ones first.
QList<QTextTable *> tablesOf(QTextFrame *frame) {
  // Depth first: a table comes before the tables nested in its cells, so a page with table A
  // holding table B, followed by table C, gives A, B, C.
  QList<QTextTable *> tables;
  for (QTextFrame *child : frame->childFrames()) {
    // A QTextTable is itself a frame, so it is both collected and searched for nested tables.
    if (auto *table = qobject_cast<QTextTable *>(child))
      tables << table;
    tables << tablesOf(child);
  }
  return tables;
}

// The figures and hours of a table (every row below the heading row) are
// never broken across lines, and the figures (right of the hours) line up
// on the right as in the result grid; the headings wrap between words only.
void keepFiguresWhole(QTextDocument &page) {
  // Rows start at 1, so the heading row keeps its normal wrapping.
  for (QTextTable *table : tablesOf(page.rootFrame()))
    for (int row = 1; row < table->rows(); ++row)
      for (int column = 0; column < table->columns(); ++column) {
        const QTextTableCell cell = table->cellAt(row, column);
        QTextCursor cursor = cell.firstCursorPosition();
        // The cursor spans the cell from its first to its last position, so the format reaches
        // every block of a cell holding several paragraphs, not only the first.
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        QTextBlockFormat whole;
        whole.setNonBreakableLines(true);
        if (column > 0)
          whole.setAlignment(Qt::AlignRight);
        // Merging sets only these two properties and keeps the blocks' other formatting from the
        // template.
        cursor.mergeBlockFormat(whole);
      }
}

// The page as plain text: each table's rows as lines of TAB-separated
// cells (it pastes into a spreadsheet cell by cell), empty rows left out;
// a page without a table as its text.
QString pageAsText(const QString &html) {
  // A document of its own, so the browser's page is left untouched.
  QTextDocument page;
  page.setHtml(html);
  const QList<QTextTable *> tables = tablesOf(page.rootFrame());
  // An empty html (no page file could be read) gives empty text here.
  if (tables.isEmpty())
    return page.toPlainText();
  QString text;
  for (QTextTable *table : tables)
    for (int row = 0; row < table->rows(); ++row) {
      QStringList cells;
      for (int column = 0; column < table->columns(); ++column) {
        const QTextTableCell cell = table->cellAt(row, column);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        // The selection joins a cell's paragraphs with paragraph separators, which simplified()
        // turns into single spaces along with runs of white space and TABs, so no cell can break a
        // line or add a column.
        cells << cursor.selectedText().simplified();
      }
      // The empty row an answer's last line end makes is left out.
      if (!cells.join(QString()).isEmpty())
        text += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
  return text;
}

} // namespace

TfrmSwitchingAnalysis1::TfrmSwitchingAnalysis1(TLocalRadioCube &cube, IUserDialogs &dialogs,
                                               QWidget *parent)
    : QDialog(parent), m_cube(cube), m_dialogs(dialogs) {
  setObjectName(QStringLiteral("frmSwitchingAnalysis1"));
  setWindowTitle(QStringLiteral("Switching Analysis"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);

  cbSurvey = NamedCombo(this, "cbSurvey", QStringLiteral("Survey"));
  cbStation = NamedCombo(this, "cbStation", QStringLiteral("Station"));
  cbDemo = NamedCombo(this, "cbDemo", QStringLiteral("Demo"));
  cbDemo->setToolTip(QStringLiteral("The audience (demographic) whose listeners are counted"));
  cbDay = NamedCombo(this, "cbDay", QStringLiteral("Day"));
  CKLBStations = NamedListWidget(this, "CKLBStations", QStringLiteral("Reporting stations"));
  WebBrowser1 = new QTextBrowser(this);
  WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
  WebBrowser1->setAccessibleName(QStringLiteral("Switching report"));
  WebBrowser1->setWordWrapMode(QTextOption::WordWrap);
  auto *copy = NamedButton(this, "Button1", QStringLiteral("&Copy to Clipboard"),
                           QStringLiteral("Copy to Clipboard"));
  auto *close = NamedButton(this, "PBClose", QStringLiteral("Close"), QStringLiteral("Close"));

  for (TLocalSurvey *s : m_cube.surveys)
    AddEntry(cbSurvey, s->name, s);
  // Stations are sorted by name, ignoring case, in a copy, leaving the cube's list alone; the
  // stable sort keeps stations with equal names in the cube's order.
  std::vector<TLocalStation *> stations(m_cube.stations.begin(), m_cube.stations.end());
  std::stable_sort(stations.begin(), stations.end(), [](const auto *a, const auto *b) {
    return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
  });
  for (TLocalStation *s : stations)
    AddEntry(cbStation, s->name, s);
  for (TLocalDemographic *a : m_cube.audiences)
    AddSorted(cbDemo, a->name, a, 0);
  cbDay->addItems({QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                   QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"),
                   QStringLiteral("Sunday")});
  // The first entry of each list is chosen, so the form starts on a complete choice; an empty list
  // has no current entry.
  for (QComboBox *list : {cbSurvey, cbStation, cbDemo, cbDay})
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);

  auto *form = new QFormLayout;
  // Labels go above their lists to fit the side column's fixed width.
  form->setRowWrapPolicy(QFormLayout::WrapAllRows);
  form->addRow(QStringLiteral("S&urvey"), cbSurvey);
  form->addRow(QStringLiteral("&Station"), cbStation);
  form->addRow(QStringLiteral("&Demo"), cbDemo);
  form->addRow(QStringLiteral("D&ay"), cbDay);
  auto *competitors = new QLabel(QStringLiteral("&Reporting stations"), this);
  competitors->setBuddy(CKLBStations);
  auto *side = new QVBoxLayout;
  side->addLayout(form);
  side->addWidget(competitors);
  side->addWidget(CKLBStations, 1);
  side->addWidget(copy);
  side->addWidget(close);
  auto *sideBox = new QWidget(this);
  sideBox->setLayout(side);
  sideBox->setFixedWidth(260);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(sideBox);
  layout->addWidget(WebBrowser1, 1);
  resize(1100, 680);
  // Until the first report, the page says how to get one.
  WebBrowser1->setHtml(QStringLiteral(
      "<p style=\"margin:24px\">Choose a <b>Survey</b>, a <b>Station</b>, a <b>Demo</b> and a "
      "<b>Day</b> on the left, and tick the <b>Reporting stations</b> to compare the station "
      "with. The switching report shows here as soon as a choice changes.</p>"));

  // activated fires only on the user's choice, not on the setCurrentIndex calls above, so filling
  // the lists asks nothing of the service.
  for (QComboBox *list : {cbSurvey, cbDemo, cbDay})
    connect(list, &QComboBox::activated, this, [this] { getData(); });
  connect(cbStation, &QComboBox::activated, this, [this] {
    getData();
    cbStationChange();
  });
  // itemChanged also fires when a tick changes, which is what makes ticking ask again.
  connect(CKLBStations, &QListWidget::itemChanged, this, [this] { getData(); });
  connect(copy, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // The check list is filled for the station chosen above; no report is asked for until the user's
  // first choice.
  RunCommand(m_dialogs, [&] { cbStationChange(); });
}

QString TfrmSwitchingAnalysis1::TemplatePath() {
  return TemplateFolder() + QStringLiteral("switchreptemplate.htm");
}

QString TfrmSwitchingAnalysis1::PagePath() {
  return TemplateFolder() + QStringLiteral("switchrep.htm");
}

// Ticked entries are read in list order, their IDs taken from StationRole; with none ticked, an
// empty list goes to ReportingStationsText.
QString TfrmSwitchingAnalysis1::ReportingStations() const {
  QList<int> ids;
  for (int i = 0; i < CKLBStations->count(); ++i)
    if (QListWidgetItem *item = CKLBStations->item(i); item->checkState() == Qt::Checked)
      ids << item->data(StationRole).toInt();
  return ReportingStationsText(ids);
}

bool TfrmSwitchingAnalysis1::getData() {
  return RunCommand(m_dialogs, [&] {
    const auto *survey = Chosen<TLocalSurvey>(cbSurvey);
    const auto *station = Chosen<TLocalStation>(cbStation);
    const auto *audience = Chosen<TLocalDemographic>(cbDemo);
    // Any missing choice stops the request with this message before the service is asked.
    if (!survey || !station || !audience)
      throw EAnalysisError(QStringLiteral("Please choose a survey, a station and a demo."));
    QString answer;
    {
      // The busy cursor lasts only for the service call.
      TBusyCursor busy;
      // The day list is Monday first, so the service gets 1 for Monday through 7 for Sunday.
      answer = m_cube.SwitchingReport(survey->ID, station->ID, audience->ID,
                                      cbDay->currentIndex() + 1, ReportingStations());
    }
    const QString rows = SwitchingRows(answer, ReadDecimalsTable()[ReachMeasure]);
    const QString templateText =
        FromCp1252(ReadOrCreateTemplate(TemplatePath(), SwitchingTemplateDefault));
    const QString page = SwitchingPage(templateText, rows);
    // Written before it is shown: if writing raises, the browser keeps the previous page.
    WriteFileWhole(PagePath(), ToCp1252(page));
    WebBrowser1->setHtml(page);
    // After setHtml, because setHtml replaces the document whose tables are formatted here.
    keepFiguresWhole(*WebBrowser1->document());
  });
}

void TfrmSwitchingAnalysis1::cbStationChange() {
  // Blocking the list's signals keeps clear() and each added item from firing itemChanged, which
  // would ask for a report per item.
  const QSignalBlocker quiet(CKLBStations);
  CKLBStations->clear();
  auto *station = Chosen<TLocalStation>(cbStation);
  if (!station)
    return;
  // Competitors are matched by lower-cased name, so a difference of case still matches.
  std::set<QString> names;
  for (const TLocalStation *s : m_cube.Competitors(*station))
    names.insert(s->name.toLower());
  for (int i = 1; i < cbStation->count(); ++i) {
    // Entries appear in the station list's sorted order; every entry whose name matches gets one,
    // with its own ID, and entries holding no station are skipped.
    const auto *s = dynamic_cast<TLocalStation *>(EntryObject(cbStation, i));
    if (!s || !names.count(s->name.toLower()))
      continue;
    auto *item = new QListWidgetItem(s->name, CKLBStations);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
    item->setData(StationRole, s->ID);
  }
}

void TfrmSwitchingAnalysis1::Button1Click() {
  QString html;
  // When the page file cannot be opened, html stays empty and the clipboard gets empty HTML and
  // text.
  QFile file(PagePath());
  if (file.open(QIODevice::ReadOnly))
    for (const QString &line : TextLines(FromCp1252(file.readAll())))
      html += line + QStringLiteral("\r\n");
  // As HTML for programs that take a table, as TAB-separated text for the
  // rest.
  auto *copied = new QMimeData;
  copied->setHtml(html);
  copied->setText(pageAsText(html));
  QGuiApplication::clipboard()->setMimeData(copied);
}

} // namespace tavro
