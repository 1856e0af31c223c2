/*
 * Turns a report into xlsx worksheets and keeps a session of exported workbooks in one folder.
 * BuildWorkbookSheet types each grid cell as text, number or empty, and transposes the grid for
 * Invert Output. SheetName makes a name the format accepts that is unique among the session's
 * sheets. WriteWorkbook writes all sheets through libxlsxwriter into a temporary file beside the
 * target and renames it over the target. TWorkbookSession::AddSheet appends one sheet and rewrites
 * the whole workbook each time, starting a new file when the last one written has changed or looks
 * open in a spreadsheet program.
 */
#include "output/workbook_export.h"

#include "output/output_files.h"
#include "output/text_export.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/stat.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace tavro {

namespace {

// The format's limits.
constexpr int MaxSheetNameLength = 31;
// Rows and columns per worksheet and characters per cell: WriteWorkbook refuses sheets beyond the
// first two and cuts cell text to the third.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;
constexpr int MaxCellText = 32767;

} // namespace

// For example, 2 decimals give "#,##0.00", and 0 or fewer give "#,##0".
QString NumberFormatCode(int decimals) {
  const QString places =
      decimals > 0 ? QStringLiteral(".") + QString(decimals, QLatin1Char('0')) : QString();
  return QStringLiteral("#,##0") + places;
}

namespace {

// Tabs become spaces so that SheetAsText's tab-joined lines keep one field per cell.
QString cellText(const QString &gridText) {
  QString text = TrimCell(gridText);
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text;
}

// A file that cannot be opened or read gives an empty hash, which never equals a stored one, so a
// removed workbook counts as changed.
QByteArray fileHash(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file))
    return {};
  return hash.result();
}

QString lxwReason(lxw_error error) { return QString::fromUtf8(lxw_strerror(error)); }

// Owns the libxlsxwriter workbook until it is closed.
struct TWorkbookCloser {
  // WriteWorkbook releases the pointer before its own close, so this deleter closes the workbook
  // only when a failure throws out earlier.
  void operator()(lxw_workbook *workbook) const { workbook_close(workbook); }
};

} // namespace

// A known figure makes a Number cell whose format follows the figure's places; the shown text is
// kept for column widths and SheetAsText. Empty text with no figure keeps the cell's default kind.
TSheetCell ValueCell(const QString &shown, const std::optional<TFigure> &figure) {
  TSheetCell cell;
  cell.text = shown;
  if (figure) {
    cell.kind = TSheetCell::Kind::Number;
    cell.number = figure->value;
    cell.numberFormat = NumberFormatCode(figure->places);
  } else if (!shown.isEmpty()) {
    cell.kind = TSheetCell::Kind::Text;
  }
  return cell;
}

TWorkbookSheet BuildWorkbookSheet(const TReportConditions &conditions, const TResultTable &table,
                                  const QString &today) {
  TWorkbookSheet sheet;
  // The audience text is only the wanted name; AddSheet passes it through SheetName before
  // writing.
  sheet.name = TrimCell(conditions.audience.text);
  sheet.headingLines = HeadingLines(conditions, today, THeadingKind::Workbook);

  // Typed in the grid's own orientation: row 0 holds headings, the label
  // columns labels, every other cell a value.
  QList<QList<TSheetCell>> cells;
  for (int r = 0; r < table.RowCount(); ++r) {
    QList<TSheetCell> row;
    for (int c = 0; c < table.ColumnCount(); ++c) {
      const QString text = cellText(table.Cell(r, c));
      // The heading row and the label columns are always text or Empty, never numbers.
      if (r == 0 || c < table.LabelColumns()) {
        TSheetCell label;
        label.text = text;
        label.kind = text.isEmpty() ? TSheetCell::Kind::Empty : TSheetCell::Kind::Text;
        row << label;
        continue;
      }
      row << ValueCell(text, table.Figure(r, c));
    }
    cells << row;
  }

  if (!conditions.invertOutput) {
    sheet.table = std::move(cells);
    // An empty table gets no header rows or columns.
    sheet.headerRows = table.IsEmpty() ? 0 : 1;
    sheet.headerColumns = table.IsEmpty() ? 0 : table.LabelColumns();
    return sheet;
  }
  // Column c becomes row c, so the label columns turn into header rows; a 3×4 grid with one label
  // column becomes 4 rows of 3, with 1 header row and 1 header column.
  for (int c = 0; c < table.ColumnCount(); ++c) {
    QList<TSheetCell> row;
    for (int r = 0; r < table.RowCount(); ++r)
      row << cells[r][c];
    sheet.table << row;
  }
  sheet.headerRows = table.IsEmpty() ? 0 : table.LabelColumns();
  sheet.headerColumns = table.IsEmpty() ? 0 : 1;
  return sheet;
}

