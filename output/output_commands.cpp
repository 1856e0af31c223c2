/*
 * Runs the report output commands: each asks its dialog first, then builds and writes the page,
 * text or workbook under a busy cursor that ends with its scope, so it is never shown while a
 * dialog waits. Printing writes the page before and after the print dialog; exports also put
 * tab-separated text on the clipboard. TReportOutputs creates its workbook session only on first
 * use.
 */
#include "output/output_commands.h"

#include "foundation/user_dialogs.h"
#include "output/busy_cursor.h"
#include "output/html_page.h"
#include "output/output_files.h"
#include "output/text_export.h"

#include <QClipboard>
#include <QCursor>
#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>

namespace tavro {

namespace {

// The dialog opens where files of this kind were saved last.
QString askSaveFile(IUserDialogs &dialogs, const QString &caption, const QString &filter,
                    const QString &suffix) {
  return dialogs.SaveFileName(caption, QString(), filter, suffix);
}

void putOnClipboard(const QString &text) {
  // Without a clipboard the text is dropped and the command goes on.
  if (QClipboard *clipboard = QGuiApplication::clipboard())
    clipboard->setText(text);
}

QUrl templateBase() { return QUrl::fromLocalFile(TemplateFolder()); }

} // namespace

// Created on the first call in DefaultExportFolder(); later calls answer the same session until
// SetWorkbookFolder replaces it.
TWorkbookSession &TReportOutputs::Workbooks() {
  if (!m_workbooks)
    m_workbooks = std::make_unique<TWorkbookSession>(DefaultExportFolder());
  return *m_workbooks;
}

void TReportOutputs::SetWorkbookFolder(const QString &folder) {
  m_workbooks = std::make_unique<TWorkbookSession>(folder);
}

QString TodayText() { return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat); }

QByteArray ReportPage(const QString &templateName, const TReportConditions &conditions,
                      const TResultTable &table, int blockColumns) {
  // The busy cursor lasts while the template is filled and is restored on return or on an
  // exception.
  const TBusyCursor busy;
  return ReportAsHtml(TemplateFolder() + templateName, conditions, table, TodayText(),
                      blockColumns);
}

QString SaveHtmlPageCommand(IUserDialogs &dialogs, TSharedSaveDialog &saveDialog,
                            const QByteArray &page) {
  // The page's own filter first; the one the dialog last had stays on offer.
  QString filter = QStringLiteral("HTML pages (*.html *.htm)");
  // With "CSV files (*.csv)" left by a text export, the dialog offers "HTML pages (*.html
  // *.htm);;CSV files (*.csv)"; this command does not change saveDialog.filter.
  if (!saveDialog.filter.isEmpty())
    filter += QStringLiteral(";;") + saveDialog.filter;
  QString path =
      askSaveFile(dialogs, QStringLiteral("Export to HTML"), filter, QStringLiteral("html"));
  if (path.isEmpty())
    return {};
  // Only after the dialog closes with a path.
  const TBusyCursor busy;
  WriteFileWhole(path, page);
  return path;
}

TPrintSource ReportPrintSource(const TReportConditions &conditions, const TResultTable &table) {
  const TBusyCursor busy;
  return PrintSourceOf(TemplateFolder() + PrintTemplateName, conditions, table, TodayText());
}

bool PrintReportCommand(IUserDialogs &dialogs, TReportPrinter &printer, QWidget *parent,
                        const TPrintSource &print) {
  // The page first (as one table: the pages are cut for the printer the
  // dialog chooses), written even when the print is cancelled ...
  {
    // The block ends the busy cursor before the print dialog opens.
    const TBusyCursor busy;
    WriteFileWhole(PrivateTempFolder() + PrintPageName,
                   FillHtmlTemplate(print.htmlTemplate, print.conditions,
                                    DataRows(print.table, print.invert)));
  }
  // Cancelled: the unpaginated page stays on disk.
  if (!printer.PrintReport(dialogs, parent, print, templateBase()))
    return false;
  // ... then as it was laid out on the pages.
  const TBusyCursor busy;
  WriteFileWhole(PrivateTempFolder() + PrintPageName,
                 LayOutReportPrint(print, printer.Printer(), templateBase()).page);
  return true;
}

void PreviewReportCommand(IUserDialogs &dialogs, TReportPrinter &printer, QWidget *parent,
                          const TPrintSource &print) {
  printer.PreviewReport(dialogs, parent, print, templateBase());
}

bool PrintSetupCommand(IUserDialogs &dialogs, TReportPrinter &printer, QWidget *parent) {
  return printer.PageSetup(dialogs, parent);
}

QString ExportTextCommand(IUserDialogs &dialogs, TSharedSaveDialog &saveDialog,
                          const TReportConditions &conditions, const TResultTable &table,
                          bool withHeading) {
  // With the heading the tab-separated text; the grid alone as CSV.
  saveDialog.filter =
      withHeading ? QStringLiteral("TXT (*txt)") : QStringLiteral("CSV files (*.csv)");
  QString path = askSaveFile(
      dialogs, withHeading ? QStringLiteral("Export to Text") : QStringLiteral("Export to CSV"),
      saveDialog.filter, withHeading ? QStringLiteral("txt") : QStringLiteral("csv"));
  if (path.isEmpty())
    return {};
  const TBusyCursor busy;
  // The clipboard gets tab-separated text either way: it pastes into a
  // spreadsheet cell by cell.
  const QString text = ReportAsText(conditions, table, TodayText(), withHeading);
  // The clipboard is set before the file is written, so it keeps the text even if writing fails.
  putOnClipboard(text);
  WriteFileWhole(path,
                 withHeading ? TextFileBytes(text) : GridAsCsv(table, conditions.invertOutput));
  return path;
}

QString ExportWorkbookCommand(IUserDialogs &dialogs, TWorkbookSession &session,
                              const TReportConditions &conditions, const TResultTable &table) {
  QString path;
  {
    const TBusyCursor busy;
    // The text is taken before the sheet is moved into the session; the clipboard is set only
    // after AddSheet succeeds.
    TWorkbookSheet sheet = BuildWorkbookSheet(conditions, table, TodayText());
    const QString text = SheetAsText(sheet);
    path = session.AddSheet(std::move(sheet));
    putOnClipboard(text);
  }
  if (dialogs.OpenDocument(path))
    return path;
  // No spreadsheet program: where the workbook is, and its folder on offer.
  ShowWrittenFile(dialogs,
                  QStringLiteral("The report was saved in the workbook \"%1\", but no "
                                 "spreadsheet program could be started to open it.")
                      .arg(ShownPath(path)),
                  path);
  return path;
}

void ShowWrittenFile(IUserDialogs &dialogs, const QString &message, const QString &path) {
  if (dialogs.MessageDlg(message, TMsgDlgType::Information, mbOK | mbOpenFolder) != mrOpenFolder)
    return;
  // The folder is opened as a file URL; if that fails, a second message says so.
  const QString folder = QFileInfo(path).absolutePath();
  if (!dialogs.OpenDocument(QUrl::fromLocalFile(folder).toString()))
    dialogs.MessageDlg(QStringLiteral("No file manager could be started to show the folder \"%1\".")
                           .arg(ShownPath(folder)),
                       TMsgDlgType::Information, mbOK);
}

} // namespace tavro
