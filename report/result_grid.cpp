#include "report/result_grid.h"

#include <QEvent>

#include <QApplication>
#include <QPainter>
#include <QTableView>

namespace tavro {

namespace {

constexpr int DefaultRowHeight = 24;
constexpr int LabelColumnWidth = 180;
constexpr int MaxLabelColumnWidth = 320;
constexpr int MaxValueColumnWidth = 90;
constexpr int SortButtonSize = 24;
// Column widths are measured on this many rows at the top and at the end,
// and on this many characters of a text: a huge answer, or one enormous
// cell, must not keep the window from showing.
constexpr int SampleRowsTop = 200;
constexpr int SampleRowsEnd = 20;
constexpr int SampleCells = 20000;
constexpr int MeasuredCharacters = 200;
// Cells and headings longer than this are drawn cut (the table keeps the
// whole text for copying and the exports).
constexpr int DrawnCharacters = 1000;

QString drawn(const QString &text) {
  return text.size() > DrawnCharacters ? text.left(DrawnCharacters) + QChar(0x2026) : text;
}

bool isBreak(QChar c) {
  static const QString breaks = QStringLiteral(" -,.;(_:");
  return breaks.contains(c);
}

} // namespace

// ------------------------------------------------------------------ model

int TResultGridModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : std::max(0, m_table.RowCount() - 1);
}

int TResultGridModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : m_table.ColumnCount();
}

QVariant TResultGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  switch (role) {
  case Qt::DisplayRole:
  case Qt::AccessibleTextRole:
    return m_table.Cell(index.row() + 1, index.column());
  case Qt::TextAlignmentRole:
    return index.column() < LabelColumns() ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                           : int(Qt::AlignRight | Qt::AlignVCenter);
  default:
    return {};
  }
}

QVariant TResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return m_table.Cell(0, section);
  // Read out without the blanks that make room for the sort button.
  if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole)
    return m_table.Cell(0, section).trimmed();
  if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
    return section < LabelColumns() ? m_table.Cell(0, section).trimmed()
                                    : HeadingTooltip(m_table.Cell(0, section));
  if (orientation == Qt::Vertical && role == Qt::DisplayRole)
    return section + 1;
  return {};
}

void TResultGridModel::SetTable(TResultTable table) {
  beginResetModel();
  m_table = std::move(table);
  endResetModel();
}

void TResultGridModel::clear() { SetTable({}); }

// --------------------------------------------------------------- delegate

void TResultCellDelegate::initStyleOption(QStyleOptionViewItem *option,
                                          const QModelIndex &index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->text = drawn(option->text);
}

void TResultCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
  const auto *model = qobject_cast<const TResultGridModel *>(index.model());
  if (!model || index.column() < model->LabelColumns()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // Background and selection as usual, then the text right-aligned.
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  opt.text.clear();
  QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  const int width = opt.fontMetrics.horizontalAdvance(text + QLatin1Char(' '));
  const int x = opt.rect.right() - width - 1;
  const int y = opt.rect.top() +
                (std::min(opt.rect.height(), DefaultRowHeight) - opt.fontMetrics.height()) / 2;
  painter->save();
  painter->setPen(opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                                                     : opt.palette.color(QPalette::Text));
  painter->setClipRect(opt.rect);
  painter->drawText(QPoint(x, y + opt.fontMetrics.ascent()), text);
  painter->restore();
}

// ---------------------------------------------------------------- heading

QStringList HeadingWords(const QString &title) {
  // A word is its first character and the characters up to the next break
  // character, which begins the next word.
  QStringList words;
  qsizetype start = 0;
  for (qsizetype i = 1; i <= title.size(); ++i)
    if (i == title.size() || isBreak(title.at(i))) {
      words << title.mid(start, i - start);
      start = i;
    }
  return words;
}

QStringList WrapHeading(const QString &title, int width, const QFontMetrics &metrics) {
  QStringList lines;
  const QStringList words = HeadingWords(title);
  qsizetype next = 0;
  while (next < words.size()) {
    // Whole words while they fit; the first word of a line is taken even
    // when it is wider than the cell. Words are never cut.
    QString line = lines.isEmpty() ? words[next++] : words[next++].trimmed();
    while (next < words.size() && metrics.horizontalAdvance(line + words[next]) < width)
      line += words[next++];
    lines << line;
    // The rest starts without its leading blanks.
    while (next < words.size() && words[next].trimmed().isEmpty())
      ++next;
  }
  return lines;
}

