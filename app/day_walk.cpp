/*
 * Drives the main window through a scripted day of use and reports whether every step held. The
 * script methods run once, from Start, and only queue items into m_items: actions, waits polled
 * until they hold or time out, and checks that return an empty string on success or the reason for
 * failure. A 50 ms timer's tick then works through the queue in order. Keys and text reach the
 * display through xdotool, and a colleague's service calls go through an external program named by
 * environment variables. Values found while the walk runs live in members or shared pointers
 * captured by the lambdas, and the first failure ends the program with code 5.
 */
#include "app/day_walk.h"

#include "audiences/check_list_model.h"
#include "audiences/frm_audience_definition.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "cube/attribute_reading.h"
#include "cube/local_radio_cube.h"
#include "foundation/text_utils.h"
#include "report/frm_main.h"
#include "stations/frm_station_search.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace tavro {

namespace {

// Every helper below looks only inside the dialog on top. It returns null when no modal window is
// open, and each caller tests for that.
QWidget *modal() { return QApplication::activeModalWidget(); }

// The modal window of this name is up and has the display's focus: keys
// sent now reach it (a window manager under load gives a new window the
// focus a moment after it is shown).
bool modalIs(const char *objectName) {
  const QWidget *m = modal();
  return m && m->isVisible() && m->objectName() == QLatin1String(objectName) &&
         QApplication::activeWindow() == m;
}

// Renders the focus as "name (Class)", or "nothing" when no widget has it. Failure messages use
// this, and checks compare it with startsWith("CKMeasures ") so that the trailing space rules out
// longer names.
QString focusName() {
  const QWidget *f = QApplication::focusWidget();
  return f ? f->objectName() + QStringLiteral(" (") + QLatin1String(f->metaObject()->className()) +
                 QLatin1Char(')')
           : QStringLiteral("nothing");
}

// Searches only the modal window on top, so a control of the same name in the main window is never
// picked. Null when no modal is open or it has no such child.
template <class T>
T *inModal(const char *name) {
  QWidget *m = modal();
  return m ? m->findChild<T *>(QLatin1String(name)) : nullptr;
}

// The message box showing now, if any, and its text.
QString messageShown() {
  // qobject_cast gives null when the dialog on top is not a message box, so the text is empty then
  // as well as when no box is visible.
  const auto *box = qobject_cast<QMessageBox *>(modal());
  return box && box->isVisible() ? box->text() : QString();
}

// The question of the audience builder named `name`, by its caption.
int questionNamed(const TLocalRadioCube &cube, const QString &name) {
  // Linear search by caption in which the first match wins. Returns -1 when no question has that
  // caption.
  for (const TLocalTAVROQuestion *q : cube.questions)
    if (q->name == name)
      return q->ID;
  return -1;
}

// The answers list of a question's box in the builder showing now.
QListWidget *answersOf(int question) {
  // Null at any level (no builder on top, no box for the question, no list in the box) makes the
  // result null.
  auto *builder = qobject_cast<TfrmAudienceDefinition *>(modal());
  QGroupBox *box = builder ? builder->BoxOf(question) : nullptr;
  return box ? box->findChild<QListWidget *>() : nullptr;
}

// The rows of a question's box ticked now, as "row,row".
QString tickedRows(int question) {
  QListWidget *list = answersOf(question);
  // "no box" is not empty, so a check that expects no ticks fails when the box is missing instead
  // of passing.
  if (!list)
    return QStringLiteral("no box");
  QStringList rows;
  for (int r = 0; r < list->count(); ++r)
    if (list->item(r)->checkState() == Qt::Checked)
      rows << QString::number(r);
  // For example, rows 0 and 1 ticked give "0,1", and no ticks give the empty string.
  return rows.join(QLatin1Char(','));
}

void tickRow(int question, int row) {
  // Toggles rather than sets: the same row ticked twice ends unticked. A row past the end is
  // ignored without notice.
  if (QListWidget *list = answersOf(question); list && row < list->count())
    list->item(row)->setCheckState(list->item(row)->checkState() == Qt::Checked ? Qt::Unchecked
                                                                                : Qt::Checked);
}

QString builderString() {
  auto *edit = inModal<QLineEdit>("EBCubeString");
  return edit ? edit->text() : QString();
}

void choosePart(int part) {
  // setCurrentIndex does not emit activated, the signal a user's choice sends, so it is emitted by
  // hand to make the builder react as if the part were picked.
  if (auto *parts = inModal<QComboBox>("CBPart"); parts && part < parts->count()) {
    parts->setCurrentIndex(part);
    emit parts->activated(part);
  }
}

// The part `index` of an "or" string "(a)#(b)"; the whole of a plain one.
QString partOf(const QString &string, int index) {
  // Example: "(a)#(b)" with index 1 gives "(b)" and then "b". A plain "x" gives "x" for index 0
  // and an empty string for index 1. Brackets are stripped only when both ends have them.
  QStringList parts = string.split(QLatin1Char('#'));
  if (index >= parts.size())
    return QString();
  QString p = parts[index];
  if (p.startsWith(QLatin1Char('(')) && p.endsWith(QLatin1Char(')')))
    p = p.mid(1, p.size() - 2);
  return p;
}

// The SELSTRING of the service's element for the audience named `name`.
QString savedString(TLocalRadioCube &cube, const QString &name) {
  // Finds the first NAME="name" in the list text, then slices from the nearest '<' before it to
  // the first '>' after it, and reads SELSTRING from that one element. The two bracketed markers
  // are not builder strings, so they fail the comparisons and show up in the message.
  const QString list = cube.Service().Get_DemographicList2(cube.userGUID);
  const qsizetype at = list.indexOf(QStringLiteral("NAME=\"%1\"").arg(name));
  if (at < 0)
    return QStringLiteral("(not saved)");
  const qsizetype start = list.lastIndexOf(QLatin1Char('<'), at);
  const qsizetype end = list.indexOf(QLatin1Char('>'), at);
  const QString element = list.mid(start, end - start);
  return element.contains(QLatin1String("SELSTRING=\"")) ? ReadAttribute(element, u"SELSTRING")
                                                         : QStringLiteral("(no string)");
}

// The whole screen into TAVRO_DAY_SHOTS, when it names a folder.
void takeShot(const QString &name) {
  // Does nothing unless the variable names a folder and a primary screen exists. grabWindow(0)
  // takes the whole screen, and a later shot of the same name replaces the file.
  const QString folder = qEnvironmentVariable("TAVRO_DAY_SHOTS");
  if (folder.isEmpty() || !QGuiApplication::primaryScreen())
    return;
  QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name +
                                                       QStringLiteral(".png"));
}

