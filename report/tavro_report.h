#pragma once
// TTavroReport: the definition of the Standard Report as the last report
// build took it from the main window, and its report files (".rep").
//
// A report file is a flat little-endian record without header: int32
// values, flags as int32 1/0 (read: any non-zero low byte is true), texts
// as an int32 byte count and that many Windows-1252 bytes. The layout, by
// offset: 0 the three breakdown question identifiers; 12 the TSA station,
// the reporting station twice, the not-listened and the listened station,
// the audience (handles); 36 day of week, time band, periodicity, output
// tab, listening place; 56 the day-part group's handle; 60 the day part's
// identifier; 64 thirteen measure flags; 116 the format version (4);
// 120 the two unique reach flags; 128 the index station and the index
// audience (handles); 136 sort direction and sort column (one byte each);
// 138 the four index flags; 154 the two profile flags; 162 the audience
// list text, the station list text, the number of preferred order entries
// and the entries.
//
// Older files: a file that ends at offset 116 is version 0; versions 1 and
// 2 end after offset 153; version 3 ends after the two list texts; version
// 4 carries the preferred order. A field a file does not carry keeps its
// value of a new definition.
//
// Version 5 appends one more text (UTF-8) of "key=value" lines that keeps
// what the layout above cannot keep from one run to the next: every station,
// audience and day-part group choice by GUID and name, the survey and the
// ticked surveys by ID, the platform, the extended reach weeks, all the
// measure flags and "Use Stations Own Reporting Period" (files written
// before it was kept leave it unset: readers take the program's setting). Readers of version 4 stop
// before it, so they read version 5 files as before. On reading, a handle of this run wins;
// otherwise the GUID finds the item; what neither finds is listed in `unresolved`.
//
// Handles identify cube objects only within the run that wrote the file;
// a handle that matches no object of this run reads as no object.
//
// The references to cube entities are TCubeRef handles, so a definition
// that outlives a reload of a cube list (the audiences after the audience
// builder, say) reads a deleted entity as none rather than as freed memory.
//
// Saving writes a temporary file next to the target and renames it over
// the target, so a failed save leaves an existing file as it was. Reading
// checks every length against the file's size and refuses a truncated or
// corrupt file with EReportFileError, leaving the definition unchanged.

#include "cube/local_radio_cube.h"
#include "report/measures.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

class IUserDialogs;

// A report file that cannot be written or read; the message names the file.
class EReportFileError : public std::runtime_error {
public:
  explicit EReportFileError(const QString &message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &Message() const { return m_message; }

private:
  QString m_message;
};

class TTavroReport {
public:
  static constexpr int NoQuestion = -99;
  static constexpr int FileVersion = 5;

  int downQuestionId = 0;
  int down2QuestionId = NoQuestion;
  int acrossQuestionId = NoQuestion;
  TCubeRef<TLocalStation> tsaStation; // none: national TSA
  int whereListenedIndex = 0;
  int dayPartId = 0;
  TCubeRef<TLocalStation> reportingStation;
  TCubeRef<TLocalStation> notListenedStation;
  TCubeRef<TLocalStation> listenedStation;
  TCubeRef<TLocalDemographic> audience;
  TCubeRef<TLocalDemographic> indexAudience;
  int outputTab = 0;
  int periodicityIndex = 0;
  int dayOfWeek = 0;
  int timeBandIndex = 0;
  TCubeRef<TLocalStation> indexStation;
  // "<STATIONLIST>" + station fragments + "</STATIONLIST>"; empty for none.
  QString stationList;
  // "<DEMOGRAPHICLIST>" + audience fragments + "</DEMOGRAPHICLIST>".
  QString audienceList;

  // The measure flags, named as the request's parameters they feed
  // (bGetReach ... bGetCostEfficiency).
#define TAVRO_REPORT_FLAG(flag, caption, key, decimals, code, unit) bool flag = false;
  TAVRO_MEASURES(TAVRO_REPORT_FLAG)
#undef TAVRO_REPORT_FLAG

