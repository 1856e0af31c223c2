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
// left out. The figures of the sheet "data" are rounded to their measure's
// decimal places and carry a number format with that many ("#,##0.00"), as
// the result grid shows them; the formats are added to the workbook's
// styles (those already there are used again).
//
// The sheet "exportparams" holds the parameters text in A1, where a later
// export reads it back; B1 says what it is, and from row 3 on the same
// selections are listed by name under a heading row.

#include "analyses/analysis_rules.h"

#include <QByteArray>
#include <QList>
#include <QMap>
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
  /// From row `firstRow` on (1 = the first), the figures (plain decimal
  /// numbers) of each column `places` names (0 = A) are rounded to that
  /// many decimals and shown with that many (NumberFormatCode). Set before
  /// the first row.
  void SetColumnPlaces(int firstRow, const QMap<int, int> &places);
  void Append(const QString &text);
  void AppendRow(const QStringList &cells);
  /// The number format codes the cells so far use.
  QStringList FormatCodes() const { return m_codes; }
  /// The worksheet part. `styles` gives the workbook's cell style (its
  /// index among the cell formats) for each code of FormatCodes; cells of
  /// a code it lacks get no style.
  QByteArray Finish(const QMap<QString, int> &styles = {});

private:
  QString m_pending;           // text after the last complete line
  bool m_skipLineFeed = false; // the last piece ended in CR: a LF next belongs to it
  QByteArray m_rows;           // <row> elements so far, UTF-8; styles as marks (Finish)
  qsizetype m_rowCount = 0, m_lastRow = 0, m_lastColumn = 0;
  int m_firstFormattedRow = 1;
  QMap<int, int> m_places; // column -> decimal places
  QStringList m_codes;     // the format codes used, in order of first use
};

/// `stylesXml` (a workbook's styles part; empty for none) with a cell
/// format for each number format code of `codes`, reusing those that are
/// there already. `styleOfCode` receives each code's cell format index. A
/// part this cannot read (or one whose elements carry a prefix) is
/// answered unchanged, and no code gets a style.
QByteArray WithNumberFormats(const QByteArray &stylesXml, const QStringList &codes,
                             QMap<QString, int> &styleOfCode);

/// The rows of a tab-separated text with CR LF (or LF) line ends.
QList<QStringList> TabTableRows(const QString &text);

/// "A", "B", ... "Z", "AA" for column 0, 1, ... 25, 26.
QString ColumnName(int column);

/// Writes the two sheets into the workbook at `path`, creating the
/// workbook (and its folder) when the file does not exist. Raises
/// EAnalysisError.
void WritePumpWorkbook(const QString &path, const QString &parametersText, const QString &dataText);
/// The same with the sheet "data" made as the answers came
/// (TWorksheetWriter, finished here) and the selections by name under the
/// parameters text (PumpParametersSheet).
void WritePumpWorkbookSheet(const QString &path, const QList<QStringList> &parametersRows,
                            TWorksheetWriter &data);

/// The text of cell A1 of the workbook's sheet "exportparams" (its name
/// compared in lower case); empty when there is no such sheet or cell.
/// Raises EAnalysisError for a file that is not a valid workbook.
QString ReadPumpParameters(const QString &path);

} // namespace tavro