// Ticks a row of a selector's list as a click on its box does.
void tickEntry(TCheckListModel &list, int row) {
  // Goes through the model's setData as a click on the box would, so whatever the model does on a
  // tick happens too. It sets Checked rather than toggling, unlike tickRow.
  list.setData(list.index(row), Qt::Checked, Qt::CheckStateRole);
}

int tickedStations(TfrmMain &w) { return int(w.StationsSelector().TickedStations().size()); }

} // namespace

// The timer is a child of this object. Each timeout runs tick, which takes at most one action per
// timeout.
TDayWalk::TDayWalk(TfrmMain &window, QObject *parent)
    : QObject(parent), m_window(window), m_timer(new QTimer(this)) {
  m_timer->setInterval(50);
  connect(m_timer, &QTimer::timeout, this, &TDayWalk::tick);
}

void TDayWalk::Start() {
  // script only fills the queue. The timer starts from the event queue, so Start may be called
  // before the event loop runs.
  script();
  std::fprintf(stderr, "day: %zu steps\n", m_items.size());
  QTimer::singleShot(0, m_timer, qOverload<>(&QTimer::start));
}

int TDayWalk::Verdict() const { return m_verdict; }

// ------------------------------------------------------------- the script

void TDayWalk::script() {
  // The order is needed: the log-in steps come first because their waits expect the log-in dialog.
  // colleaguesCombination uses the name and GUID that loginAndSettings records, and finish must
  // stay last.
  loginAndSettings();
  reportByKeyboard();
  orAudience();
  colleaguesCombination();
  loadSetAndCancel();
  selectSurveys();
  tsaSearch();
  dayPartByKeyboard();
  finish();
}

