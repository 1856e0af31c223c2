#include "output/report_printer.h"

#include "foundation/file_history.h"
#include "foundation/user_dialogs.h"
#include "output/output_files.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace tavro {

namespace {

// The PDF file a real print (`toOutput`, not the preview's drawing of the
// pages) writes, removed first so that a file left from before cannot pass
// for this print; empty for a printer or the preview.
QString startPrint(QPrinter &printer, bool toOutput) {
  QString pdf = toOutput && printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                                          : QString();
  if (!pdf.isEmpty())
    QFile::remove(pdf);
  return pdf;
}

// Raises EOutputError when the print started by startPrint failed.
void checkPrinted(const QPrinter &printer, const QString &pdf, bool toOutput) {
  if (toOutput && printer.printerState() == QPrinter::Error)
    throw EOutputError(
        QStringLiteral("The report could not be printed on \"%1\".").arg(printer.printerName()));
  if (!pdf.isEmpty() && QFileInfo(pdf).size() == 0)
    throw EOutputError(
        QStringLiteral("The PDF file \"%1\" cannot be written.").arg(ShownPath(pdf)));
}

void printPage(QPrinter &printer, const QString &html, const QUrl &baseUrl, bool toOutput) {
  const QString pdf = startPrint(printer, toOutput);
  QTextDocument document;
  document.setBaseUrl(baseUrl);
  // What a browser would give a bare table: room between the columns and
  // a readable size. A template's own styles come after, and win.
  QFont font = document.defaultFont();
  font.setPointSizeF(10);
  document.setDefaultFont(font);
  document.setDefaultStyleSheet(QStringLiteral("td { padding: 1px 10px 1px 0px; }"));
  document.setHtml(html);
  document.print(&printer);
  checkPrinted(printer, pdf, toOutput);
}

// ---- The report's print, cut into pages ----

// The table as it prints: transposed for "Invert Output", its label
// columns, its totals row (a row of the shown table; -1 for none) and its
// column blocks (first value column, count).
struct TPrintGrid {
  TResultTable shown;
  int labels = 1;
  int totalsRow = -1;
  std::vector<std::pair<int, int>> blocks;
  std::vector<double> widths; // each column's need, in percent of the page
};

// One page's share of the table: one column block's heading and its body
// rows [first, end); `newPage` when it starts a page (else it follows the
// block before it on that page, whole).
struct TPrintChunk {
  int block = 0;
  int first = 1;
  int end = 1;
  bool newPage = true;
};

QFont printFont() {
  QFont font;
  font.setPointSizeF(10);
  return font;
}

// The default style of the print's cells (see printPage), in the CSS
// pixels the layout scales to the printer.
const QString CellStyle = QStringLiteral("td { padding: 1px 10px 1px 0px; }");
constexpr double CellPaddingPx = 10; // right padding
constexpr double CellSpacingPx = 2;  // a table's default spacing

double cssPixels(double px, const QPrinter &printer) { return px * printer.logicalDpiX() / 96.0; }

// The printable width the table has, in printer pixels.
double tableWidth(QPrinter &printer, double documentMargin) {
  return printer.width() - 2 * documentMargin;
}

// Each column's width in printer pixels: labels and figures whole,
// headings (bold) by their widest word, with the cell's padding and spacing.
std::vector<double> neededWidths(const TResultTable &shown, int labels, QPrinter &printer) {
  const QFontMetricsF metrics(printFont(), &printer);
  QFont bold = printFont();
  bold.setBold(true); // the headings
  const QFontMetricsF headingMetrics(bold, &printer);
  const double extra = cssPixels(CellPaddingPx + CellSpacingPx + 2, printer);
  std::vector<double> widths(size_t(shown.ColumnCount()), 0.0);
  for (int c = 0; c < shown.ColumnCount(); ++c) {
    for (int row = 0; row < shown.RowCount(); ++row) {
      const QString text = shown.Cell(row, c).trimmed();
      const QStringList words = row == 0 && c >= labels
                                    ? text.split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                    : QStringList{text};
      for (const QString &word : words)
        widths[size_t(c)] =
            std::max(widths[size_t(c)],
                     (row == 0 ? headingMetrics : metrics).horizontalAdvance(word) * 1.03);
    }
    widths[size_t(c)] += extra;
  }
  return widths;
}

TPrintGrid printGrid(const TPrintSource &source, QPrinter &printer, double documentMargin) {
  TPrintGrid g;
  g.shown = source.invert ? source.table.Transposed() : source.table;
  g.labels = std::clamp(source.invert ? 1 : source.table.LabelColumns(), 0, g.shown.ColumnCount());
  if (!source.invert && source.table.TotalsShown() && g.shown.RowCount() > 2)
    g.totalsRow = g.shown.RowCount() - 1;
  const std::vector<double> needed = neededWidths(g.shown, g.labels, printer);
  const double page = tableWidth(printer, documentMargin);
  double labelWidth = 0;
  for (int c = 0; c < g.labels; ++c)
    labelWidth += needed[size_t(c)];
  // Blocks of as many value columns as fit beside the labels.
  int first = g.labels;
  while (first < g.shown.ColumnCount()) {
    double used = labelWidth;
    int count = 0;
    while (first + count < g.shown.ColumnCount() &&
           (count == 0 || used + needed[size_t(first) + size_t(count)] <= page)) {
      used += needed[size_t(first) + size_t(count)];
      ++count;
    }
    g.blocks.emplace_back(first, count);
    first += count;
  }
  if (g.blocks.empty())
    g.blocks.emplace_back(g.labels, 0);
  // Each column's need as a share of the page: the figures get theirs,
  // the labels the rest of each block (see chunkRows), shared between
  // two label columns by their needs.
  g.widths.assign(size_t(g.shown.ColumnCount()), 0.0);
  for (int c = 0; c < g.shown.ColumnCount(); ++c)
    g.widths[size_t(c)] = needed[size_t(c)] * 100.0 / page;
  return g;
}

QString percent(double value) { return QString::number(value, 'f', 2) + QLatin1Char('%'); }

// The rows of one chunk: the block's heading row, then its body rows.
QString chunkRows(const TPrintGrid &g, const TPrintChunk &chunk) {
  const int first = g.blocks[size_t(chunk.block)].first;
  const int count = g.blocks[size_t(chunk.block)].second;
  double values = 0;
  for (int c = first; c < first + count; ++c)
    values += g.widths[size_t(c)];
  double labelNeeded = 0;
  for (int c = 0; c < g.labels; ++c)
    labelNeeded += g.widths[size_t(c)];
  // The labels get the width the figures leave, within reason: a table of
  // few columns keeps its figures near their labels.
  const double labelShare = std::max(std::min(100.0 - values, labelNeeded + 10), 10.0);
  QString rows;
  // The headings in bold.
  const auto text = [&](int r, int c) {
    const QString cell = g.shown.Cell(r, c).trimmed().toHtmlEscaped();
    return r == 0 ? QStringLiteral("<b>") + cell + QStringLiteral("</b>") : cell;
  };
  const auto row = [&](int r) {
    rows += QStringLiteral("<tr>");
    for (int c = 0; c < g.labels; ++c) {
      rows += QStringLiteral("<td");
      if (r == 0)
        rows += QStringLiteral(" width=\"%1\"")
                    .arg(percent(labelNeeded > 0 ? labelShare * g.widths[size_t(c)] / labelNeeded
                                                 : labelShare / g.labels));
      rows += QLatin1Char('>') + text(r, c) + QStringLiteral("</td>");
    }
    for (int c = first; c < first + count; ++c) {
      rows += QStringLiteral("<td align=\"right\"");
      if (r == 0)
        rows += QStringLiteral(" width=\"%1\"").arg(percent(g.widths[size_t(c)]));
      else
        rows += QStringLiteral(" style=\"white-space: nowrap\"");
      rows += QLatin1Char('>') + text(r, c) + QStringLiteral("</td>");
    }
    rows += QStringLiteral("</tr>");
  };
  row(0);
  for (int r = chunk.first; r < chunk.end; ++r)
    row(r);
  return rows;
}

// The template's tag that opens the table "[DATA]" stands in ("<table>"
// when there is none), to open the table of each further page alike.
QString dataTableTag(const QString &page, qsizetype dataAt) {
  const QString before = page.left(dataAt);
  const qsizetype open = before.lastIndexOf(QLatin1String("<table"), -1, Qt::CaseInsensitive);
  const qsizetype close = before.lastIndexOf(QLatin1String("</table"), -1, Qt::CaseInsensitive);
  if (open < 0 || close > open)
    return QStringLiteral("<table>");
  const qsizetype end = before.indexOf(QLatin1Char('>'), open);
  return end < 0 ? QStringLiteral("<table>") : before.mid(open, end - open + 1);
}

// The tag with a page break before the table.
QString breakingTag(const QString &tag) {
  static const QRegularExpression style(QStringLiteral(R"(style\s*=\s*(["']))"),
                                        QRegularExpression::CaseInsensitiveOption);
  QString out = tag;
  const QRegularExpressionMatch m = style.match(out);
  if (m.hasMatch())
    return out.insert(m.capturedEnd(), QStringLiteral("page-break-before: always; "));
  return out.insert(out.size() - 1, QStringLiteral(" style=\"page-break-before: always\""));
}

// The data block of the chunks: the first fills the template's table,
// each further one closes it and opens a table of its own, on a new page
// or a line below the one before.
QString chunkedData(const TPrintGrid &g, const std::vector<TPrintChunk> &chunks,
                    const QString &tableTag) {
  QString data;
  for (size_t k = 0; k < chunks.size(); ++k) {
    // The first goes into the template's table, unless the page it opens
    // on has no room left for it.
    if (k > 0 || chunks[k].newPage)
      data +=
          QStringLiteral("</table>") +
          (chunks[k].newPage ? breakingTag(tableTag) : QStringLiteral("<p>&nbsp;</p>") + tableTag);
    data += chunkRows(g, chunks[k]);
  }
  return data;
}

// The line under each page that numbers it.
double footerHeight(QPrinter &printer) {
  return QFontMetricsF(printFont(), &printer).lineSpacing() * 2;
}

std::unique_ptr<QTextDocument> makeDocument(QPrinter &printer, double margin, bool paginated,
                                            const QString &html, const QUrl &baseUrl) {
  auto document = std::make_unique<QTextDocument>();
  document->documentLayout()->setPaintDevice(&printer);
  document->setBaseUrl(baseUrl);
  document->setDefaultFont(printFont());
  document->setDefaultStyleSheet(CellStyle);
  // The margin is kept by the painting (see paintPages): a document
  // margin would push the rows near the top of a table down.
  document->setDocumentMargin(0);
  // Not paginated: one endless page (height -1), as the measure needs.
  document->setPageSize(
      QSizeF(printer.width() - 2 * margin,
             paginated ? printer.height() - 2 * margin - footerHeight(printer) : -1.0));
  document->setHtml(html);
  return document;
}

// The tables of a document, nested ones included, in the order of the text.
std::vector<QTextTable *> tablesOf(QTextFrame *frame) {
  std::vector<QTextTable *> tables;
  const std::function<void(QTextFrame *)> walk = [&](QTextFrame *f) {
    for (QTextFrame *child : f->childFrames()) {
      if (auto *table = qobject_cast<QTextTable *>(child))
        tables.push_back(table);
      walk(child);
    }
  };
  walk(frame);
  return tables;
}

QString cellText(QTextTable *table, int row, int column) {
  const QTextTableCell cell = table->cellAt(row, column);
  if (!cell.isValid())
    return {};
  QTextCursor cursor = cell.firstCursorPosition();
  cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return cursor.selectedText().trimmed();
}

// The document's tables that hold the chunks, in order; empty when they
// cannot all be found (a template that changes the table beyond finding).
std::vector<QTextTable *> chunkTables(QTextDocument &document, const TPrintGrid &g,
                                      const std::vector<TPrintChunk> &chunks) {
  std::vector<QTextTable *> found;
  size_t k = 0;
  for (QTextTable *table : tablesOf(document.rootFrame())) {
    if (k == chunks.size())
      break;
    const TPrintChunk &chunk = chunks[k];
    const auto &[first, count] = g.blocks[size_t(chunk.block)];
    if (table->rows() != 1 + chunk.end - chunk.first || table->columns() != g.labels + count)
      continue;
    if (chunk.end > chunk.first && cellText(table, 1, 0) != g.shown.Cell(chunk.first, 0).trimmed())
      continue;
    found.push_back(table);
    ++k;
  }
  if (found.size() != chunks.size())
    found.clear();
  return found;
}

// Where each row of a table starts, and where the table starts and ends,
// in the document's units.
struct TTableRows {
  double top = 0, bottom = 0;
  std::vector<double> rowTops;
};
TTableRows tableRows(QTextDocument &document, QTextTable *table) {
  QAbstractTextDocumentLayout *layout = document.documentLayout();
  TTableRows rows;
  const QRectF frame = layout->frameBoundingRect(table);
  rows.top = frame.top();
  rows.bottom = frame.bottom();
  for (int r = 0; r < table->rows(); ++r) {
    double top = rows.bottom;
    for (int c = 0; c < table->columns(); ++c)
      top = std::min(
          top, layout->blockBoundingRect(table->cellAt(r, c).firstCursorPosition().block()).top());
    rows.rowTops.push_back(top);
  }
  return rows;
}

// The chunks the rows of each block fall into: as many rows on a page as
// its height holds (less `slack` for what the measure misses), the totals
// line never alone at the top of a page. A block starts a new page unless
// it fits whole, with a line's gap, under the block before it.
std::vector<TPrintChunk> cutIntoPages(const TPrintGrid &g,
                                      const std::vector<std::vector<double>> &heights,
                                      const std::vector<double> &headings, double firstRoom,
                                      double pageRoom, double slack, double gap, bool breakFirst) {
  std::vector<TPrintChunk> chunks;
  const int last = g.shown.RowCount();
  double left = 0; // room left on the current page
  for (int b = 0; b < int(g.blocks.size()); ++b) {
    const std::vector<double> &h = heights[size_t(b)];
    double whole = headings[size_t(b)];
    for (int r = 1; r < last; ++r)
      whole += h[size_t(r)];
    int r = 1;
    do {
      TPrintChunk chunk{b, r, r, true};
      double room = 0;
      if (chunks.empty()) {
        chunk.newPage = breakFirst;
        room = firstRoom - slack;
      } else if (r == 1 && whole + gap <= left - slack) {
        chunk.newPage = false;
        room = left - gap - slack;
      } else {
        room = pageRoom - slack;
      }
      double used = headings[size_t(b)];
      while (chunk.end < last &&
             (chunk.end == chunk.first || used + h[size_t(chunk.end)] <= room)) {
        used += h[size_t(chunk.end)];
        ++chunk.end;
      }
      // The totals line goes over with the row before it.
      if (chunk.end == g.totalsRow && chunk.end - chunk.first >= 2) {
        --chunk.end;
        used -= h[size_t(chunk.end)];
      }
      left = room + slack - used;
      chunks.push_back(chunk);
      r = chunk.end;
    } while (r < last);
  }
  return chunks;
}

TReportPrint layOut(const TPrintSource &source, QPrinter &printer, const QUrl &baseUrl) {
  const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
  // At least 2 cm of paper around the print, as before: what the
  // printer's margins do not keep, the document keeps.
  const double smallest =
      std::min({margins.left(), margins.top(), margins.right(), margins.bottom()});
  const double margin = std::max(0.0, 20 - smallest) / 25.4 * printer.logicalDpiY();
  const TPrintGrid g = printGrid(source, printer, margin);

  // Where "[DATA]" is, to open further tables as the template does.
  const QString templateText = DecodeHtmlPage(source.htmlTemplate);
  const qsizetype dataAt = templateText.indexOf(QLatin1String("[DATA]"));
  const QString tableTag =
      dataAt >= 0 ? dataTableTag(templateText, dataAt) : QStringLiteral("<table>");
  // The page is laid out as text; its bytes are made once, for the file
  // of the page printed.
  const auto dataOf = [&](const std::vector<TPrintChunk> &chunks) {
    return dataAt >= 0 ? chunkedData(g, chunks, tableTag) : QString();
  };
  const auto pageOf = [&](const QString &data) {
    return FillHtmlTemplateText(templateText, source.conditions, data);
  };
  const auto keepPage = [&](TReportPrint &print, const QString &data) {
    print.page = FillHtmlTemplate(source.htmlTemplate, source.conditions, data);
  };

  // The measure: every block whole, one table each, on one endless page.
  std::vector<TPrintChunk> whole;
  whole.reserve(g.blocks.size());
  for (int b = 0; b < int(g.blocks.size()); ++b)
    whole.push_back({b, 1, g.shown.RowCount(), false});
  TReportPrint print;
  if (dataAt < 0 || g.shown.RowCount() == 0) {
    const QString data = dataOf(whole);
    print.document = makeDocument(printer, margin, true, pageOf(data), baseUrl);
    print.pages = print.document->pageCount();
    print.margin = margin;
    keepPage(print, data);
    return print;
  }
  print.margin = margin;
  const double pageHeight = printer.height() - 2 * margin - footerHeight(printer);
  const double pageRoom = pageHeight;
  std::vector<std::vector<double>> heights;
  std::vector<double> headings;
  double firstTop = 0;
  double overhead = 0;
  {
    const auto measure = makeDocument(printer, margin, false, pageOf(dataOf(whole)), baseUrl);
    const std::vector<QTextTable *> tables = chunkTables(*measure, g, whole);
    for (size_t b = 0; b < tables.size(); ++b) {
      const TTableRows rows = tableRows(*measure, tables[b]);
      std::vector<double> h(rows.rowTops.size(), 0.0);
      double tallest = 0;
      for (size_t r = 0; r + 1 < rows.rowTops.size(); ++r) {
        h[r] = rows.rowTops[r + 1] - rows.rowTops[r];
        tallest = std::max(tallest, h[r]);
      }
      h.back() = std::max(tallest, rows.bottom - rows.rowTops.back());
      // The heading with the table's top edge, the table's bottom edge.
      overhead = std::max(overhead, rows.rowTops.front() - rows.top);
      headings.push_back(h.front() + 2 * overhead);
      heights.push_back(h);
      if (b == 0)
        firstTop = rows.top;
    }
    if (tables.empty()) { // not found: one row a line of the font
      const double line = QFontMetricsF(printFont(), &printer).lineSpacing() * 1.3;
      for (size_t b = 0; b < g.blocks.size(); ++b) {
        heights.emplace_back(size_t(g.shown.RowCount()), line);
        headings.push_back(line * 3);
      }
    }
  }
  // The first page holds the template's head and the conditions too.
  double firstRoom = pageRoom - std::fmod(std::max(firstTop, 0.0), pageRoom);
  const double row = heights.front().size() > 1 ? heights.front()[1] : pageRoom / 40;
  const bool breakFirst = firstRoom < headings.front() + 2 * row;
  if (breakFirst)
    firstRoom = pageRoom;
  // The blank line between two blocks on a page.
  const double gap = QFontMetricsF(printFont(), &printer).lineSpacing() * 1.5;

  // Cut, lay out, and check that every chunk stands on a page of its own;
  // a measure that missed a little takes a little more room each round.
  double slack = 0;
  for (int round = 0;; ++round) {
    const std::vector<TPrintChunk> chunks =
        cutIntoPages(g, heights, headings, firstRoom, pageRoom, slack, gap, breakFirst);
    const QString data = dataOf(chunks);
    print.document = makeDocument(printer, margin, true, pageOf(data), baseUrl);
    print.pages = print.document->pageCount();
    const std::vector<QTextTable *> tables = chunkTables(*print.document, g, chunks);
    bool fits = !tables.empty();
    int previousPage = -1;
    for (size_t k = 0; k < tables.size(); ++k) {
      const TTableRows rows = tableRows(*print.document, tables[k]);
      const int top = int(rows.top / pageHeight);
      const int bottom = int((rows.bottom - 1) / pageHeight);
      // Whole on one page: a new one, or the page of the block before.
      const bool samePage = k > 0 && !chunks[k].newPage;
      if (top != bottom || (samePage ? top != previousPage : top == previousPage)) {
        fits = false;
        break;
      }
      previousPage = top;
    }
    if (fits || round >= 20) {
      keepPage(print, data);
      return print;
    }
    slack += row;
  }
}

} // namespace

TReportPrint::TReportPrint() = default;
TReportPrint::TReportPrint(TReportPrint &&) noexcept = default;
TReportPrint &TReportPrint::operator=(TReportPrint &&) noexcept = default;
TReportPrint::~TReportPrint() = default;

TReportPrint LayOutReportPrint(const TPrintSource &source, QPrinter &printer, const QUrl &baseUrl) {
  return layOut(source, printer, baseUrl);
}

namespace {

// The pages the print dialog asks for (all when it names none), each
// within the margin and numbered "Page N of M" at its foot.
void paintPages(const TReportPrint &print, QPrinter &printer) {
  QPainter painter;
  if (!painter.begin(&printer))
    return; // the printer's state says why
  const QSizeF page = print.document->pageSize();
  int from = std::max(printer.fromPage(), 1);
  int to = printer.toPage() > 0 ? std::min(printer.toPage(), print.pages) : print.pages;
  if (printer.printRange() != QPrinter::PageRange) {
    from = 1;
    to = print.pages;
  }
  QFont font = printFont();
  for (int p = from; p <= to; ++p) {
    if (p > from)
      printer.newPage();
    painter.save();
    painter.translate(print.margin, print.margin - (p - 1) * page.height());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, (p - 1) * page.height(), page.width(), page.height());
    print.document->documentLayout()->draw(&painter, context);
    painter.restore();
    painter.setFont(QFont(font, &printer));
    painter.drawText(
        QRectF(print.margin, print.margin + page.height(), page.width(), footerHeight(printer)),
        Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Page %1 of %2").arg(p).arg(print.pages));
  }
  painter.end();
}

void printReport(const TPrintSource &source, QPrinter &printer, const QUrl &baseUrl,
                 bool toOutput) {
  const QString pdf = startPrint(printer, toOutput);
  const TReportPrint print = layOut(source, printer, baseUrl);
  paintPages(print, printer);
  checkPrinted(printer, pdf, toOutput);
}

} // namespace

void PrintReport(const TPrintSource &source, QPrinter &printer, const QUrl &baseUrl) {
  printReport(source, printer, baseUrl, true);
}

void PrintReportToPdf(const TPrintSource &source, const QString &path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageLayout(PdfPageLayout());
  printer.setOutputFileName(path);
  printReport(source, printer, QUrl(), true);
}

QString OfferedPrintFile(const QString &remembered, const QString &current, const QString &name) {
  if (!remembered.isEmpty())
    return remembered;
  if (current.isEmpty() || QFileInfo(current).fileName() == name)
    return current;
  return QFileInfo(current).dir().filePath(name);
}

QPageLayout PdfPageLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                     QPageLayout::Millimeter);
}

