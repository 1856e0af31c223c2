// The main window's exports and printing: each command reads the
// conditions and the result table as displayed and hands them to the
// output commands.

#include "report/frm_main.h"

#include "foundation/user_dialogs.h"
#include "output/html_page.h"
#include "output/output_commands.h"
#include "output/report_printer.h"
#include "ui_frm_main.h"

#include <QAction>
#include <QKeySequence>
#include <QPrinter>

namespace tavro {

// Creates the output helper and a "Print Preview" action, then connects each export and print
// action of the menus to its handler; it reads ui's actions, so ui must already be set up.
void TfrmMain::connectOutputCommands() {
  m_outputs = new TReportOutputs(this);
  auto *preview = new QAction(QStringLiteral("Print Pre&view"), this);
  preview->setObjectName(QStringLiteral("PrintPreviewAction"));
  // The preview action goes into the Print1 menu just before Print Setup.
  ui->Print1->insertAction(ui->PrintSetupAction, preview);
  ui->PrintAction->setShortcut(QKeySequence::Print);

  connect(ui->ExportToHTMLAction, &QAction::triggered, this, &TfrmMain::ExporttoHTMLActionExecute);
  connect(ui->PrintAction, &QAction::triggered, this, &TfrmMain::PrintActionExecute);
  connect(preview, &QAction::triggered, this, &TfrmMain::PrintPreviewActionExecute);
  connect(ui->PrintSetupAction, &QAction::triggered, this, &TfrmMain::PrintSetupExecute);
  // The text export passes its own action as sender, so saveAsCSVActionExecute gets a non-null
  // sender; the CSV action below goes through SpeedButton4Click, which passes nullptr.
  connect(ui->ExportToTextAction, &QAction::triggered, this,
          [this] { saveAsCSVActionExecute(ui->ExportToTextAction); });
  connect(ui->ExportToCSVAction, &QAction::triggered, this, &TfrmMain::SpeedButton4Click);
  connect(ui->ExportToExcelAction, &QAction::triggered, this,
          &TfrmMain::ExporttoExcelActionExecute);
}

// The page is built from the conditions and result table as they stand at the call, so the export
// shows what is displayed then.
QByteArray TfrmMain::reportAsHTML(const QString &templateName) const {
  return ReportPage(templateName, ReadConditions(), ResultTable());
}

void TfrmMain::ExporttoHTMLActionExecute() {
  RunCommand(m_dialogs, [&] {
    const QByteArray page = reportAsHTML(ExportTemplateName);
    SaveHtmlPageCommand(m_dialogs, m_outputs->saveDialog, page);
  });
}

// Read fresh on each print or preview, like the HTML page, so printing follows the current grid.
TPrintSource TfrmMain::printSource() const {
  return ReportPrintSource(ReadConditions(), ResultTable());
}

void TfrmMain::PrintActionExecute() {
  RunCommand(m_dialogs,
             [&] { PrintReportCommand(m_dialogs, m_outputs->printer, this, printSource()); });
}

void TfrmMain::PrintPreviewActionExecute() {
  RunCommand(m_dialogs,
             [&] { PreviewReportCommand(m_dialogs, m_outputs->printer, this, printSource()); });
}

void TfrmMain::PrintSetupExecute() {
  RunCommand(m_dialogs, [&] { PrintSetupCommand(m_dialogs, m_outputs->printer, this); });
}

// The last argument of ExportTextCommand is true only when a sender is given: true for the text
// action, false for SpeedButton4Click.
void TfrmMain::saveAsCSVActionExecute(QObject *sender) {
  RunCommand(m_dialogs, [&] {
    ExportTextCommand(m_dialogs, m_outputs->saveDialog, ReadConditions(), ResultTable(),
                      sender != nullptr);
  });
}

void TfrmMain::SpeedButton4Click() { saveAsCSVActionExecute(nullptr); }

// Unlike the other exports, this hands the workbooks of m_outputs to the command instead of a save
// dialog or printer.
void TfrmMain::ExporttoExcelActionExecute() {
  RunCommand(m_dialogs, [&] {
    ExportWorkbookCommand(m_dialogs, m_outputs->Workbooks(), ReadConditions(), ResultTable());
  });
}

} // namespace tavro