QString SheetAsText(const TWorkbookSheet &sheet) {
  QString text;
  for (const QString &line : sheet.headingLines)
    text += line + QLatin1Char('\n');
  for (const QList<TSheetCell> &row : sheet.table) {
    QStringList cells;
    for (const TSheetCell &cell : row)
      cells << cell.text;
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return text;
}

QString SheetName(const QString &wanted, const QStringList &taken) {
  QString name;
  // Characters the format forbids in sheet names become "_", and control characters become spaces,
  // which simplified() then collapses.
  for (const QChar ch : wanted) {
    if (QStringLiteral("[]:*?/\\").contains(ch))
      name += QLatin1Char('_');
    else if (ch.unicode() < 0x20)
      name += QLatin1Char(' ');
    else
      name += ch;
  }
  name = name.simplified();
  const auto cut = [](const QString &text, int length) {
    // Counted in UTF-16 units, as spreadsheet programs count, never
    // splitting a surrogate pair.
    if (text.size() <= length)
      return text;
    // If the last unit kept would be a high surrogate, the cut stops one unit earlier so the pair
    // stays whole.
    return text.left(text.at(length - 1).isHighSurrogate() ? length - 1 : length);
  };
  // Applied after every cut, because cutting can leave a space or apostrophe at the new end.
  const auto tidy = [](QString text) {
    while (text.startsWith(QLatin1Char('\'')) || text.startsWith(QLatin1Char(' ')))
      text.remove(0, 1);
    while (text.endsWith(QLatin1Char('\'')) || text.endsWith(QLatin1Char(' ')))
      text.chop(1);
    return text;
  };
  name = tidy(cut(name, MaxSheetNameLength));
  if (name.isEmpty() || name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
    name = QStringLiteral("Report");
  const auto isTaken = [&taken](const QString &candidate) {
    return std::any_of(taken.begin(), taken.end(), [&](const QString &t) {
      return t.compare(candidate, Qt::CaseInsensitive) == 0;
    });
  };
  QString unique = name;
  // Names are compared without regard to case: a taken "Men" gives "Men (2)", then "Men (3)". The
  // base is cut so that base and suffix together stay within 31 units.
  for (int n = 2; isTaken(unique); ++n) {
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    unique = tidy(cut(name, MaxSheetNameLength - int(suffix.size()))) + suffix;
  }
  return unique;
}

void WriteWorkbook(const QString &path, const QList<TWorkbookSheet> &sheets) {
  const QString shown = ShownPath(path);
  const auto fail = [&](const QString &reason) {
    throw EOutputError(
        QStringLiteral("The workbook \"%1\" cannot be written: %2.").arg(shown, reason));
  };
  // Every sheet is checked before any file is made. Heading lines and table rows share the row
  // limit, and the widest row must fit the column limit.
  for (const TWorkbookSheet &sheet : sheets) {
    qsizetype columns = 1;
    for (const auto &row : sheet.table)
      columns = std::max(columns, row.size());
    if (sheet.headingLines.size() + sheet.table.size() > MaxRows || columns > MaxColumns)
      fail(QStringLiteral("the report has more rows or columns than a worksheet holds "
                          "(%1 rows and %2 columns); try it without \"Invert Output\"")
               .arg(MaxRows)
               .arg(MaxColumns));
  }

  // Written beside the target under a name of its own, then renamed over it.
  const QFileInfo target(path);
  QString temporaryPath;
  {
    // A hidden, unique name in the target's folder, kept after this block closes it. The guard
    // below deletes it on every path except a completed rename.
    QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") +
                           target.completeBaseName() + QStringLiteral(".XXXXXX.tmp"));
    reserve.setAutoRemove(false);
    if (!reserve.open())
      fail(reserve.errorString());
    temporaryPath = reserve.fileName();
  }
  struct TRemoveUnlessKept {
    QString path;
    bool keep = false;
    ~TRemoveUnlessKept() {
      if (!keep)
        QFile::remove(path);
    }
  } temporary{temporaryPath};

  {
    std::unique_ptr<lxw_workbook, TWorkbookCloser> workbook(
        workbook_new(QFile::encodeName(temporaryPath).constData()));
    if (!workbook)
      fail(QStringLiteral("the spreadsheet library could not start a workbook"));
    lxw_workbook *wb = workbook.get();

    // Headings bold, centred over value columns; texts among the values
    // ("n/a") right-aligned like the numbers around them.
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format *boldCentred = workbook_add_format(wb);
    format_set_bold(boldCentred);
    format_set_align(boldCentred, LXW_ALIGN_CENTER);
    lxw_format *rightText = workbook_add_format(wb);
    format_set_align(rightText, LXW_ALIGN_RIGHT);
    // One format per distinct code and boldness, created on first use and reused for every later
    // cell.
    std::map<std::pair<QString, bool>, lxw_format *> numberFormats;
    const auto formatFor = [&](const QString &code, bool isBold) {
      lxw_format *&f = numberFormats[{code, isBold}];
      if (!f) {
        f = workbook_add_format(wb);
        format_set_num_format(f, code.toUtf8().constData());
        if (isBold)
          format_set_bold(f);
      }
      return f;
    };

    for (const TWorkbookSheet &sheet : sheets) {
      lxw_worksheet *ws = workbook_add_worksheet(wb, sheet.name.toUtf8().constData());
      if (!ws)
        fail(QStringLiteral("the sheet name \"%1\" is not accepted").arg(sheet.name));
      lxw_row_t r = 0;
      for (const QString &line : sheet.headingLines)
        worksheet_write_string(ws, r++, 0, line.left(MaxCellText).toUtf8().constData(), nullptr);

      std::vector<int> widths;
      for (qsizetype tr = 0; tr < sheet.table.size(); ++tr, ++r) {
        const bool heading = tr < sheet.headerRows;
        const QList<TSheetCell> &row = sheet.table[tr];
        for (qsizetype c = 0; c < row.size(); ++c) {
          const TSheetCell &cell = row[c];
          const auto col = lxw_col_t(c);
          if (size_t(c) >= widths.size())
            widths.resize(size_t(c) + 1, 0);
          // Widths count UTF-16 units of the shown text, taking the longest in each column over
          // all rows, headings included.
          widths[size_t(c)] = std::max(widths[size_t(c)], int(cell.text.size()));
          const bool valueColumn = c >= sheet.headerColumns;
          // Heading cells are bold, and centred over value columns; text in value columns is
          // right-aligned, and label-column text gets no format.
          lxw_format *textFormat = heading       ? (valueColumn ? boldCentred : bold)
                                   : valueColumn ? rightText
                                                 : nullptr;
          switch (cell.kind) {
          case TSheetCell::Kind::Empty:
            // Blank cells are written only in heading rows, so that they carry the heading format;
            // elsewhere nothing is written.
            if (heading)
              worksheet_write_blank(ws, r, col, textFormat);
            break;
          case TSheetCell::Kind::Text:
            worksheet_write_string(ws, r, col, cell.text.left(MaxCellText).toUtf8().constData(),
                                   textFormat);
            break;
          case TSheetCell::Kind::Number:
            worksheet_write_number(ws, r, col, cell.number, formatFor(cell.numberFormat, heading));
            break;
          }
        }
      }
      for (size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::clamp(widths[c] + 2, 8, 60) * 1.0,
                             nullptr);
      // With 14 heading lines and 1 header row, the panes freeze below row 15 and right of the
      // header columns.
      if (!sheet.table.isEmpty())
        worksheet_freeze_panes(ws, lxw_row_t(sheet.headingLines.size() + sheet.headerRows),
                               lxw_col_t(sheet.headerColumns));
    }
    lxw_doc_properties properties{};
    QByteArray title = QByteArrayLiteral("TAVRO Analyser reports");
    properties.title = title.data();
    workbook_set_properties(wb, &properties);

    // errno is cleared so that the close's failure message adds a system reason only when one was
    // set since.
    errno = 0;
    // release() hands the workbook over, so the deleter will not close it a second time if fail
    // throws.
    const lxw_error error = workbook_close(workbook.release());
    if (error != LXW_NO_ERROR)
      fail(lxwReason(error) +
           (errno ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)))
                  : QString()));
  }

  // The reserved name was made private (0600); a workbook gets the
  // permissions any new file of the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(QFile::encodeName(temporaryPath).constData(), 0666 & ~mask);
  // The rename replaces any existing target at once; on failure the guard removes the temporary
  // file.
  if (std::rename(QFile::encodeName(temporaryPath).constData(),
                  QFile::encodeName(path).constData()) != 0)
    fail(QString::fromLocal8Bit(std::strerror(errno)));
  // After the rename the temporary name no longer exists, and keep stops the guard from removing
  // it.
  temporary.keep = true;
}

