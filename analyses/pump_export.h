#pragma once
// One data pump export, without a window: every station's call, its block
// of the table written to the text file as it arrives and, for a workbook
// target, turned into the sheet's rows at once, so that when the last
// answer is in only the workbook's package is left to write. Used by the
// data pump dialog (on its export's thread) and bench-data-pump.
//
// Everything the export needs is in the TPumpRun, composed beforehand: the
// export touches nothing of the cube or of any widget. The text file is
// written in the Windows code page the analyser's text files use.

#include "analyses/pump_requests.h"
#include "service/soap/qeltavrows.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace tavro {

struct TPumpRun {
  QString fileName;
  QString textPath; // the table as text: the target, or a temporary file
  bool workbook = false;
  QString parameters;
  /// The ticked stations', audiences', measures' and surveys' names, for
  /// the sheet "exportparams" (PumpParametersSheet); may be empty.
  QList<QStringList> parameterNames;
  /// The decimal places of the figures by column (PumpColumnPlaces).
  QMap<int, int> columnPlaces;
  QString header;
  QStringList stations;
  QList<TGetDataV1Params> requests;
  std::shared_ptr<IQELTavroWS> service;
  int parallel = PumpParallelCalls; // calls at a time
};

/// The export itself, blocking: the table to the text file and, for a
/// workbook, into its sheet "data". Stops after the station under way once
/// `stop` is set; the stations done are written all the same. Raises
/// EAnalysisError (files) and the service's errors.
void ExportPump(const TPumpRun &run, const std::atomic_bool &stop,
                const std::function<void(int done, int total)> &stationDone);

} // namespace tavro
