/*
 * Streams one data pump export. The header is written first. Then each station's answer, in
 * request order, goes as its block to the text file and, for a workbook, the same text goes to the
 * sheet writer. The workbook is written only after the text file is closed.
 */
#include "analyses/pump_export.h"

#include "analyses/analysis_rules.h"
#include "analyses/pump_requests.h"
#include "analyses/pump_workbook.h"
#include "foundation/cp1252.h"
#include "output/output_files.h"

#include <QFile>

namespace tavro {

void ExportPump(const TPumpRun &run, const std::atomic_bool &stop,
                const std::function<void(int done, int total)> &stationDone) {
  QFile out(run.textPath);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EAnalysisError(QStringLiteral("\"%1\" cannot be written: %2")
                             .arg(ShownPath(run.textPath), out.errorString()));
  TWorksheetWriter sheet;
  sheet.SetColumnPlaces(3, run.columnPlaces); // rows 1 and 2 are the headings
  auto write = [&](const QString &text) {
    // Flushing after each block raises a failure at once and leaves the file holding every station
    // written before it.
    if (out.write(ToCp1252(text)) < 0 || !out.flush())
      throw EAnalysisError(QStringLiteral("\"%1\" cannot be written: %2")
                               .arg(ShownPath(run.textPath), out.errorString()));
    if (run.workbook)
      sheet.Append(text);
  };
  write(run.header);
  int done = 0;
  const int total = int(run.requests.size());
  RunPumpRequests(*run.service, run.requests, run.parallel, [&](int index, const QString &answer) {
    write(PumpStationBlock(run.stations[index], answer) + QStringLiteral("\r\n"));
    stationDone(++done, total);
    // False once stop is set, so no station after this one is handed on.
    return !stop;
  });
  out.close();
  if (run.workbook)
    WritePumpWorkbookSheet(run.fileName, PumpParametersSheet(run.parameters, run.parameterNames),
                           sheet);
}

} // namespace tavro
