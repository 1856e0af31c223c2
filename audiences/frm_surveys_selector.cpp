/*
 * A modal check list of surveys that sizes itself on each show. The main window adds surveys with
 * AddSurvey, may preset ticks by ID with TickSurveys, and reads TickedSurveys after OK closes it.
 */
#include "audiences/frm_surveys_selector.h"

#include <algorithm>

#include "cube/local_cube_entities.h"
#include "ui_frm_surveys_selector.h"

#include <QScreen>
#include <QStyle>

namespace tavro {

TfrmSurveysSelector::TfrmSurveysSelector(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSurveysSelector>()) {
  ui->setupUi(this);
  ui->CKLBSurveys->setModel(&m_list);
  ui->CKLBSurveys->setUniformItemSizes(true);
  ui->CKLBSurveys->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ui->CKLBSurveys->setContextMenuPolicy(Qt::NoContextMenu);
  connect(ui->PBOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmSurveysSelector::~TfrmSurveysSelector() = default;

int TfrmSurveysSelector::AddSurvey(TLocalSurvey *survey) {
  return m_list.Add(survey->name, survey);
}

// Rows whose entry carries no TLocalSurvey are skipped, so the result can be shorter than
// TickedRows.
std::vector<TLocalSurvey *> TfrmSurveysSelector::TickedSurveys() const {
  std::vector<TLocalSurvey *> surveys;
  for (int row : m_list.TickedRows())
    if (auto *s = m_list.ObjectAs<TLocalSurvey>(row))
      surveys.push_back(s);
  return surveys;
}

// Every row is set, ticked or not, so earlier ticks whose survey is not in ids are cleared; a row
// without a survey ends unticked.
void TfrmSurveysSelector::TickSurveys(const std::vector<int> &ids) {
  for (int row = 0; row < m_list.Count(); ++row) {
    const auto *s = m_list.ObjectAs<TLocalSurvey>(row);
    m_list.SetTicked(row, s && std::find(ids.begin(), ids.end(), s->ID) != ids.end());
  }
}

void TfrmSurveysSelector::fitList() {
  // Every entry shown, one a line, within the screen: the list is as high
  // as its entries (beyond the screen's room it scrolls downwards) and as
  // wide as the longest name with its check box.
  QListView *list = ui->CKLBSurveys;
  // An empty list still gets one row's height, and the row height is at least the font height plus
  // 4.
  const int rows = std::max(1, m_list.Count());
  const int rowHeight = std::max(list->sizeHintForRow(0), list->fontMetrics().height() + 4);
  const int frame = 2 * list->frameWidth();
  const QScreen *screen = this->screen();
  const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 700);
  // The title bar, the OK row and the margins take about 120 pixels.
  const int highest = std::max(rowHeight * 3, room.height() - 160);
  const int height = std::min(rows * rowHeight + frame, highest);
  list->setMinimumHeight(height);
  int widest = 0;
  for (int row = 0; row < m_list.Count(); ++row)
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(m_list.Text(row)));
  // Room for a vertical scroll bar is added only when the height was capped below the full list.
  const int scrollBar = height < rows * rowHeight + frame
                            ? list->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                            : 0;
  const int width =
      widest + list->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 32 + frame + scrollBar;
  list->setMinimumWidth(std::clamp(width, 260, room.width() * 9 / 10));
}

// The list is fitted before adjustSize so that the dialog grows to the new minimums, and on every
// show because the entries can change between shows.
void TfrmSurveysSelector::showEvent(QShowEvent *event) {
  fitList();
  adjustSize();
  QDialog::showEvent(event);
}

} // namespace tavro
