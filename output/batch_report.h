#pragma once
// Running a saved report without a window (tavro-report): the report file's
// definition turned into the same selection the main window reads after
// "Load Report", the same request (or series of requests), the same order
// and the same table as the grid shows; then its outputs.
//
// What the main window's lists would offer decides as it does there: with a
// TSA station chosen, the reporting, index and listener stations must be
// the TSA station or its competitors; the selectors' ticks are read from
// the file's station and audience lists in the selectors' order. Choices a
// file does not hold (every single choice in files older than version 5)
// come from the options; "--survey latest" follows the newest wave.

#include "output/html_page.h"
#include "report/data_request.h"
#include "report/report_conditions.h"
#include "report/result_table.h"
#include "report/tavro_report.h"

#include <QString>

#include <functional>
#include <optional>

namespace tavro {

class TLocalRadioCube;

/// Choices given on the command line; an empty text leaves the file's.
struct TBatchChoices {
  QString tsaStation;       // a station's name, or "national"
  QString reportingStation; // a station's name, or "none"
  QString audience;         // an audience's name, or "all"
  QString indexAudience;    // an audience's name, or "all"
  QString indexStation;     // a station's name, or "none"
  QString survey;           // "latest" or a survey's name
  bool invertOutput = false;
};

/// A report ready to be asked for.
struct TBatchReport {
  TReportSelection selection;
  const TLocalTAVROQuestion *downQuestion = nullptr;
  TSortState sort;
  QString preferredOrder;
  TGridOptions gridOptions;
  TReportConditions conditions;
};

/// A choice that cannot be made (a name the cube does not have, a report
/// that cannot be built); the message is meant for the user.
class EBatchError : public std::runtime_error {
public:
  explicit EBatchError(const QString &message) : std::runtime_error(message.toStdString()) {}
  QString Message() const { return QString::fromStdString(what()); }
};

/// The selection, order and grid options of a loaded definition. Raises
/// EBatchError for a choice the cube cannot make.
TBatchReport PrepareBatchReport(const TTavroReport &definition, TLocalRadioCube &cube,
                                const TBatchChoices &choices);

/// Asks for the report as BuildReport does (one call, or the series for a
/// second Down breakdown) and answers the table the grid would show.
/// Raises EBatchError when a series cannot give rows, and the service's
/// errors as they come.
TResultTable RunBatchReport(const TBatchReport &report, const TRequestCall &call);

/// The output formats of tavro-report.
enum class TBatchFormat { Xlsx, Csv, Txt, Html, Pdf, Png };
/// "xlsx", "csv", "txt", "html", "pdf", "png"; none for anything else.
std::optional<TBatchFormat> BatchFormatOf(const QString &name);
QString BatchFormatSuffix(TBatchFormat format);

/// The outputs that need the GUI library, given by the program: the
/// printed report as a PDF (laid out on pages as the window prints it),
/// and the chart of the report's chart type (its output tab; the bar chart
/// for "Report") as a PNG picture.
struct TBatchRenderers {
  std::function<void(const TPrintSource &print, const QString &path)> pdf;
  std::function<void(const TResultTable &table, int outputTab, const QString &path)> png;
};

/// Writes the report's output to `path`, whole or not at all: "xlsx" a
/// workbook of one sheet (heading lines and the table), "txt" the text
/// export with its heading lines, "csv" the table alone as CSV (as the
/// tool bar's export), "html" the page of the export template, "pdf" the page of
/// the print template. `today` is the date the heading lines name; `title`
/// names the sheet. Raises EOutputError when the file cannot be written.
void WriteBatchOutput(TBatchFormat format, const TBatchReport &report, const TResultTable &table,
                      int outputTab, const QString &path, const QString &today,
                      const QString &title, const TBatchRenderers &renderers);

} // namespace tavro
