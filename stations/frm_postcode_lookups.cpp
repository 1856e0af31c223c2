/*
 * Builds two read-only lookup dialogs over the cube's postcode data. TfrmStationPostCodeLookup
 * lists every station and, when one becomes current, asks the cube for that station's postcodes.
 * TfrmPostCodeStationLookup lists the answers of the postcode question and, for the current
 * answer, asks for the stations holding that postcode and those touching its major area. Results
 * go one name per line into read-only text boxes that do not wrap. A lookup that throws still
 * shows what was gathered, with the error in a red status line that is hidden otherwise.
 */
#include "stations/frm_postcode_lookups.h"

#include "cube/local_radio_cube.h"
#include "stations/postcode_rules.h"
#include "widgets/named_widgets.h"
#include "widgets/qt_user_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

// In the station dialog this role holds a station's cube handle; in the postcode dialog it holds
// the answer's code.
constexpr int AnswerRole = Qt::UserRole + 1;

QPlainTextEdit *textBox(QWidget *owner, const char *name, const char *accessible) {
  auto *box = new QPlainTextEdit(owner);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(QLatin1String(accessible));
  box->setReadOnly(true);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  return box;
}

QLabel *statusLine(QWidget *owner) {
  auto *label = new QLabel(owner);
  label->setObjectName(QStringLiteral("lblStatus"));
  label->setAccessibleName(QStringLiteral("Lookup problem"));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("QLabel { color: #A00000; }"));
  label->hide();
  return label;
}

// An empty problem clears and hides the line. A problem of "timeout" shows "The list may be
// incomplete: timeout.".
void showProblem(QLabel *status, const QString &problem) {
  status->setText(problem.isEmpty()
                      ? QString()
                      : QStringLiteral("The list may be incomplete: %1.").arg(problem));
  status->setVisible(!problem.isEmpty());
}

QPushButton *okButton(QDialog *dialog) {
  auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
  ok->setObjectName(QStringLiteral("PBOK"));
  NameAfterCaption(ok, ok->text(), QStringLiteral("Close"));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  return ok;
}

// Checked for empty first because splitting an empty text yields one empty line, not none.
QStringList lines(const QPlainTextEdit *box) {
  const QString text = box->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace

// ------------------------------------------------- TfrmStationPostCodeLookup

TfrmStationPostCodeLookup::TfrmStationPostCodeLookup(TLocalRadioCube &cube, QWidget *parent)
    : QDialog(parent), m_cube(cube) {
  setObjectName(QStringLiteral("TfrmStationPostCodeLookup"));
  setWindowTitle(QStringLiteral("Station Postcode Lookup"));
  auto *outer = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  auto *stationLabel = new QLabel(QStringLiteral("&Station"), this);
  auto *postcodeLabel = new QLabel(QStringLiteral("&Postcodes"), this);
  LBStations = NamedListWidget(this, "LBStations", QStringLiteral("Station"));
  LBPostCodes = textBox(this, "LBPostCodes", "Postcodes of the station");
  stationLabel->setBuddy(LBStations);
  postcodeLabel->setBuddy(LBPostCodes);
  grid->addWidget(stationLabel, 0, 0);
  grid->addWidget(postcodeLabel, 0, 1);
  grid->addWidget(LBStations, 1, 0);
  grid->addWidget(LBPostCodes, 1, 1);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);
  outer->addLayout(grid, 1);
  lblStatus = statusLine(this);
  outer->addWidget(lblStatus);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okButton(this));
  outer->addLayout(buttons);

  // One entry is added per station in the cube's order. The item stores the handle, which is
  // resolved again on each selection.
  for (const TLocalStation *station : m_cube.stations) {
    auto *item = new QListWidgetItem(station->name, LBStations);
    item->setData(AnswerRole, QVariant::fromValue(station->Handle()));
  }
  connect(LBStations, &QListWidget::currentRowChanged, this,
          &TfrmStationPostCodeLookup::LBStationsClick);
  resize(620, 480);
  KeepTitleVisible(*this);
}

void TfrmStationPostCodeLookup::LBStationsClick(int row) {
  LBPostCodes->clear();
  QListWidgetItem *item = LBStations->item(row);
  // A row of -1 (no current row) gives no item, and a handle that no longer resolves to a station
  // leaves the postcode box empty.
  const auto *station = item ? dynamic_cast<const TLocalStation *>(
                                   ResolveCubeHandle(item->data(AnswerRole).value<TCubeHandle>()))
                             : nullptr;
  if (!station)
    return;
  QStringList postcodes;
  QString problem;
  try {
    // On an exception the postcode list stays empty and only the error text is kept.
    postcodes = ServiceListItems(m_cube.StationPostCodes(station->industryCode));
  } catch (...) {
    problem = CurrentErrorMessage();
  }
  // The list is sorted with SortedForDisplay before it is shown, so PostCodes() answers it in that
  // order.
  LBPostCodes->setPlainText(SortedForDisplay(postcodes).join(QLatin1Char('\n')));
  showProblem(lblStatus, problem);
}