TReportPrinter::TReportPrinter() = default;

TReportPrinter::~TReportPrinter() = default;

QPrinter &TReportPrinter::Printer() {
  if (!m_printer) {
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  }
  return *m_printer;
}

bool TReportPrinter::AskToPrint(IUserDialogs &dialogs, QWidget *parent, TPrintKind kind,
                                const QString &title) {
  QPrinter &printer = Printer();
  const bool chart = kind == TPrintKind::Chart;
  const QString key = chart ? QStringLiteral("chart") : QStringLiteral("report");
  const QString name =
      chart ? QStringLiteral("TAVRO Chart") : QStringLiteral("TAVRO Standard Report");
  // The platform's dialog names a new file after the document.
  printer.setDocName(name);
  const QString current =
      printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
  const QString offered =
      OfferedPrintFile(TFileHistory::LastPrintFile(key), current, name + QStringLiteral(".pdf"));
  if (!offered.isEmpty() && offered != printer.outputFileName())
    printer.setOutputFileName(offered);
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(title);
  if (dialogs.ExecModal(dialog) != QDialog::Accepted)
    return false;
  TFileHistory::RememberPrintFile(
      key, printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString());
  return true;
}

bool TReportPrinter::Print(IUserDialogs &dialogs, QWidget *parent, const QString &html,
                           const QUrl &baseUrl) {
  if (!AskToPrint(dialogs, parent, TPrintKind::Report, QStringLiteral("Print")))
    return false;
  printPage(Printer(), html, baseUrl, true);
  return true;
}

