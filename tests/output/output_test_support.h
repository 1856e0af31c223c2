#pragma once
// Helpers of the output tests: small result tables and conditions, and the
// real readers the files are checked with — openpyxl (through Debian's
// /usr/bin/python3 and read_xlsx.py), pdftotext, and LibreOffice
// headless. The readers that are optional on a developer's machine
// (pdftotext, LibreOffice) answer nothing when missing, so the test can
// skip; openpyxl is part of the project's set-up and its absence fails.

#include "report/report_conditions.h"
#include "report/result_table.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace tavro::test {

/// The conditions of a new report: every list at its first entry, "Survey"
/// enabled, no measure ticked.
inline TReportConditions PlainConditions() {
  TReportConditions c;
  c.tsaStation = {QStringLiteral("- National TSA -"), false};
  c.awareStation = {QStringLiteral("- None -"), false};
  c.firstPrefStation = {QStringLiteral("- None -"), false};
  c.secondPrefStation = {QStringLiteral("- None -"), false};
  c.reportingStation = {QStringLiteral("- None -"), false};
  c.reportingPeriod = {QStringLiteral("Auto"), false};
  c.whereListened = {QStringLiteral("Anywhere"), false};
  c.dayPartGroup = {QStringLiteral("- None -"), false};
  c.dayPart = {QStringLiteral("- None -"), false};
  c.listenersTo = {QStringLiteral("- None -"), false};
  c.notListenersTo = {QStringLiteral("- None -"), false};
  c.audience = {QStringLiteral("Adults 15+"), true};
  c.indexStation = {QStringLiteral("- None -"), false};
  c.indexAudience = {QStringLiteral("Adults 15+"), true};
  c.survey = {QStringLiteral("Q1 2024"), false};
  c.surveyEnabled = true;
  c.dayOfWeek = {QStringLiteral("All Week"), false};
  c.timeBand = {QStringLiteral("- None -"), false};
  c.platform = {QStringLiteral("Any"), false};
  c.crossoverDayPart = {QStringLiteral("- Any -"), false};
  return c;
}

/// The table with the figures a grid written by hand shows: every value
/// cell (below the headings, right of the labels) whose text reads as a
/// number in English gets that number, with the places its text shows.
/// The service's figures are more exact: tests of that build their table
/// from an answer (BuildResultTable).
inline TResultTable ShownFigures(TResultTable table) {
  const QLocale english(QLocale::English, QLocale::UnitedKingdom);
  for (int r = 1; r < table.RowCount(); ++r)
    for (int c = table.LabelColumns(); c < table.ColumnCount(); ++c) {
      const QString text = table.Cell(r, c).trimmed();
      bool ok = false;
      const double value = english.toDouble(text, &ok);
      if (!ok)
        continue;
      const qsizetype point = text.indexOf(QLatin1Char('.'));
      table.SetFigure(r, c, {value, point < 0 ? 0 : int(text.size() - point - 1)});
    }
  return table;
}

/// A result as the grid shows it: headings with their nine blanks, values
/// with thousands separators and their figures, a totals row.
inline TResultTable StationTable() {
  return ShownFigures(
      TResultTable({{QStringLiteral("         Station"), QStringLiteral("         Reach"),
                     QStringLiteral("         Reach %"), QStringLiteral("         Hours")},
                    {QStringLiteral("Capital FM"), QStringLiteral("1,234.50"),
                     QStringLiteral("12.25"), QStringLiteral("10,500.0")},
                    {QStringLiteral("Radio <Ä&B>"), QStringLiteral("n/a"), QStringLiteral("7.00"),
                     QStringLiteral("12.5")},
                    {QStringLiteral("Total (Y)"), QStringLiteral("2,000.00"),
                     QStringLiteral("19.25"), QStringLiteral("10,512.5")}},
                   1, true));
}

