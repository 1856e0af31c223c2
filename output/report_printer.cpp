#include "output/report_printer.h"

#include "foundation/file_history.h"
#include "foundation/user_dialogs.h"
#include "output/output_files.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

#include <algorithm>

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
  printer.setPageLayout(PdfPageLayout());
  printer.setOutputFileName(path);
  printPage(printer, html, QUrl(), true);
}

QString OfferedPrintFile(const QString &remembered, const QString &current, const QString &name) {
  if (!remembered.isEmpty())
    return remembered;
  if (current.isEmpty() || QFileInfo(current).fileName() == name)
    return current;
  return QFileInfo(current).dir().filePath(name);
}

QPageLayout PdfPageLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                     QPageLayout::Millimeter);
}

int PrintBlockColumns(const TResultTable &table, bool invert, const QPageLayout &layout) {
  const TResultTable shown = invert ? table.Transposed() : table;
  const int labels = std::clamp(invert ? 1 : table.LabelColumns(), 0, shown.ColumnCount());
  if (shown.ColumnCount() <= labels)
    return 0;
  // The print's font (see printPage), measured in points as the page is.
  QFont font;
  font.setPointSizeF(10);
  const QFontMetricsF metrics(font);
  const double toPoints = 72.0 / 96.0;             // the metrics are screen pixels at 96 dpi
  constexpr double Padding = 10 * 72.0 / 96.0 + 6; // the cell's right padding, spacing
  const auto columnWidth = [&](int column) {
    double widest = 0;
    for (int row = 0; row < shown.RowCount(); ++row) {
      const QString text = shown.Cell(row, column).trimmed();
      // Headings wrap at blanks; figures and labels never break.
      const QStringList words =
          row == 0 ? text.split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList{text};
      for (const QString &word : words)
        widest = std::max(widest, metrics.horizontalAdvance(word) * toPoints);
    }
    return widest + Padding;
  };
  // QTextDocument's printing keeps 2 cm of its own inside the printer's
  // margins; a little is kept back for the table's borders and spacing.
  constexpr double DocumentMargins = 2 * 2 / 2.54 * 72;
  const double page = (layout.paintRect(QPageLayout::Point).width() - DocumentMargins) * 0.95;
  double used = 0;
  for (int c = 0; c < labels; ++c)
    used += columnWidth(c);
  int fitting = 0;
  for (int c = labels; c < shown.ColumnCount(); ++c) {
    used += columnWidth(c);
    if (used > page)
      break;
    ++fitting;
  }
  if (labels + fitting == shown.ColumnCount())
    return 0;
  return std::max(1, fitting);
}

TReportPrinter::TReportPrinter() = default;

TReportPrinter::~TReportPrinter() = default;

QPrinter &TReportPrinter::Printer() {
  if (!m_printer) {
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  }
  return *m_printer;
}

bool TReportPrinter::AskToPrint(IUserDialogs &dialogs, QWidget *parent, TPrintKind kind,
                                const QString &title) {
  QPrinter &printer = Printer();
  const bool chart = kind == TPrintKind::Chart;
  const QString key = chart ? QStringLiteral("chart") : QStringLiteral("report");
  const QString name =
      chart ? QStringLiteral("TAVRO Chart") : QStringLiteral("TAVRO Standard Report");
  // The platform's dialog names a new file after the document.
  printer.setDocName(name);
  const QString current =
      printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
  const QString offered =
      OfferedPrintFile(TFileHistory::LastPrintFile(key), current, name + QStringLiteral(".pdf"));
  if (!offered.isEmpty() && offered != printer.outputFileName())
    printer.setOutputFileName(offered);
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(title);
  if (dialogs.ExecModal(dialog) != QDialog::Accepted)
    return false;
  TFileHistory::RememberPrintFile(
      key, printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString());
  return true;
}

bool TReportPrinter::Print(IUserDialogs &dialogs, QWidget *parent, const QString &html,
                           const QUrl &baseUrl) {
  if (!AskToPrint(dialogs, parent, TPrintKind::Report, QStringLiteral("Print")))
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
