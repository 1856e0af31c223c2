#include "audiences/frm_surveys_selector.h"

#include "cube/local_cube_entities.h"
#include "ui_frm_surveys_selector.h"

#include <QScrollBar>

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

void TfrmSurveysSelector::layOutColumns() {
  QListView *list = ui->CKLBSurveys;
  const int rowHeight = list->fontMetrics().height() + 6;
  list->setGridSize(QSize(std::max(40, list->viewport()->width() / Columns), rowHeight));
}

void TfrmSurveysSelector::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  layOutColumns();
}

void TfrmSurveysSelector::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  layOutColumns();
}

} // namespace tavro
