#include "output/report_printer.h"

#include "app/user_dialogs.h"
#include "output/output_files.h"

#include <QFileInfo>
#include <QFont>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

namespace tavro {

namespace {

// `toOutput`: the real print, not the preview's drawing of the pages.
void printPage(QPrinter &printer, const QString &html, const QUrl &baseUrl, bool toOutput) {
  const QString pdf = toOutput && printer.outputFormat() == QPrinter::PdfFormat
                          ? printer.outputFileName()
                          : QString();
  if (!pdf.isEmpty())
    QFile::remove(pdf); // so that a file left from before cannot pass for this print
  QTextDocument document;
  document.setBaseUrl(baseUrl);
  // What a browser would give a bare table: room between the columns and
  // a readable size. A template's own styles come after, and win.
  QFont font = document.defaultFont();
  font.setPointSizeF(10);
  document.setDefaultFont(font);
  document.setDefaultStyleSheet(QStringLiteral("td { padding: 1px 10px 1px 0px; }"));
  document.setHtml(html);
  document.print(&printer);
  if (toOutput && printer.printerState() == QPrinter::Error)
    throw EOutputError(
        QStringLiteral("The report could not be printed on \"%1\".").arg(printer.printerName()));
  if (!pdf.isEmpty() && QFileInfo(pdf).size() == 0)
    throw EOutputError(
        QStringLiteral("The PDF file \"%1\" cannot be written.").arg(ShownPath(pdf)));
}

} // namespace

void PrintHtmlToPdf(const QString &html, const QString &path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setOutputFileName(path);
  printPage(printer, html, QUrl(), true);
}

TReportPrinter::TReportPrinter() = default;

TReportPrinter::~TReportPrinter() = default;

QPrinter &TReportPrinter::Printer() {
  if (!m_printer) {
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setDocName(QStringLiteral("TAVRO Standard Report"));
  }
  return *m_printer;
}

bool TReportPrinter::Print(IUserDialogs &dialogs, QWidget *parent, const QString &html,
                           const QUrl &baseUrl) {
  QPrintDialog dialog(&Printer(), parent);
  dialog.setWindowTitle(QStringLiteral("Print"));
  if (dialogs.ExecModal(dialog) != QDialog::Accepted)
    return false;
  printPage(Printer(), html, baseUrl, true);
  return true;
}

void TReportPrinter::Preview(IUserDialogs &dialogs, QWidget *parent, const QString &html,
                             const QUrl &baseUrl) {
  QPrintPreviewDialog preview(&Printer(), parent);
  preview.setWindowTitle(QStringLiteral("Print Preview"));
  preview.setObjectName(QStringLiteral("PrintPreviewDialog"));
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                   [&](QPrinter *printer) {
                     // Called from the dialog's event loop: nothing may leave.
                     try {
                       printPage(*printer, html, baseUrl, false);
                     } catch (...) {
                       ShowCurrentError(dialogs);
                     }
                   });
  dialogs.ExecModal(preview);
}

bool TReportPrinter::PageSetup(IUserDialogs &dialogs, QWidget *parent) {
  QPageSetupDialog dialog(&Printer(), parent);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  return dialogs.ExecModal(dialog) == QDialog::Accepted;
}

} // namespace tavro