void TDayWalk::loginAndSettings() {
  // A colleague's combination shared before this user starts: it is in
  // this user's lists from the start.
  m_combinationName =
      QStringLiteral("Colleague combi %1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
  // Queued ahead of the log-in, so the combination exists before this user's lists are first read.
  act(QStringLiteral("the colleague shares a combination"), [this] {
    colleague({QStringLiteral("addStation2"), QStringLiteral("userGUID=-"),
               QStringLiteral("stationString=110,111,"),
               QStringLiteral("description=") + m_combinationName,
               QStringLiteral("fPublished=true"), QStringLiteral("permanent=true"),
               QStringLiteral("periodicity=1")});
  });
  // Waits for the focus in the user name field as well, so the typed text lands there and not in
  // another control.
  waitFor(QStringLiteral("the log-in dialog"), [] {
    return modalIs("TfrmLogin") && QApplication::focusWidget() &&
           QApplication::focusWidget()->objectName() == QLatin1String("EBUserName");
  });
  // The user name and password come from the environment; an unset variable types nothing.
  type(QStringLiteral("the user name"), qEnvironmentVariable("TAVRO_SMOKE_USER"));
  keys(QStringLiteral("to the password"), {QStringLiteral("Tab")});
  type(QStringLiteral("the password"), qEnvironmentVariable("TAVRO_SMOKE_PASSWORD"));
  keys(QStringLiteral("log in"), {QStringLiteral("Return")});
  // The settings file has a line no setting reads: it is said once the
  // window is up, and the program lives on when the message is closed.
  waitFor(QStringLiteral("the message about the settings line"), [this] {
    return m_window.isVisible() && messageShown().contains(QLatin1String("AnalyserSettings.ini"));
  });
  keys(QStringLiteral("close the message"), {QStringLiteral("Return")});
  waitFor(QStringLiteral("the message closed"), [] { return modal() == nullptr; });
  // Keyboard steps from here on start from CBBreakDown, so the walk holds until the focus is
  // there.
  waitFor(QStringLiteral("the focus on Down after log-in"), [] {
    return QApplication::focusWidget() &&
           QApplication::focusWidget()->objectName() == QLatin1String("CBBreakDown");
  });
  // Records the GUID of the first cube station whose name starts with the combination's name. The
  // colleague's delete later uses that GUID.
  expect(QStringLiteral("the colleague's combination is offered"), [this] {
    for (const TLocalStation *s : m_window.Cube()->stations)
      if (s->name.startsWith(m_combinationName)) {
        m_combinationGuid = s->GUID;
        return QString();
      }
    return QStringLiteral("not in the cube's stations");
  });
}

void TDayWalk::reportByKeyboard() {
  tabTo(QStringLiteral("to the measures"), QStringLiteral("CKMeasures"));
  // Home moves to the first row, and space ticks it.
  keys(QStringLiteral("tick the first measure"), {QStringLiteral("Home"), QStringLiteral("space")});
  reportSettles(QStringLiteral("the first report"));
  expect(QStringLiteral("the focus stays on the measures"), [] {
    return focusName().startsWith(QLatin1String("CKMeasures ")) ? QString() : focusName();
  });
  keys(QStringLiteral("tick the next measure"), {QStringLiteral("Down"), QStringLiteral("space")});
  reportSettles(QStringLiteral("the second report"));
  // Exactly two ticks are required, and a result table of fewer than two rows counts as no report.
  expect(QStringLiteral("two measures ticked, the focus where it was"), [this] {
    auto *measures = m_window.findChild<QListWidget *>(QStringLiteral("CKMeasures"));
    int ticked = 0;
    for (int i = 0; measures && i < measures->count(); ++i)
      ticked += measures->item(i)->checkState() == Qt::Checked;
    if (ticked != 2)
      return QStringLiteral("%1 measures ticked").arg(ticked);
    if (m_window.ResultTable().RowCount() < 2)
      return QStringLiteral("no report");
    return focusName().startsWith(QLatin1String("CKMeasures ")) ? QString() : focusName();
  });
  // Tab reaches the grid and leaves it again.
  act(QStringLiteral("to the grid"), [this] {
    // Takes the first table view in the window and gives it the focus as Tab would.
    if (auto *grid = m_window.findChild<QTableView *>())
      grid->setFocus(Qt::TabFocusReason);
  });
  keys(QStringLiteral("Tab out of the grid"), {QStringLiteral("Tab")});
  expect(QStringLiteral("Tab left the grid"), [] {
    // Fails only when the focus is still on a table view; the check does not care where else it
    // went.
    return qobject_cast<QTableView *>(QApplication::focusWidget()) ? focusName() : QString();
  });
  keys(QStringLiteral("Alt+F"), {QStringLiteral("alt+f")});
  waitFor(QStringLiteral("the File menu"), [] {
    const auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // The '&' of the mnemonic is removed, so that "&File" compares equal to "File".
    return menu && menu->title().remove(QLatin1Char('&')) == QLatin1String("File");
  });
  keys(QStringLiteral("close the menu"), {QStringLiteral("Escape")});
  waitFor(QStringLiteral("the menu closed"), [] { return !QApplication::activePopupWidget(); });
}

void TDayWalk::orAudience() {
  const QString name =
      QStringLiteral("Day walk or %1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
  // The question IDs can only be read once the cube is loaded after log-in, so they are looked up
  // when the step runs. Each lambda copies the pointer and shares one value.
  auto sex = std::make_shared<int>(-1), grade = std::make_shared<int>(-1),
       work = std::make_shared<int>(-1);
  auto part1 = std::make_shared<QString>();
  act(QStringLiteral("Build Audience"), [this, sex, grade, work] {
    *sex = questionNamed(*m_window.Cube(), QStringLiteral("Sex"));
    *grade = questionNamed(*m_window.Cube(), QStringLiteral("Social Grade"));
    *work = questionNamed(*m_window.Cube(), QStringLiteral("Working Status"));
    m_window.PBBuildAudienceClick();
  });
  waitFor(QStringLiteral("the audience builder"), [] { return modalIs("TfrmAudienceDefinition"); });
  // Row 1 of Sex and rows 0 and 1 of Social Grade. The first part's string is recorded before "or"
  // starts a second part.
  act(QStringLiteral("Female, AB and C1"), [sex, grade, part1] {
    tickRow(*sex, 1);
    tickRow(*grade, 0);
    tickRow(*grade, 1);
    *part1 = builderString();
  });
  act(QStringLiteral("or Student"), [work] {
    // Button1 starts the second part. Row 4 of Working Status is then ticked in the new part.
    if (auto *orButton = inModal<QPushButton>("Button1"))
      orButton->click();
    tickRow(*work, 4);
  });
  shot(QStringLiteral("builder-second-part"));
  // The boxes must show only the second part's tick. The full string's part 0 must equal the
  // recorded first part, and part 1 must be non-empty and must not contain the first part.
  expect(QStringLiteral("the second part shows only its own ticks"), [sex, grade, work, part1] {
    if (part1->isEmpty())
      return QStringLiteral("no string for the first part");
    if (!tickedRows(*sex).isEmpty() || !tickedRows(*grade).isEmpty() || tickedRows(*work) != "4")
      return QStringLiteral("boxes show sex %1, grade %2, work %3")
          .arg(tickedRows(*sex), tickedRows(*grade), tickedRows(*work));
    const QString s = builderString();
    if (partOf(s, 0) != *part1 || partOf(s, 1).isEmpty() || partOf(s, 1).contains(*part1))
      return QStringLiteral("the string reads %1 (first part %2)").arg(s, *part1);
    return QString();
  });
  act(QStringLiteral("name and OK"), [this, name] {
    if (auto *edit = inModal<QLineEdit>("EBDescription"))
      edit->setText(name);
    // The string is read before OK, because the dialog is gone once OK closes it.
    m_audienceString = builderString();
    if (auto *ok = inModal<QPushButton>("PBOK"))
      ok->click();
  });
  waitFor(QStringLiteral("the builder closed"), [] { return modal() == nullptr; });
  expect(QStringLiteral("the service keeps what the builder showed"), [this, name] {
    const QString saved = savedString(*m_window.Cube(), name);
    return saved == m_audienceString
               ? QString()
               : QStringLiteral("saved %1, shown %2").arg(saved, m_audienceString);
  });
  // Edit it: the boxes show the last part, the first part on its own.
  act(QStringLiteral("Edit the audience"), [this, name] {
    // Finds the audience by its exact text. It selects the row as a mouse press does, then opens
    // it for editing. Not finding it fails the walk.
    TCheckListModel &list = m_window.AudiencesSelector().Audiences();
    for (int r = 0; r < list.Count(); ++r)
      if (list.Text(r) == name) {
        m_window.AudiencesSelector().CKDisplayDemographicsMouseDown(r);
        m_window.editAudienceOptionClick();
        return;
      }
    fail(QStringLiteral("the new audience is not in the audiences selector"));
  });
  waitFor(QStringLiteral("the builder again"), [] { return modalIs("TfrmAudienceDefinition"); });
  expect(QStringLiteral("the reopened builder shows the second part"), [sex, work] {
    return tickedRows(*sex).isEmpty() && tickedRows(*work) == QLatin1String("4")
               ? QString()
               : QStringLiteral("sex %1, work %2").arg(tickedRows(*sex), tickedRows(*work));
  });
  act(QStringLiteral("to the first part"), [] { choosePart(0); });
  shot(QStringLiteral("builder-first-part"));
  expect(QStringLiteral("the first part shows its own ticks"), [sex, grade, work] {
    return tickedRows(*sex) == QLatin1String("1") && tickedRows(*grade) == QLatin1String("0,1") &&
                   tickedRows(*work).isEmpty()
               ? QString()
               : QStringLiteral("sex %1, grade %2, work %3")
                     .arg(tickedRows(*sex), tickedRows(*grade), tickedRows(*work));
  });
  // Grade has no ticks in the second part, so tickRow's toggle ticks row 2 (C2) there.
  act(QStringLiteral("back to the second part, C2 too, OK"), [this, grade] {
    choosePart(1);
    tickRow(*grade, 2);
    m_audienceString = builderString();
    if (auto *ok = inModal<QPushButton>("PBOK"))
      ok->click();
  });
  waitFor(QStringLiteral("the edit saved"), [] { return modal() == nullptr; });
  // The saved string must match the builder, its first part must be unchanged from before the
  // edit, and its second part must be non-empty.
  expect(QStringLiteral("the first part unchanged, C2 in the second"), [this, name, part1] {
    const QString saved = savedString(*m_window.Cube(), name);
    if (saved != m_audienceString)
      return QStringLiteral("saved %1, shown %2").arg(saved, m_audienceString);
    if (partOf(saved, 0) != *part1)
      return QStringLiteral("the first part became %1").arg(partOf(saved, 0));
    return partOf(saved, 1).size() > 0 ? QString() : QStringLiteral("no second part");
  });
}

void TDayWalk::colleaguesCombination() {
  // Ticked in Select Stations and chosen as the TSA station; the colleague
  // deletes it; F5.
  act(QStringLiteral("tick the colleague's combination and another"), [this] {
    // Ticks every row naming the combination, plus the first other row only. That other station is
    // the one left ticked once the combination is deleted.
    TCheckListModel &list = m_window.StationsSelector().Stations();
    bool found = false;
    bool other = false;
    for (int r = 0; r < list.Count(); ++r)
      if (list.Text(r).contains(m_combinationName)) {
        tickEntry(list, r);
        found = true;
      } else if (!other) {
        tickEntry(list, r);
        other = true;
      }
    if (!found)
      fail(QStringLiteral("the combination is not in Select Stations"));
    auto *tsa = m_window.findChild<QComboBox *>(QStringLiteral("CBTSAStation"));
    // MatchContains, because the entry's text may hold more than the name. Without a match the
    // step fails and returns before touching the combo.
    const int at = tsa ? tsa->findText(m_combinationName, Qt::MatchContains) : -1;
    if (at < 0) {
      fail(QStringLiteral("the combination is not in the TSA list"));
      return;
    }
    tsa->setCurrentIndex(at);
    emit tsa->activated(at);
  });
  reportSettles(QStringLiteral("the report with the combination"));
  act(QStringLiteral("the colleague deletes it"), [this] {
    // Removes the combination on the service behind this user's back, by the GUID recorded after
    // log-in.
    colleague(
        {QStringLiteral("deleteStation2"), QStringLiteral("stationGUID=") + m_combinationGuid});
  });
  keys(QStringLiteral("F5"), {QStringLiteral("F5")});
  // A single message naming the combination must appear after F5.
  waitFor(QStringLiteral("one plain message naming it"),
          [this] { return messageShown().contains(m_combinationName); });
  keys(QStringLiteral("close the message"), {QStringLiteral("Return")});
  reportSettles(QStringLiteral("the report without it"));
  // After the message: no window is left open, no combo and no Select Stations row names the
  // combination, exactly one station stays ticked, and a report is shown.
  expect(QStringLiteral("no list keeps it, no message more"), [this] {
    if (modal())
      return QStringLiteral("another window: %1").arg(messageShown());
    for (QComboBox *combo : m_window.findChildren<QComboBox *>())
      if (combo->findText(m_combinationName, Qt::MatchContains) >= 0)
        return QStringLiteral("still in %1").arg(combo->objectName());
    const TCheckListModel &list = m_window.StationsSelector().Stations();
    for (int r = 0; r < list.Count(); ++r)
      if (list.Text(r).contains(m_combinationName))
        return QStringLiteral("still in Select Stations");
    if (tickedStations(m_window) != 1)
      return QStringLiteral("%1 stations ticked, not the 1 left").arg(tickedStations(m_window));
    return m_window.ResultTable().RowCount() >= 2 ? QString() : QStringLiteral("no report");
  });
}

void TDayWalk::loadSetAndCancel() {
  act(QStringLiteral("tick three stations"), [this] {
    // Ticks the first three rows, or fewer in a shorter list. The recorded count includes any tick
    // left from earlier steps, so it may exceed three.
    TCheckListModel &list = m_window.StationsSelector().Stations();
    for (int r = 0; r < 3 && r < list.Count(); ++r)
      tickEntry(list, r);
    m_ticksBefore = tickedStations(m_window);
    m_window.PBStationSelectorClick();
  });
  waitFor(QStringLiteral("Select Stations"), [] { return modalIs("TfrmStationsSelector"); });
  act(QStringLiteral("Load set"), [] {
    if (auto *load = inModal<QPushButton>("PBLoadStationSet"))
      load->click();
  });
  // Any modal other than Select Stations counts as the set chooser.
  waitFor(QStringLiteral("the set chooser"),
          [] { return modal() && modal()->objectName() != QLatin1String("TfrmStationsSelector"); });
  keys(QStringLiteral("Escape"), {QStringLiteral("Escape")});
  waitFor(QStringLiteral("back in Select Stations"),
          [] { return modalIs("TfrmStationsSelector"); });
  shot(QStringLiteral("select-stations"));
  // Escape on the chooser must leave the ticks as they were, and there must be at least three of
  // them.
  expect(QStringLiteral("Cancel kept every tick"), [this] {
    return tickedStations(m_window) == m_ticksBefore && m_ticksBefore >= 3
               ? QString()
               : QStringLiteral("%1 ticked, %2 before")
                     .arg(tickedStations(m_window))
                     .arg(m_ticksBefore);
  });
  // A note of two lines on the first station, by the keyboard.
  auto station = std::make_shared<int>(-1);
  act(QStringLiteral("Add Note"), [this, station] {
    TfrmStationsSelector &selector = m_window.StationsSelector();
    // Remembers the first station's ID for the notes check. The ID stays -1 when row 0 has no
    // station.
    if (auto *s = selector.Stations().ObjectAs<TLocalStation>(0))
      *station = s->ID;
    // Selects row 0 as a mouse press does, so that AddNote1 acts on that station.
    selector.CKDisplayStationsMouseDown(0);
    if (auto *add = m_window.findChild<QAction *>(QStringLiteral("AddNote1")))
      add->trigger();
  });
  waitFor(QStringLiteral("the notes box"), [] {
    return modal() && modal()->objectName() != QLatin1String("TfrmStationsSelector") &&
           QLatin1String(QApplication::focusWidget()->metaObject()->className()) ==
               QLatin1String("QPlainTextEdit");
  });
  type(QStringLiteral("the first line"), QStringLiteral("Breakfast show moves to 06:00"));
  // Return in the note's text box starts a new line rather than pressing OK.
  keys(QStringLiteral("a new line"), {QStringLiteral("Return")});
  type(QStringLiteral("the second line"), QStringLiteral("from March"));
  shot(QStringLiteral("notes"));
  // Tab leaves the text box for OK, and space presses it.
  keys(QStringLiteral("Tab to OK and press it"), {QStringLiteral("Tab"), QStringLiteral("space")});
  waitFor(QStringLiteral("back in Select Stations"),
          [] { return modalIs("TfrmStationsSelector"); });
  expect(QStringLiteral("the service keeps both lines"), [this, station] {
    // The note must come back from the service with its two lines joined by one '\n'.
    const QString notes = m_window.Cube()->GetStationNotes(*station);
    return notes == QLatin1String("Breakfast show moves to 06:00\nfrom March")
               ? QString()
               : QStringLiteral("the notes read \"%1\"").arg(notes);
  });
  // Escape closes Select Stations as Done does, and the report then runs for the ticked stations.
  keys(QStringLiteral("Escape is Done"), {QStringLiteral("Escape")});
  waitFor(QStringLiteral("Select Stations closed"), [] { return modal() == nullptr; });
  reportSettles(QStringLiteral("the report of the ticked stations"));
  expect(QStringLiteral("the ticks stayed"), [this] {
    return tickedStations(m_window) == m_ticksBefore ? QString()
                                                     : QStringLiteral("%1 ticked, %2 before")
                                                           .arg(tickedStations(m_window))
                                                           .arg(m_ticksBefore);
  });
}

void TDayWalk::selectSurveys() {
  // Every survey of the service listed without scrolling; Escape closes.
  act(QStringLiteral("Select Surveys"), [this] { m_window.PBSurveySelectorClick(); });
  waitFor(QStringLiteral("Select Surveys"), [] { return modalIs("TfrmSurveysSelector"); });
  shot(QStringLiteral("select-surveys"));
  expect(QStringLiteral("every survey in sight"), [this] {
    // The survey count must match the cube's surveys. The last row's rectangle must lie inside the
    // viewport, so every survey is visible without scrolling.
    auto *list = modal()->findChild<QAbstractItemView *>();
    if (!list || !list->model())
      return QStringLiteral("no list");
    const int rows = list->model()->rowCount();
    if (rows != int(m_window.Cube()->surveys.Count()))
      return QStringLiteral("%1 listed of %2").arg(rows).arg(m_window.Cube()->surveys.Count());
    const QRect last = list->visualRect(list->model()->index(rows - 1, 0));
    return list->viewport()->rect().contains(last)
               ? QString()
               : QStringLiteral("the last survey is out of sight");
  });
  keys(QStringLiteral("close it"), {QStringLiteral("Escape")});
  waitFor(QStringLiteral("Select Surveys closed"), [] { return modal() == nullptr; });
  reportSettles(QStringLiteral("the report"));
}

void TDayWalk::tsaSearch() {
  // The TSA Station Search lists every station by name.
  act(QStringLiteral("TSA Station Search"), [this] { m_window.PBTSAStationSearchClick(); });
  waitFor(QStringLiteral("the station search"), [] { return modalIs("TfrmStationSearch"); });
  shot(QStringLiteral("tsa-station-search"));
  expect(QStringLiteral("listed by name"), [] {
    auto *search = qobject_cast<TfrmStationSearch *>(modal());
    const QStringList listed = search ? search->ListedTexts() : QStringList();
    // At least twenty entries must be listed. Each neighbouring pair must be in NaturalCompare
    // order; equal names pass.
    if (listed.size() < 20)
      return QStringLiteral("%1 listed").arg(listed.size());
    for (qsizetype i = 1; i < listed.size(); ++i)
      if (NaturalCompare(listed[i - 1], listed[i], TextOrder()) > 0)
        return QStringLiteral("\"%1\" before \"%2\"").arg(listed[i - 1], listed[i]);
    return QString();
  });
  keys(QStringLiteral("Escape"), {QStringLiteral("Escape")});
  waitFor(QStringLiteral("the search closed"), [] { return modal() == nullptr; });
}

void TDayWalk::dayPartByKeyboard() {
  // A clock-based suffix, as for the other names, keeps groups from earlier runs apart.
  const QString group =
      QStringLiteral("Walk group %1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
  act(QStringLiteral("Day Part Groups"), [this] { m_window.DayPartsActionExecute(); });
  waitFor(QStringLiteral("the day part groups"), [] { return modalIs("TfrmDayPartGroups"); });
  tabTo(QStringLiteral("to Add"), QStringLiteral("PBAdd"));
  keys(QStringLiteral("Add a group"), {QStringLiteral("space")});
  waitFor(QStringLiteral("the group's name"), [] { return modalIs("TfrmDPGEdit"); });
  type(QStringLiteral("its name"), group);
  keys(QStringLiteral("OK"), {QStringLiteral("Return")});
  // The new group must be the current item of LBGroups, back in the groups dialog.
  waitFor(QStringLiteral("the group made"), [group] {
    auto *groups = inModal<QListWidget>("LBGroups");
    return modalIs("TfrmDayPartGroups") && groups && groups->currentItem() &&
           groups->currentItem()->text() == group;
  });
  tabTo(QStringLiteral("to Add a day part"), QStringLiteral("PBNewDP"));
  keys(QStringLiteral("Add a day part"), {QStringLiteral("space")});
  // Any line edit holding the focus inside a modal counts as the day part's name box.
  waitFor(QStringLiteral("the day part's name"),
          [] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) && modal(); });
  type(QStringLiteral("its name"), QStringLiteral("Sunday lunch"));
  keys(QStringLiteral("OK"), {QStringLiteral("Return")});
  waitFor(QStringLiteral("the day part editor"), [] { return modalIs("TfrmDayParts"); });
  // An empty object name makes tabTo look for the TDayPartGrid class instead of a name.
  tabTo(QStringLiteral("to the grid"), QString());
  // Sunday is the seventh row; 12:00 the 29th quarter-hour from 05:00;
  // Shift stretches to 13:45, Space applies, Enter is OK.
  QStringList draw;
  // Home, then six Downs, reach row 7 (Sunday). 28 Rights reach column 29, 05:00 + 28 × 15 min =
  // 12:00. Seven shift+Right extend the selection to eight quarter-hours, so it ends at 14:00.
  draw << QStringLiteral("Home");
  for (int i = 0; i < 6; ++i)
    draw << QStringLiteral("Down");
  for (int i = 0; i < 28; ++i)
    draw << QStringLiteral("Right");
  for (int i = 0; i < 7; ++i)
    draw << QStringLiteral("shift+Right");
  draw << QStringLiteral("space");
  keys(QStringLiteral("Sunday 12:00-14:00"), draw);
  // Sunday's label must name both 12:00 and 14:00, and Monday's label must not contain "00:00".
  // Only Sunday's text goes into the failure message.
  expect(QStringLiteral("the labels say what was drawn"), [] {
    auto *sunday = inModal<QLabel>("timessun");
    const QString text = sunday ? sunday->text() : QString();
    auto *monday = inModal<QLabel>("timesmon");
    return text.contains(QLatin1String("12:00")) && text.contains(QLatin1String("14:00")) &&
                   monday && !monday->text().contains(QLatin1String("00:00"))
               ? QString()
               : QStringLiteral("Sunday reads \"%1\"").arg(text);
  });
  shot(QStringLiteral("day-part-editor"));
  keys(QStringLiteral("Enter"), {QStringLiteral("Return")});
  // Exactly one day part must be listed once the editor closes.
  waitFor(QStringLiteral("the day part listed"), [] {
    auto *parts = inModal<QTreeWidget>("LVDayParts");
    return modalIs("TfrmDayPartGroups") && parts && parts->topLevelItemCount() == 1;
  });
  expect(QStringLiteral("the day part kept Sunday 12:00-14:00"), [] {
    auto *parts = inModal<QTreeWidget>("LVDayParts");
    QStringList cells;
    for (int c = 0; c < 8; ++c)
      cells << parts->topLevelItem(0)->text(c);
    const QString row = cells.join(QLatin1Char('|'));
    // Eight columns: the name, six "-", and Sunday's range in the last column.
    return row == QLatin1String("Sunday lunch|-|-|-|-|-|-|12:00-14:00") ? QString() : row;
  });
  expect(QStringLiteral("the service keeps it"), [this, group] {
    // A plain substring test: the service's group list must mention both the group and the day
    // part.
    const QString list =
        m_window.Cube()->Service().Get_planningDayPartGroupList2(m_window.Cube()->userGUID);
    return list.contains(group) && list.contains(QLatin1String("Sunday lunch"))
               ? QString()
               : QStringLiteral("not in the service's list");
  });
  shot(QStringLiteral("day-part-groups"));
  keys(QStringLiteral("close the groups"), {QStringLiteral("Escape")});
  waitFor(QStringLiteral("the groups closed"), [] { return modal() == nullptr; });
}

void TDayWalk::finish() {
  act(QStringLiteral("the end"), [this] {
    // The verdict becomes 0 and the timer stops before Exit, so no tick runs while the program
    // shuts down.
    m_verdict = 0;
    m_timer->stop();
    std::fputs("day: every step passed\n", stderr);
    // The window's own Exit, so that the program ends as a user ends it.
    if (auto *exit = m_window.findChild<QAction *>(QStringLiteral("Exit1")))
      exit->trigger();
  });
}

// --------------------------------------------------------------- plumbing

void TDayWalk::act(const QString &what, std::function<void()> act) {
  // An action item has only its function set; the wait and check parts stay empty.
  m_items.push_back({what, std::move(act), {}, {}});
}

void TDayWalk::waitFor(const QString &what, std::function<bool()> until, int timeoutMs) {
  // Only a wait item takes a timeout, so tick measures time only for items of this kind.
  m_items.push_back({what, {}, std::move(until), {}, timeoutMs});
}

void TDayWalk::expect(const QString &what, std::function<QString()> check) {
  m_items.push_back({what, {}, {}, std::move(check)});
}

void TDayWalk::keys(const QString &what, const QStringList &keys) {
  // Runs as an action and blocks until xdotool exits, with 40 ms between keys. The keys go to
  // whichever window has the display's focus, which is why the waits before them check the active
  // window.
  act(what, [keys] {
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")};
    QProcess::execute(QStringLiteral("xdotool"), args + keys);
  });
}

void TDayWalk::type(const QString &what, const QString &text) {
  // xdotool types the text with 30 ms between characters into the focused window.
  act(what, [text] {
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                  QStringLiteral("30"), text});
  });
}