// The Documents folder, or the home folder when there is none, plus "TAVRO Exports".
QString DefaultExportFolder() {
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty())
    documents = QDir::homePath();
  return documents + QStringLiteral("/TAVRO Exports");
}

TWorkbookSession::TWorkbookSession(QString folder, std::function<QDateTime()> clock)
    : m_folder(std::move(folder)), m_clock(std::move(clock)) {}

// True only when a hash was stored and the file's current content hashes to the same value.
bool TWorkbookSession::unchangedSinceWritten() const {
  return !m_writtenHash.isEmpty() && fileHash(m_path) == m_writtenHash;
}

bool TWorkbookSession::openElsewhere() const {
  // The lock files LibreOffice and Excel keep beside an open document.
  const QFileInfo file(m_path);
  const QDir folder = file.dir();
  return folder.exists(QStringLiteral(".~lock.") + file.fileName() + QLatin1Char('#')) ||
         folder.exists(QStringLiteral("~$") + file.fileName());
}

// The name comes from the injected clock; when that name exists, " (2)", " (3)" and so on are
// tried until a free one is found.
QString TWorkbookSession::newWorkbookPath() const {
  const QString base =
      QStringLiteral("TAVRO Export ") + m_clock().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
  QString name = base + QStringLiteral(".xlsx");
  for (int n = 2; QFileInfo::exists(QDir(m_folder).filePath(name)); ++n)
    name = base + QStringLiteral(" (%1).xlsx").arg(n);
  return QDir(m_folder).filePath(name);
}