// The print preview of this printer, painted by `paint`.
void TReportPrinter::preview(IUserDialogs &dialogs, QWidget *parent,
                             const std::function<void(QPrinter &)> &paint) {
  QPrintPreviewDialog preview(&Printer(), parent);
  preview.setWindowTitle(QStringLiteral("Print Preview"));
  preview.setObjectName(QStringLiteral("PrintPreviewDialog"));
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                   [&](QPrinter *printer) {
                     // Called from the dialog's event loop: nothing may leave.
                     try {
                       paint(*printer);
                     } catch (...) {
                       ShowCurrentError(dialogs);
                     }
                   });
  dialogs.ExecModal(preview);
}

void TReportPrinter::Preview(IUserDialogs &dialogs, QWidget *parent, const QString &html,
                             const QUrl &baseUrl) {
  preview(dialogs, parent, [&](QPrinter &printer) { printPage(printer, html, baseUrl, false); });
}

bool TReportPrinter::PrintReport(IUserDialogs &dialogs, QWidget *parent, const TPrintSource &source,
                                 const QUrl &baseUrl) {
  if (!AskToPrint(dialogs, parent, TPrintKind::Report, QStringLiteral("Print")))
    return false;
  printReport(source, Printer(), baseUrl, true);
  return true;
}

void TReportPrinter::PreviewReport(IUserDialogs &dialogs, QWidget *parent,
                                   const TPrintSource &source, const QUrl &baseUrl) {
  preview(dialogs, parent,
          [&](QPrinter &printer) { printReport(source, printer, baseUrl, false); });
}

bool TReportPrinter::PageSetup(IUserDialogs &dialogs, QWidget *parent) {
  QPageSetupDialog dialog(&Printer(), parent);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  return dialogs.ExecModal(dialog) == QDialog::Accepted;
}

} // namespace tavro
