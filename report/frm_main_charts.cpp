// The main window's chart tabs: the chart panel moves into whichever chart
// tab is shown and is rebuilt from the grid as displayed; the presentation
// commands are TPresentationCommands' (output/presentation_commands.h).

#include "report/frm_main.h"

#include "foundation/user_dialogs.h"
#include "output/chart_data.h"
#include "output/chart_panel.h"
#include "output/output_commands.h"
#include "output/presentation.h"
#include "output/presentation_commands.h"
#include "ui_frm_main.h"

#include <QLayout>
#include <QStatusBar>

namespace tavro {

void TfrmMain::connectChartCommands() {
  // The chart panel starts hidden and parented to the window. It moves into a chart tab when one
  // is shown.
  m_chartPanel = new TChartPanel(m_dialogs, m_outputs->printer, this);
  m_chartPanel->hide();
  connect(ui->TabOutput, &QTabWidget::currentChanged, this, &TfrmMain::RGOutputTypeClick);
  // The panel's own "Add to Presentation" takes the same path as the window's command.
  connect(m_chartPanel, &TChartPanel::AddToPresentation, this, &TfrmMain::btnAddChartClick);

  m_presentations = new TPresentationCommands(m_dialogs, *ui->Export1, *statusBar(), *this);
}

void TfrmMain::RGOutputTypeClick() {
  const int tab = ui->TabOutput->currentIndex();
  // Tab 0 is the grid. Any higher tab receives the panel, which is added to that tab's layout only
  // when it sits elsewhere, because adding it moves it there.
  if (tab >= 1) {
    QWidget *page = ui->TabOutput->widget(tab);
    if (m_chartPanel->parentWidget() != page)
      page->layout()->addWidget(m_chartPanel);
    m_chartPanel->show();
  } else {
    m_chartPanel->hide();
  }
  BuildChart();
}

void TfrmMain::BuildChart() {
  // This guard covers a call made before `connectChartCommands` has created the panel.
  if (!m_chartPanel)
    return;
  const int tab = ui->TabOutput->currentIndex();
  // Tabs 1 to 3 become a `TChartKind` by their index: tab 2 gives `TChartKind(2)`. Tab 0, or any
  // tab after 3, gives `None`.
  m_chartPanel->ShowChart(
      BuildChartData(ResultTable(), tab >= 1 && tab <= 3 ? TChartKind(tab) : TChartKind::None));
}

void TfrmMain::btnAddChartClick() {
  const int tab = ui->TabOutput->currentIndex();
  // Only the three chart tabs add a slide, and each slide carries the grid as the table behind its
  // chart.
  if (tab >= 1 && tab <= 3)
    AddChartToPresentation(TChartKind(tab), *m_chartPanel, &ResultTable());
}

void TfrmMain::AddChartToPresentation(TChartKind kind, const TChartPanel &chart,
                                      const TResultTable *grid) {
  // Analysis charts arrive here with a null grid, while tab charts pass the result table.
  m_presentations->AddChart(kind, chart, grid);
}

TQELPresentation *TfrmMain::Presentation() const { return m_presentations->Presentation(); }

void TfrmMain::actionStartPresentationExecute() { m_presentations->StartPresentation(); }

void TfrmMain::actionClosePresentationExecute() { m_presentations->ClosePresentation(); }

} // namespace tavro