void TDayWalk::tabTo(const QString &what, const QString &objectName, int most) {
  // Empty `objectName`: the day part grid, which has none of its own.
  const auto there = [objectName] {
    const QWidget *f = QApplication::focusWidget();
    if (!f)
      return false;
    return objectName.isEmpty()
               ? QLatin1String(f->metaObject()->className()) == QLatin1String("tavro::TDayPartGrid")
               : f->objectName() == objectName;
  };
  // One Tab a tick until the focus is there.
  auto pressed = std::make_shared<int>(0);
  waitFor(
      what,
      [there, pressed, most] {
        // Stops pressing once the focus is there or after `most` presses. The wait's limit is one
        // second per press; with most = 10, for example, up to ten Tabs in ten seconds.
        if (there() || *pressed >= most)
          return true;
        ++*pressed;
        // One Tab per poll, sent synchronously, so the next poll sees where it landed.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("Tab")});
        return false;
      },
      most * 1000);
  // The wait also ends after the last press, so this check is what fails when the focus never
  // arrived.
  expect(what, [there] { return there() ? QString() : QStringLiteral("focus on ") + focusName(); });
}

void TDayWalk::reportSettles(const QString &what) {
  // The report is asked from the event queue after the change that wants
  // it: a moment for it to start, then until its answer is shown.
  auto since = std::make_shared<qint64>(-1);
  // `since` is set on the first poll. The wait holds until 400 ms have passed, and with 50 ms
  // ticks it ends near 400–450 ms.
  waitFor(what, [since] {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (*since < 0)
      *since = now;
    return now - *since >= 400;
  });
  // Then waits until the page is no longer busy, for up to 60 s.
  waitFor(
      what, [this] { return !m_window.Page().Busy(); }, 60000);
}

