#pragma once
// TReportPrinter: printing the report page. It keeps the printer settings
// of the program's run: the page set-up dialog changes them and the next
// print or preview uses them. The report's print (PrintReport,
// PreviewReport, and PrintReportToPdf for tavro-report) is laid out by
// LayOutReportPrint, which cuts the table into pages itself; any other
// HTML page (Print, Preview) is laid out by QTextDocument
// within the printer's margins (2 cm when it has none) and broken into
// pages wherever its page ends. Both go to the print dialog of the
// platform, whose "Print to File" gives a PDF.
//
// Every dialog runs through IUserDialogs::ExecModal, so tests answer them.

#include "output/html_page.h"
#include "report/result_table.h"

#include <QPageLayout>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

namespace tavro {

class IUserDialogs;

/// The layout of A4 portrait with the print's own margins, which
/// PrintReportToPdf uses.
QPageLayout PdfPageLayout();

/// A report laid out on the pages of a printer: the print template's page
/// whose data table is cut into pages here, not by the text layout, so
/// that
/// - every page of the table starts with the column headings;
/// - a row is never split across two pages;
/// - the totals line never starts a page alone: the row before it goes
///   over with it;
/// - a table wider than the page prints in blocks of columns, each block
///   starting on a new page and repeating the row labels;
/// - figures are right-aligned, and the row labels take the width the
///   figures leave.
/// The document is laid out in the printer's own units (its paint device
/// is the printer), each page numbered at its foot; `page` is the
/// filled template as laid out, `pages` how many pages it prints on. Window printing,
/// the preview and tavro-report's PDF files all print through this.
struct TReportPrint {
  QByteArray page;
  std::unique_ptr<QTextDocument> document;
  int pages = 0;
  /// Paper kept around the document beyond the printer's own margins,
  /// in printer pixels (at least 2 cm in all).
  double margin = 0;
  TReportPrint();
  TReportPrint(TReportPrint &&) noexcept;
  TReportPrint &operator=(TReportPrint &&) noexcept;
  ~TReportPrint();
};
TReportPrint LayOutReportPrint(const TPrintSource &source, QPrinter &printer,
                               const QUrl &baseUrl = QUrl());

/// Prints a report laid out by LayOutReportPrint on `printer`. Raises
/// EOutputError when the printer (or its PDF file) fails.
void PrintReport(const TPrintSource &source, QPrinter &printer, const QUrl &baseUrl = QUrl());

/// The report as a PDF file of A4 portrait pages (PdfPageLayout), as
/// tavro-report writes it. Raises EOutputError when it cannot be written.
void PrintReportToPdf(const TPrintSource &source, const QString &path);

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

  /// The report's print (see LayOutReportPrint) after the print dialog;
  /// answers false when cancelled. Raises EOutputError when the printer
  /// fails.
  bool PrintReport(IUserDialogs &dialogs, QWidget *parent, const TPrintSource &source,
                   const QUrl &baseUrl);
  /// The report's pages as they will print.
  void PreviewReport(IUserDialogs &dialogs, QWidget *parent, const TPrintSource &source,
                     const QUrl &baseUrl);

  /// The page set-up dialog (paper, orientation, margins) for the next
  /// print. Answers whether the choice was confirmed.
  bool PageSetup(IUserDialogs &dialogs, QWidget *parent);

  /// Shows the print dialog for a print of `kind`, offering the file that
  /// kind last went to (OfferedPrintFile), and remembers the choice when it
  /// is confirmed. Answers whether it was.
  bool AskToPrint(IUserDialogs &dialogs, QWidget *parent, TPrintKind kind, const QString &title);

private:
  void preview(IUserDialogs &dialogs, QWidget *parent,
               const std::function<void(QPrinter &)> &paint);

  std::unique_ptr<QPrinter> m_printer;
};

} // namespace tavro
