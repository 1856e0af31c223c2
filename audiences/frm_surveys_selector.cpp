#include "audiences/frm_surveys_selector.h"

#include <algorithm>

#include "cube/local_cube_entities.h"
#include "ui_frm_surveys_selector.h"

#include <QScreen>
#include <QScrollBar>
#include <QStyle>

namespace tavro {

TfrmSurveysSelector::TfrmSurveysSelector(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSurveysSelector>()) {
  ui->setupUi(this);
  // Entries run down the first column, then the next; the list scrolls
  // sideways when five columns do not hold them all.
  ui->CKLBSurveys->setModel(&m_list);
  ui->CKLBSurveys->setFlow(QListView::TopToBottom);
  ui->CKLBSurveys->setWrapping(true);
  ui->CKLBSurveys->setResizeMode(QListView::Adjust);
  ui->CKLBSurveys->setUniformItemSizes(true);
  ui->CKLBSurveys->setContextMenuPolicy(Qt::NoContextMenu);
  connect(ui->PBOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmSurveysSelector::~TfrmSurveysSelector() = default;

int TfrmSurveysSelector::AddSurvey(TLocalSurvey *survey) {
  return m_list.Add(survey->name, survey);
}

std::vector<TLocalSurvey *> TfrmSurveysSelector::TickedSurveys() const {
  std::vector<TLocalSurvey *> surveys;
  for (int row : m_list.TickedRows())
    if (auto *s = m_list.ObjectAs<TLocalSurvey>(row))
      surveys.push_back(s);
  return surveys;
}

void TfrmSurveysSelector::TickSurveys(const std::vector<int> &ids) {
  for (int row = 0; row < m_list.Count(); ++row) {
    const auto *s = m_list.ObjectAs<TLocalSurvey>(row);
    m_list.SetTicked(row, s && std::find(ids.begin(), ids.end(), s->ID) != ids.end());
  }
}

void TfrmSurveysSelector::layOutColumns() {
  // Five columns of equal length: the list is exactly as high as one
  // column of ceil(count / 5) entries (up to a screenful; beyond that it
  // scrolls sideways), so the entries wrap into the next column there.
  QListView *list = ui->CKLBSurveys;
  const int rowHeight = list->fontMetrics().height() + 6;
  const int perColumn = std::max(1, (m_list.Count() + Columns - 1) / Columns);
  const int shownRows = std::min(perColumn, MaxRowsShown);
  const int frame = 2 * list->frameWidth();
  const int scrollBar =
      perColumn > shownRows ? list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
  list->setFixedHeight(shownRows * rowHeight + frame + scrollBar);
  // Wide enough for five columns of the longest name (with its tick box),
  // within the screen: no name is cut and the dialog opens showing them.
  int widest = 0;
  for (int row = 0; row < m_list.Count(); ++row)
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(m_list.Text(row)));
  const int cell = widest + list->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 24;
  const int columnsShown = std::min(Columns, std::max(1, m_list.Count()));
  const QScreen *screen = this->screen();
  const int room = screen ? screen->availableGeometry().width() * 9 / 10 : 1200;
  list->setMinimumWidth(std::min(columnsShown * cell + frame, room));
  list->setGridSize(QSize(std::max(40, list->viewport()->width() / Columns), rowHeight));
}

void TfrmSurveysSelector::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  layOutColumns();
}

void TfrmSurveysSelector::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  layOutColumns();
  adjustSize();
}

} // namespace tavro