QString TDayWalk::colleague(const QStringList &operation) {
  // TAVRO_DAY_COLLEAGUE holds "user:password". Field 0 is passed as --user, and field 1 goes to
  // the program's standard input followed by a newline.
  const QStringList who = qEnvironmentVariable("TAVRO_DAY_COLLEAGUE").split(QLatin1Char(':'));
  QProcess call;
  call.start(qEnvironmentVariable("TAVRO_DAY_CALL"),
             QStringList{QStringLiteral("--endpoint"), qEnvironmentVariable("TAVRO_DAY_ENDPOINT"),
                         QStringLiteral("--user"), who.value(0)} +
                 operation);
  call.write(who.value(1).toUtf8() + '\n');
  call.closeWriteChannel();
  // A timeout after 30 s, a crash or a non-zero exit fails the walk with the program's error
  // output. Otherwise its standard output is returned. The wait blocks the event loop.
  if (!call.waitForFinished(30000) || call.exitStatus() != QProcess::NormalExit ||
      call.exitCode() != 0) {
    fail(QStringLiteral("the colleague's %1 failed: %2")
             .arg(operation.value(0), QString::fromUtf8(call.readAllStandardError())));
    return QString();
  }
  return QString::fromUtf8(call.readAllStandardOutput());
}

void TDayWalk::tick() {
  // The guard stops a nested event loop, entered during a check or wait, from running tick inside
  // itself.
  if (m_inTick)
    return;
  m_inTick = true;
  // Verdict 5 means a failure has already been reported, so nothing more runs.
  while (m_next < m_items.size() && m_verdict != 5) {
    TItem &item = m_items[m_next];
    if (item.act) {
      // Each action is announced, counted as done, posted, and then tick returns, so at most one
      // action runs per tick.
      std::fprintf(stderr, "day: step %zu: %s\n", m_next + 1, qPrintable(item.what));
      ++m_next;
      // Queued: a modal dialog it opens keeps this timer running.
      QTimer::singleShot(0, this, item.act);
      break;
    }
    if (item.until) {
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      // The wait's start is the first poll, not the moment it was queued.
      if (m_waitStarted < 0)
        m_waitStarted = now;
      if (!item.until()) {
        // Times out only while the condition is still false; the message adds the focus and the
        // dialog on top.
        if (now - m_waitStarted > item.timeoutMs)
          fail(QStringLiteral("waited %1 s in vain (focus on %2, window \"%3\")")
                   .arg(item.timeoutMs / 1000)
                   .arg(focusName(),
                        modal() ? modal()->objectName() + QStringLiteral(": ") + messageShown()
                                : QString()));
        break;
      }
      // Reset so that the next wait measures its own time.
      m_waitStarted = -1;
      ++m_next;
      continue;
    }
    // An empty string passes; any text fails the walk with that text.
    const QString wrong = item.check();
    if (!wrong.isEmpty()) {
      fail(wrong);
      break;
    }
    std::fprintf(stderr, "day:   checked: %s\n", qPrintable(item.what));
    ++m_next;
  }
  m_inTick = false;
}

void TDayWalk::shot(const QString &name) {
  act(QStringLiteral("screenshot ") + name, [name] { takeShot(name); });
}

void TDayWalk::fail(const QString &why) {
  // Only the first failure is reported and exits; later calls return at once.
  if (m_verdict == 5)
    return;
  takeShot(QStringLiteral("failed"));
  // Clamped because m_next can already be past the last item, for example when the final action
  // fails after tick has advanced it.
  const size_t at = std::min(m_next, m_items.size() - 1);
  std::fprintf(stderr, "day: FAILED at step %zu (%s): %s\n", at + 1, qPrintable(m_items[at].what),
               qPrintable(why));
  m_verdict = 5;
  m_timer->stop();
  // Ends the event loop with exit code 5, the same value Verdict then returns.
  QCoreApplication::exit(5);
}

} // namespace tavro