  int extendedReachWeeks = 0;
  std::uint8_t sortColumn = 0;    // 0: by row label; else a measure code
  std::uint8_t sortDirection = 0; // 0 ascending, 1 descending, 2 none
  TCubeRef<TLocalDayPartGroup> dayPartGroup;
  TCubeRef<TLocalTAVROQuestion> acrossQuestion;
  TCubeRef<TLocalTAVROQuestion> down2Question;
  TCubeRef<TLocalTAVROQuestion> downQuestion;
  QStringList preferredOrder;

  // Kept from format version 5 on (older files leave them as in a new
  // definition): choices the older layout holds only as handles of the run
  // that wrote the file, or not at all.
  TCubeRef<TLocalStation> awareStation;      // "Aware Of"
  TCubeRef<TLocalStation> firstPrefStation;  // "First Preference"
  TCubeRef<TLocalStation> secondPrefStation; // "Second Preference"
  int surveyId = 0;                          // "Survey"; 0 when none
  std::vector<int> tickedSurveyIds;          // the surveys selector's ticks, in list order
  int platformIndex = 0;                     // "Platform"
  // "Use Stations Own Reporting Period"; unset when the file predates it.
  std::optional<bool> useOwnPeriod;
  // Whether the measure flags came from the file's text (version 5), and
  // how many: 25 before the last three measures were added, MeasureCount
  // since; older files carry 21 of them.
  bool allMeasuresStored = false;
  int storedMeasures = 0;

  // After reading a file: the references it holds that match nothing in
  // this run, as "caption" or "caption \"name\"" (a handle written by an
  // earlier run of the program, an item deleted since).
  QStringList unresolved;

  // The flag of the measure at a position of the measure list ("Reach" 0
  // to "Cost Efficiency" 24).
  bool &MeasureFlag(int position);
  bool MeasureFlag(int position) const;

  // The list texts of the ticked stations / audiences; empty for none.
  static QString StationListText(const std::vector<TLocalStation *> &stations);
  static QString AudienceListText(const std::vector<TLocalDemographic *> &audiences);
  // Whether the lists name the station / audience of this GUID (the text
  // GUID=" followed by the GUID occurs in them).
  bool ListsStation(const QString &guid) const;
  bool ListsAudience(const QString &guid) const;

  // Sets the three question references from the identifiers: every cube
  // question is visited in cube order and a later question of the same
  // identifier wins.
  void FindQuestions(const TLocalTAVROQuestionList &questions);

  // The file's bytes as SaveToFile writes them.
  QByteArray FileBytes() const;
  // Writes the file; raises EReportFileError when it cannot be written.
  void SaveToFile(const QString &path) const;
  // Reads a file's bytes, resolving handles and question identifiers in
  // the cube. `fileName` names the file in messages. On EReportFileError
  // the definition is unchanged.
  void ReadBytes(const QByteArray &bytes, const TLocalRadioCube &cube, const QString &fileName);
  void LoadFromFile(const QString &path, const TLocalRadioCube &cube);
};

// The parts of the main window's "Save Report" and "Load Report" commands
// that need none of its controls.
//
// Asks for a file ("TAVRO Reports (*.rep)", default extension "rep") and
// saves the definition there. Answers false when the user cancels; a
// failed save raises EReportFileError. The file written goes to
// `savedPath` when given.
bool SaveReportCommand(IUserDialogs &dialogs, const TTavroReport &report,
                       QString *savedPath = nullptr);
// Asks for a file and reads it into a new definition, which it answers.
// None when the user cancels, or when the file is refused: then a message
// naming the file has been shown and the caller keeps its definition. The
// file read goes to `loadedPath` when given.
std::unique_ptr<TTavroReport> LoadReportCommand(IUserDialogs &dialogs, const TLocalRadioCube &cube,
                                                QString *loadedPath = nullptr);
// Reads the file `path` (a recently used report) as LoadReportCommand does
// after asking.
std::unique_ptr<TTavroReport>
LoadReportFileCommand(IUserDialogs &dialogs, const TLocalRadioCube &cube, const QString &path);

} // namespace tavro