QStringList TfrmStationPostCodeLookup::PostCodes() const { return lines(LBPostCodes); }

// Answers the whole shown sentence rather than the bare error text, or an empty text after a
// lookup without a problem.
QString TfrmStationPostCodeLookup::Problem() const { return lblStatus->text(); }

// ------------------------------------------------- TfrmPostCodeStationLookup

TfrmPostCodeStationLookup::TfrmPostCodeStationLookup(TLocalRadioCube &cube, QWidget *parent)
    : QDialog(parent), m_cube(cube) {
  setObjectName(QStringLiteral("TfrmPostCodeStationLookup"));
  setWindowTitle(QStringLiteral("Post Code Station Lookup"));
  auto *outer = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  auto *postcodeLabel = new QLabel(QStringLiteral("Post &Code"), this);
  auto *exactLabel = new QLabel(QStringLiteral("&Stations containing Postcode"), this);
  listBoxPostCodes = NamedListWidget(this, "listBoxPostCodes", QStringLiteral("Post Code"));
  LBExactMatch = textBox(this, "LBExactMatch", "Stations containing Postcode");
  LBPartMatch = textBox(this, "LBPartMatch", "Stations which encompass some part of the area");
  lblOverLap = new QLabel(this);
  lblOverLap->setObjectName(QStringLiteral("lblOverLap"));
  showOverlapCaption(QStringLiteral("????"));
  lblOverLap->setBuddy(LBPartMatch);
  postcodeLabel->setBuddy(listBoxPostCodes);
  exactLabel->setBuddy(LBExactMatch);
  grid->addWidget(postcodeLabel, 0, 0);
  grid->addWidget(listBoxPostCodes, 1, 0, 3, 1);
  grid->addWidget(exactLabel, 0, 1);
  grid->addWidget(LBExactMatch, 1, 1);
  grid->addWidget(lblOverLap, 2, 1);
  grid->addWidget(LBPartMatch, 3, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 3);
  outer->addLayout(grid, 1);
  lblStatus = statusLine(this);
  outer->addWidget(lblStatus);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okButton(this));
  outer->addLayout(buttons);

  // Without a postcode question the list stays empty, so no lookup can run.
  if (const TLocalTAVROQuestion *question = PostcodeQuestion(m_cube.questions)) {
    QStringList names;
    for (const TLocalQuestionAnswer *answer : question->answers)
      names << answer->name;
    // Each name in display order, then the answers of that name in cube
    // order (equal names are listed each time).
    names.removeDuplicates();
    for (const QString &name : SortedForDisplay(names))
      for (const TLocalQuestionAnswer *answer : question->answers)
        if (answer->name == name) {
          auto *item = new QListWidgetItem(answer->name, listBoxPostCodes);
          item->setData(AnswerRole, answer->code);
        }
  }
  connect(listBoxPostCodes, &QListWidget::currentRowChanged, this,
          &TfrmPostCodeStationLookup::listBoxPostCodesClick);
  resize(720, 520);
  KeepTitleVisible(*this);
}

// Runs on every change of the current row, so moving through the list with the keyboard looks up
// each postcode passed.
void TfrmPostCodeStationLookup::listBoxPostCodesClick(int row) {
  const QListWidgetItem *item = listBoxPostCodes->item(row);
  if (!item)
    return;
  // The area code comes from the shown name, while the exact lookup uses the answer code stored in
  // the item.
  const QString major = MajorCode(item->text());
  showOverlapCaption(major);
  LBExactMatch->clear();
  LBPartMatch->clear();
  QStringList exact, part;
  QString problem;
  // Both lookups share one try block, so if the exact lookup throws, the area lookup is not run
  // and the area list stays empty.
  try {
    CollectStationNames(m_cube.PostCodeStations(item->data(AnswerRole).toInt()), m_cube.stations,
                        exact);
    CollectStationNames(m_cube.MajorPostCodeStations(major), m_cube.stations, part);
  } catch (...) {
    problem = CurrentErrorMessage();
  }
  LBExactMatch->setPlainText(SortedForDisplay(exact).join(QLatin1Char('\n')));
  LBPartMatch->setPlainText(SortedForDisplay(part).join(QLatin1Char('\n')));
  showProblem(lblStatus, problem);
}

QStringList TfrmPostCodeStationLookup::ExactMatches() const { return lines(LBExactMatch); }
QStringList TfrmPostCodeStationLookup::PartMatches() const { return lines(LBPartMatch); }
QString TfrmPostCodeStationLookup::OverlapCaption() const { return lblOverLap->text(); }

void TfrmPostCodeStationLookup::showOverlapCaption(const QString &majorCode) {
  // The list is called what its caption says, the area's code included.
  lblOverLap->setText(QStringLiteral("Stations which encompass some part of - ") + majorCode);
  LBPartMatch->setAccessibleName(lblOverLap->text());
}
QString TfrmPostCodeStationLookup::Problem() const { return lblStatus->text(); }

} // namespace tavro
