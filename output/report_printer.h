#pragma once
// TReportPrinter: printing the report page. It keeps the printer settings
// of the program's run: the page set-up dialog changes them and the next
// print or preview uses them. A page is laid out as HTML by QTextDocument
// (within the printer's margins, 2 cm when it has none, broken into pages
// by its page size) and handed
// to the print dialog of the platform, whose "Print to File" gives a PDF.
//
// Every dialog runs through IUserDialogs::ExecModal, so tests answer them.

#include "report/result_table.h"

#include <QPageLayout>
#include <QString>
#include <QUrl>

#include <memory>

class QPrinter;
class QWidget;

namespace tavro {

class IUserDialogs;

/// Lays an HTML page out as printing does and writes it as a PDF file
/// (A4, portrait). Raises EOutputError when the file cannot be written.
void PrintHtmlToPdf(const QString &html, const QString &path);

/// How many value columns of `table` (transposed when `invert`) fit across
/// the printable width of `layout` beside the label columns, in the print's
/// 10-point font, each column as wide as its widest figure or heading word;
/// 0 when the whole table fits. For DataRows' column blocks: a wide report
/// prints in blocks that repeat the row labels, never a figure broken
/// inside itself.
int PrintBlockColumns(const TResultTable &table, bool invert, const QPageLayout &layout);

/// The layout of A4 portrait with the print's own margins, which
/// PrintHtmlToPdf uses.
QPageLayout PdfPageLayout();

/// The file a print of one kind should offer before its dialog opens:
/// - `remembered`, the file this kind last went to, when there is one;
/// - when the printer last wrote another kind's file (`current`), a file
///   `name` beside that one, so a chart never overwrites the report's PDF;
/// - otherwise nothing: the printer stays as the user left it.
QString OfferedPrintFile(const QString &remembered, const QString &current, const QString &name);

/// What is printed: the report page or the chart. Each remembers its own
/// output file between runs.
enum class TPrintKind { Report, Chart };

class TReportPrinter {
public:
  TReportPrinter();
  ~TReportPrinter();
  TReportPrinter(const TReportPrinter &) = delete;
  TReportPrinter &operator=(const TReportPrinter &) = delete;

  /// The printer settings, made on first use (asking the system for its
  /// printers can take a moment, so not at start-up).
  QPrinter &Printer();

  /// Shows the print dialog and prints `html` when it is confirmed.
  /// `baseUrl` resolves relative addresses of the page (its pictures).
  /// Answers false when cancelled; raises EOutputError when the printer
  /// (or the PDF file) fails.
  bool Print(IUserDialogs &dialogs, QWidget *parent, const QString &html, const QUrl &baseUrl);

  /// Shows the page as it will print, with the preview's own print button.
  void Preview(IUserDialogs &dialogs, QWidget *parent, const QString &html, const QUrl &baseUrl);

  /// The page set-up dialog (paper, orientation, margins) for the next
  /// print. Answers whether the choice was confirmed.
  bool PageSetup(IUserDialogs &dialogs, QWidget *parent);

  /// Shows the print dialog for a print of `kind`, offering the file that
  /// kind last went to (OfferedPrintFile), and remembers the choice when it
  /// is confirmed. Answers whether it was.
  bool AskToPrint(IUserDialogs &dialogs, QWidget *parent, TPrintKind kind, const QString &title);

private:
  std::unique_ptr<QPrinter> m_printer;
};

} // namespace tavro
