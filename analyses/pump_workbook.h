#pragma once
// The data pump's workbooks (.xlsx): the table goes into the sheet "data"
// and the parameters text into cell A1 of the sheet "exportparams", both
// from A1. Used by the data pump dialog (analyses/frm_data_pump.h).
//
// Nothing of the user's is lost: an existing workbook is patched, not
// rebuilt. Only the two sheets' parts change (a missing sheet is added with
// its relationship and content type); every other part of the package,
// other sheets, styles, charts and names included, is kept byte for byte.
// The file is replaced in one step, so a failure leaves it as it was. A file
// that is not a valid workbook is refused (EAnalysisError naming it) and
// left untouched.
//
// Cells: texts that read as plain decimal numbers ("12", "-3.25") become
// numeric cells; everything else is an inline text cell. Empty cells are
// left out.

#include "analyses/analysis_rules.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tavro {

/// The worksheet part for a table of rows of cells, from A1.
QByteArray WorksheetXml(const QList<QStringList> &rows);

/// The worksheet part of a tab-separated text, built while the text
/// arrives in pieces: Append each piece as it comes, Finish once at the
/// end. The lines are split as TabTableRows splits the whole text (CR LF,
/// CR or LF; a last line end ends the last line), so the part is byte for
/// byte WorksheetXml(TabTableRows(all the pieces)).
class TWorksheetWriter {
public:
  void Append(const QString &text);
  void AppendRow(const QStringList &cells);
  QByteArray Finish();

private:
  QString m_pending;           // text after the last complete line
  bool m_skipLineFeed = false; // the last piece ended in CR: a LF next belongs to it
  QByteArray m_rows;           // <row> elements so far, UTF-8
  qsizetype m_rowCount = 0, m_lastRow = 0, m_lastColumn = 0;
};

/// The rows of a tab-separated text with CR LF (or LF) line ends.
QList<QStringList> TabTableRows(const QString &text);

/// "A", "B", ... "Z", "AA" for column 0, 1, ... 25, 26.
QString ColumnName(int column);

/// Writes the two sheets into the workbook at `path`, creating the
/// workbook (and its folder) when the file does not exist. Raises
/// EAnalysisError.
void WritePumpWorkbook(const QString &path, const QString &parametersText, const QString &dataText);
/// The same with the sheet "data" already made (TWorksheetWriter).
void WritePumpWorkbookSheet(const QString &path, const QString &parametersText,
                            const QByteArray &dataSheetXml);

/// The text of cell A1 of the workbook's sheet "exportparams" (its name
/// compared in lower case); empty when there is no such sheet or cell.
/// Raises EAnalysisError for a file that is not a valid workbook.
QString ReadPumpParameters(const QString &path);

} // namespace tavro