/// A result built as the grid builds it from an answer whose figures have
/// more places than the grid shows: Reach with 2 places, Hours with 1,
/// Reach % with 2, in English. Capital FM's Reach 612.8137450 shows as
/// "612.81"; Radio X has "n/a" and "-".
inline TResultTable ServiceTable() {
  TGridOptions options;
  options.decimals.fill(2);
  options.decimals[2] = 1; // Hours
  return BuildResultTable(QStringLiteral("Station~Reach~Hours~Reach %\\n"
                                         "Capital FM~612.8137450~10543.21875~12.3456789\\n"
                                         "Radio X~n/a~-~7.0049\\n"
                                         "zz(3)Total~612.8137450~10543.21875~19.3505789\\n"),
                          options, QLocale(QLocale::English, QLocale::UnitedKingdom));
}

/// The output of a program, or nothing when it cannot be run.
inline std::optional<QByteArray> RunProgram(const QString &program, const QStringList &arguments,
                                            int *exitCode = nullptr, int timeoutMs = 120000) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10000))
    return std::nullopt;
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return std::nullopt;
  }
  if (exitCode)
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return process.readAllStandardOutput();
}

/// The workbook as openpyxl reads it (see read_xlsx.py); `error` says why
/// when it could not be read.
inline QJsonArray ReadXlsx(const QString &path, QString *error) {
  int code = -1;
  const std::optional<QByteArray> out =
      RunProgram(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TAVRO_OUTPUT_TEST_DIR "/read_xlsx.py"), path}, &code);
  if (!out || code != 0) {
    *error = code == 3 ? QStringLiteral("python3-openpyxl is not installed (scripts/setup)")
                       : QStringLiteral("openpyxl could not read %1 (exit %2)").arg(path).arg(code);
    return {};
  }
  return QJsonDocument::fromJson(*out).array();
}

/// The presentation as read_pptx.py reads it (Python's own zip and XML
/// readers, openpyxl for the embedded workbooks); `error` says why when it
/// could not be read.
inline QJsonObject ReadPptx(const QString &path, QString *error) {
  int code = -1;
  const std::optional<QByteArray> out =
      RunProgram(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TAVRO_OUTPUT_TEST_DIR "/read_pptx.py"), path}, &code);
  if (!out || code != 0) {
    *error = code == 3
                 ? QStringLiteral("python3-openpyxl is not installed (scripts/setup)")
                 : QStringLiteral("read_pptx.py could not read %1 (exit %2)").arg(path).arg(code);
    return {};
  }
  return QJsonDocument::fromJson(*out).object();
}

/// The text of a PDF as pdftotext lays it out; nothing without pdftotext.
inline std::optional<QString> PdfText(const QString &pdf) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    return std::nullopt;
  const auto out = RunProgram(QStringLiteral("pdftotext"),
                              {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!out)
    return std::nullopt;
  return QString::fromUtf8(*out);
}

/// Each page's text of a PDF as `pdftotext -layout -f N -l N` gives it
/// (ligatures as their letters);
/// nothing without pdftotext and pdfinfo.
inline std::optional<QStringList> PdfPageTexts(const QString &pdf) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    return std::nullopt;
  const auto info = RunProgram(QStringLiteral("pdfinfo"), {pdf});
  if (!info)
    return std::nullopt;
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(*info));
  if (!m.hasMatch())
    return QStringList();
  QStringList pages;
  for (int page = 1; page <= m.captured(1).toInt(); ++page) {
    const QString n = QString::number(page);
    const auto out = RunProgram(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), QStringLiteral("-f"), n,
                                 QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
    // NFKC: the ligatures a PDF font draws ("ﬀ") read as their letters.
    pages << (out ? QString::fromUtf8(*out).normalized(QString::NormalizationForm_KC) : QString());
  }
  return pages;
}

