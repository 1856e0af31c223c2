#pragma once
// The output commands of the main window: "Export to HTML", "Print",
// "Print Preview", "Print Setup", "Export to Text" / "Export to CSV" and
// "Export to Excel". Each takes the dialogs and what it reads (the
// conditions and the result table as displayed, never widgets); the main
// window's slots only call them inside RunCommand.
//
// TReportOutputs is what the outputs keep for the program's run: the
// shared save dialog's filter and folder, the printer settings and the
// session workbook. The main window owns one (as a child object).
//
// The busy cursor is shown while a page, text or workbook is built and
// written, and restored on every path, failures included; never while a
// dialog waits for the user.

#include "output/report_printer.h"
#include "output/workbook_export.h"
#include "report/report_conditions.h"
#include "report/result_table.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tavro {

class IUserDialogs;

/// The state of the main window's save dialog that outlives one command:
/// the filter last set on it (text export sets "TXT (*txt)", and the next
/// command finds it there). The folder is the dialogs' own: the one last
/// used for the kind of file.
struct TSharedSaveDialog {
  QString filter = QStringLiteral("TAVRO Reports (*.rep)");
};

class TReportOutputs : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  TSharedSaveDialog saveDialog;
  TReportPrinter printer;
  /// The session workbook, in DefaultExportFolder() unless set before the
  /// first export.
  TWorkbookSession &Workbooks();
  void SetWorkbookFolder(const QString &folder);

private:
  std::unique_ptr<TWorkbookSession> m_workbooks;
};

/// Today's date as the heading lines show it (the user's short format).
QString TodayText();

/// The report page for the template `templateName` of the template
/// folder ("exporttemplate.html" or "printtemplate.html", created with
/// the default when missing), dated today. `blockColumns` splits a wide
/// table into blocks of columns for printing (see DataRows).
QByteArray ReportPage(const QString &templateName, const TReportConditions &conditions,
                      const TResultTable &table, int blockColumns = 0);

/// "Export to HTML" once the page is built: saved where the user says.
/// Answers the file written, empty when cancelled.
QString SaveHtmlPageCommand(IUserDialogs &dialogs, TSharedSaveDialog &saveDialog,
                            const QByteArray &page);

/// The report's print from "printtemplate.html" of the template folder
/// (created with the default when missing), dated today.
TPrintSource ReportPrintSource(const TReportConditions &conditions, const TResultTable &table);

/// "Print" of the report: the page written to "tempiefile.html" in the
/// private temporary folder (even when the print is cancelled), then laid
/// out on the printer's pages after the print dialog (headings on every
/// page, see LayOutReportPrint) and written again as laid out. Answers
/// whether it printed.
bool PrintReportCommand(IUserDialogs &dialogs, TReportPrinter &printer, QWidget *parent,
                        const TPrintSource &print);

/// "Print Preview" of the report: its pages as they will print.
void PreviewReportCommand(IUserDialogs &dialogs, TReportPrinter &printer, QWidget *parent,
                          const TPrintSource &print);

/// "Print Setup": the page set-up dialog for the next print.
bool PrintSetupCommand(IUserDialogs &dialogs, TReportPrinter &printer, QWidget *parent);

/// "Export to Text" (`withHeading`) and the tool bar's "Export to CSV"
/// (grid only): the text on the clipboard and in the file the user
/// names. Answers the file written, empty when cancelled.
QString ExportTextCommand(IUserDialogs &dialogs, TSharedSaveDialog &saveDialog,
                          const TReportConditions &conditions, const TResultTable &table,
                          bool withHeading);

/// "Export to Excel": a new sheet in the session workbook, which is then
/// opened with the desktop's spreadsheet program; the sheet's text goes on
/// the clipboard too. Answers the workbook written.
QString ExportWorkbookCommand(IUserDialogs &dialogs, TWorkbookSession &session,
                              const TReportConditions &conditions, const TResultTable &table);

/// Tells the user where a file was written (`message` names it) and offers
/// its folder: "Open Folder" shows it in the desktop's file manager (or
/// says that none could be started).
void ShowWrittenFile(IUserDialogs &dialogs, const QString &message, const QString &path);

} // namespace tavro