int HeadingMinimumWidth(const QString &title, const QFontMetrics &metrics) {
  int widest = 0;
  for (const QString &word : HeadingWords(title.left(MeasuredCharacters)))
    widest = std::max(widest, metrics.horizontalAdvance(word.trimmed()));
  return widest + 10;
}

TResultHeaderView::TResultHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {
  // A click on a heading's text sorts as its sort button does (the main
  // window listens to sectionClicked); the header draws no sort marker of
  // its own.
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignCenter);
  setMinimumSectionSize(10);
}

int TResultHeaderView::lineHeight() const {
  return std::max(DefaultRowHeight - 6, fontMetrics().height() + 2);
}

QSize TResultHeaderView::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  int lines = 1;
  // Asked again on every layout: the lines of a title at a width are
  // worked out once (a wide report has thousands of columns).
  if (m_lineCounts.size() > 50000)
    m_lineCounts.clear();
  if (model())
    for (int c = 0; c < count(); ++c) {
      const QString title = drawn(model()->headerData(c, Qt::Horizontal).toString());
      const int width = std::max(10, sectionSize(c));
      auto known = m_lineCounts.constFind({title, width});
      if (known == m_lineCounts.constEnd())
        known = m_lineCounts.insert({title, width},
                                    int(WrapHeading(title, width, fontMetrics()).size()));
      lines = std::max(lines, *known);
    }
  size.setHeight(std::max(DefaultRowHeight, lines * lineHeight() + 4));
  return size;
}

void TResultHeaderView::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange)
    m_lineCounts.clear();
  QHeaderView::changeEvent(event);
}

void TResultHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const {
  // The frame and background of the section, without the text.
  QStyleOptionHeader opt;
  initStyleOption(&opt);
  opt.rect = rect;
  opt.section = logicalIndex;
  style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
  if (!model())
    return;
  const QString title = drawn(model()->headerData(logicalIndex, Qt::Horizontal).toString());
  const QStringList lines = WrapHeading(title, rect.width(), fontMetrics());
  painter->save();
  painter->setClipRect(rect);
  painter->setPen(palette().color(QPalette::ButtonText));
  int top = rect.top() + 2;
  for (const QString &line : lines) {
    painter->drawText(QRect(rect.left(), top, rect.width(), lineHeight()), Qt::AlignCenter, line);
    top += lineHeight();
  }
  painter->restore();
}

// --------------------------------------------------------------- filling

void PopulateGrid(QTableView &view, TResultGridModel &model, const QString &text,
                  const TGridOptions &options) {
  if (!text.isEmpty())
    ShowTable(view, model, BuildResultTable(text, options));
}

void ShowTable(QTableView &view, TResultGridModel &model, TResultTable table) {
  if (table.IsEmpty())
    return;
  model.SetTable(std::move(table));

  // Widths from a sample of the rows: a value column as wide as its
  // widest text + 10 pixels up to 90, but never narrower than the longest
  // word of its heading or its sort button; label columns 180 pixels, wider
  // for long labels.
  const TResultTable &shown = model.Table();
  const QFontMetrics metrics = view.fontMetrics();
  const int columns = shown.ColumnCount();
  const int rows = shown.RowCount();
  // A very wide answer samples fewer rows, so that about SampleCells
  // cells are measured whatever its width.
  const int top = std::clamp(SampleCells / std::max(1, columns), 2, SampleRowsTop);
  const int end = std::min(SampleRowsEnd, top);
  std::vector<int> sample;
  for (int r = 1; r < rows && r <= top; ++r)
    sample.push_back(r);
  for (int r = std::max(top + 1, rows - end); r < rows; ++r)
    sample.push_back(r);
  for (int c = 0; c < columns; ++c) {
    int width = 10;
    for (int r : sample)
      width = std::max(width,
                       metrics.horizontalAdvance(shown.Cell(r, c).left(MeasuredCharacters)) + 10);
    const int least = std::max(HeadingMinimumWidth(shown.Cell(0, c), metrics), SortButtonSize + 8);
    if (c < shown.LabelColumns())
      width = std::clamp(width + 6, LabelColumnWidth, MaxLabelColumnWidth);
    else
      width = std::max(std::min(width, MaxValueColumnWidth), least);
    view.setColumnWidth(c, width);
  }
  view.verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
  view.horizontalHeader()->updateGeometry();
}

} // namespace tavro