/// What is wrong with the printed pages of a report table (`pages` as
/// PdfPageTexts gives them): a page without the label column's heading
/// `labelHeading` and one of the value headings `valueHeadings` above its
/// first row; a row label (`rowLabels`) not whole on its line (broken, or
/// split over two pages); a page whose first row is the totals line
/// `totalsLabel`. Empty when the pages are right.
inline QStringList PrintedTableFaults(const QStringList &pages, const QString &labelHeading,
                                      const QStringList &valueHeadings,
                                      const QStringList &rowLabels, const QString &totalsLabel) {
  QStringList faults;
  QStringList labels = rowLabels;
  if (!totalsLabel.isEmpty())
    labels << totalsLabel;
  const auto startsWithLabel = [&](const QString &line) {
    for (const QString &label : labels)
      if (line.startsWith(label) &&
          (line.size() == label.size() || line.at(label.size()).isSpace()))
        return true;
    return false;
  };
  const auto startsWithFirstWord = [&](const QString &line) {
    for (const QString &label : labels) {
      const QString word = label.section(QLatin1Char(' '), 0, 0);
      if (line.startsWith(word) && (line.size() == word.size() || line.at(word.size()).isSpace()))
        return true;
    }
    return false;
  };
  for (int p = 0; p < pages.size(); ++p) {
    const QString where = QStringLiteral("page %1: ").arg(p + 1);
    QStringList above;
    QString first;
    for (const QString &raw : pages[p].split(QLatin1Char('\n'))) {
      const QString line = raw.trimmed();
      if (line.isEmpty())
        continue;
      if (startsWithLabel(line)) {
        if (first.isEmpty())
          first = line;
      } else if (startsWithFirstWord(line)) {
        faults << where + QStringLiteral("a row label is broken: \"%1\"").arg(line);
      } else if (first.isEmpty()) {
        above << line;
      }
    }
    if (first.isEmpty()) {
      faults << where + QStringLiteral("no row of the table");
      continue;
    }
    const QString head = above.join(QLatin1Char('\n'));
    if (!head.contains(labelHeading))
      faults << where + QStringLiteral("no heading \"%1\" above the rows").arg(labelHeading);
    if (std::none_of(valueHeadings.begin(), valueHeadings.end(),
                     [&](const QString &h) { return head.contains(h.section(' ', 0, 0)); }))
      faults << where + QStringLiteral("no value heading above the rows");
    if (!totalsLabel.isEmpty() && first.startsWith(totalsLabel))
      faults << where + QStringLiteral("the totals line starts the page");
  }
  return faults;
}

/// The page sizes pdfinfo reports ("595.276 x 841.89 pts (A4)").
inline std::optional<QString> PdfInfo(const QString &pdf) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
    return std::nullopt;
  const auto out = RunProgram(QStringLiteral("pdfinfo"), {pdf});
  if (!out)
    return std::nullopt;
  return QString::fromUtf8(*out);
}

/// Converts `file` with LibreOffice headless to `format` ("pdf", or an
/// extension and a filter: "potx:Impress MS PowerPoint 2007 XML Template") into
/// `outDir`, with a profile of its own; answers the converted file, or
/// nothing when LibreOffice is missing or fails.
inline std::optional<QString> ConvertWithLibreOffice(const QString &file, const QString &format,
                                                     const QString &outDir) {
  QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (office.isEmpty())
    office = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
  if (office.isEmpty())
    return std::nullopt;
  const QString profile = QDir(outDir).filePath(QStringLiteral("lo-profile"));
  int code = -1;
  const auto out = RunProgram(
      office,
      {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
       QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
       QStringLiteral("--outdir"), outDir, file},
      &code, 180000);
  // "potx:Impress MS PowerPoint 2007 XML Template" names the extension first.
  const QString converted = QDir(outDir).filePath(QFileInfo(file).completeBaseName() +
                                                  QLatin1Char('.') + format.section(':', 0, 0));
  if (!out || code != 0 || !QFileInfo::exists(converted))
    return std::nullopt;
  return converted;
}

/// One cell of a sheet read by ReadXlsx ("A1" -> {type, value, format, bold}).
inline QJsonObject XlsxCell(const QJsonArray &sheets, int sheet, const QString &cell) {
  return sheets.at(sheet)
      .toObject()
      .value(QStringLiteral("cells"))
      .toObject()
      .value(cell)
      .toObject();
}

} // namespace tavro::test
