#pragma once
// The report as one HTML page: a block of "conditions" (the selections
// behind the result) and the result grid as a table, filled into a
// template the user may edit. "Export to HTML" saves the page built from
// "exporttemplate.html", printing lays out the page built from
// "printtemplate.html".
//
// A template is any text holding the placeholders "[CONDITIONS]" and
// "[DATA]"; the first of each receives its block, a placeholder that is
// missing leaves its block out, and further occurrences stay as they are.
// Templates are read as raw bytes and created with DefaultHtmlTemplate()
// when missing, never rewritten.
//
// Texts of the controls and of the cells are HTML-escaped, so a name with
// "<" or "&" shows as written; the two blocks are built and placed apart,
// so no text in one can move into the other. Cell texts are otherwise
// copied as they stand (headings keep their leading blanks).
//
// Character set: the blocks are UTF-8. A template that declares no
// character set gets <meta charset="utf-8"> (after its <head> or <html>
// tag, else at the start), so browsers read "£" and accented names right;
// in a template that declares another character set every non-ASCII
// character of the blocks is written as a numeric character reference,
// which reads right whatever the set.

#include "report/report_conditions.h"
#include "report/result_table.h"

#include <QByteArray>
#include <QString>

namespace tavro {

inline constexpr QLatin1String ExportTemplateName{"exporttemplate.html"};
inline constexpr QLatin1String PrintTemplateName{"printtemplate.html"};
/// The page handed to printing, in the private temporary folder.
inline constexpr QLatin1String PrintPageName{"tempiefile.html"};

/// The template written when none exists.
QByteArray DefaultHtmlTemplate();

/// The conditions block: one table row per condition in force.
/// `today` is the date as the heading shows it (the user's short format).
QString ConditionsRows(const TReportConditions &conditions, const QString &today);

/// The data block: one row per grid row (per grid column when `invert`),
/// every cell of the grid, headings and labels included, without the
/// blanks before headings. With `blockColumns` (for printing a table wider
/// than the page) the value columns come in blocks of at most that many,
/// one under the other, each block repeating the label columns and the
/// heading row, a blank row between blocks; 0 keeps every column in one.
QString DataRows(const TResultTable &table, bool invert, int blockColumns = 0);

/// The template with its first "[CONDITIONS]" and first "[DATA]" replaced
/// by the blocks (and the character set declared, see above).
QByteArray FillHtmlTemplate(const QByteArray &htmlTemplate, const QString &conditions,
                            const QString &data);
/// The same page as text, from the template's text (DecodeHtmlPage of its
/// bytes): what printing lays out. The blocks go in as they are, whatever
/// character set the template declares; the page reads as the bytes
/// FillHtmlTemplate makes do.
QString FillHtmlTemplateText(const QString &templateText, const QString &conditions,
                             const QString &data);

/// The whole page for the template file `templatePath` (created with the
/// default when missing). Raises EOutputError naming the template when it
/// cannot be read or created.
QByteArray ReportAsHtml(const QString &templatePath, const TReportConditions &conditions,
                        const TResultTable &table, const QString &today, int blockColumns = 0);

/// What a print is made of, before it is laid out on paper: the print
/// template (read or created as ReportAsHtml does), the conditions block
/// and the table as displayed. Printing cuts the table into pages itself
/// (see LayOutReportPrint), so the data block is made there.
struct TPrintSource {
  QByteArray htmlTemplate;
  QString conditions;
  TResultTable table;
  bool invert = false;
};

/// The print of the template file `templatePath` (created with the default
/// when missing). Raises EOutputError as ReportAsHtml does.
TPrintSource PrintSourceOf(const QString &templatePath, const TReportConditions &conditions,
                           const TResultTable &table, const QString &today);

/// The text of a template or page file, decoded by the character set it
/// declares (UTF-8 when it declares none or one this program does not
/// know).
QString DecodeHtmlPage(const QByteArray &page);

} // namespace tavro