QString TWorkbookSession::AddSheet(TWorkbookSheet sheet) {
  if (!QDir().mkpath(m_folder))
    throw EOutputError(QStringLiteral("The folder \"%1\" for the exported workbooks cannot be "
                                      "created; is there a file of that name?")
                           .arg(ShownPath(m_folder)));
  // AddSheet works on copies, so the session stays as it was if the folder or WriteWorkbook
  // throws.
  QString path = m_path;
  QList<TWorkbookSheet> sheets = m_sheets;
  if (!path.isEmpty()) {
    if (!unchangedSinceWritten()) {
      // The user saved or removed it: theirs now, so a new session begins.
      path.clear();
      sheets.clear();
    } else if (openElsewhere()) {
      // Open in a spreadsheet program: the session goes on in a new file,
      // which the program opens as a new document with every sheet.
      path.clear();
    }
  }
  if (path.isEmpty())
    path = newWorkbookPath();

  QStringList taken;
  for (const TWorkbookSheet &s : sheets)
    taken << s.name;
  // Names are numbered by position: the third sheet for the audience "Men" wants the name "3 Men".
  sheet.name = SheetName(QStringLiteral("%1 %2").arg(sheets.size() + 1).arg(sheet.name), taken);
  sheets << std::move(sheet);

  WriteWorkbook(path, sheets);
  m_path = path;
  m_sheets = std::move(sheets);
  // The hash of what was written lets the next AddSheet tell whether the user has since changed or
  // removed the file.
  m_writtenHash = fileHash(m_path);
  return m_path;
}

} // namespace tavro
