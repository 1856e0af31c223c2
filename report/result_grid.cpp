#include "report/result_grid.h"

#include <QApplication>
#include <QPainter>
#include <QTableView>

namespace tavro {

namespace {

constexpr int DefaultRowHeight = 24;
constexpr int LabelColumnWidth = 180;
constexpr int MaxValueColumnWidth = 90;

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
    return index.column() < labelColumns() ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                           : int(Qt::AlignRight | Qt::AlignVCenter);
  default:
    return {};
  }
}

QVariant TResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return m_table.Cell(0, section);
  if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
    return section < labelColumns() ? m_table.Cell(0, section).trimmed()
                                    : HeadingTooltip(m_table.Cell(0, section));
  if (orientation == Qt::Vertical && role == Qt::DisplayRole)
    return section + 1;
  return {};
}

void TResultGridModel::setTable(TResultTable table) {
  beginResetModel();
  m_table = std::move(table);
  endResetModel();
}

void TResultGridModel::clear() { setTable({}); }

// --------------------------------------------------------------- delegate

void TResultCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
  const auto *model = qobject_cast<const TResultGridModel *>(index.model());
  if (!model || index.column() < model->labelColumns()) {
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

QStringList WrapHeading(const QString &title, int width, const QFontMetrics &metrics) {
  QStringList lines;
  QString rest = title;
  // The next piece of the text: its first character, then more until a
  // break character, the end, or the piece is as wide as the cell.
  auto nextChunk = [&](const QString &text) {
    qsizetype n = 1;
    while (n < text.size() && !isBreak(text.at(n)) &&
           metrics.horizontalAdvance(text.left(n)) < width)
      ++n;
    return text.left(n);
  };
  while (!rest.isEmpty()) {
    QString line;
    for (;;) {
      if (rest.isEmpty())
        break;
      const QString chunk = nextChunk(rest);
      if (metrics.horizontalAdvance(line + chunk) >= width)
        break;
      line += chunk;
      rest.remove(0, chunk.size());
    }
    if (line.isEmpty()) {
      const QString chunk = nextChunk(rest);
      line = chunk;
      rest.remove(0, chunk.size());
    }
    rest = rest.trimmed();
    lines << line;
  }
  return lines;
}

TResultHeaderView::TResultHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(false);
  setDefaultAlignment(Qt::AlignCenter);
  setMinimumSectionSize(10);
}

int TResultHeaderView::lineHeight() const {
  return std::max(DefaultRowHeight - 6, fontMetrics().height() + 2);
}

QSize TResultHeaderView::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  int lines = 1;
  if (model())
    for (int c = 0; c < count(); ++c) {
      const QString title = model()->headerData(c, Qt::Horizontal).toString();
      lines = std::max(lines,
                       int(WrapHeading(title, std::max(10, sectionSize(c)), fontMetrics()).size()));
    }
  size.setHeight(std::max(DefaultRowHeight, lines * lineHeight() + 4));
  return size;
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
  const QString title = model()->headerData(logicalIndex, Qt::Horizontal).toString();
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
  if (text.isEmpty())
    return;
  TResultTable table = BuildResultTable(text, options);
  if (table.IsEmpty())
    return;
  model.setTable(std::move(table));

  // Widths: every cell's text + 10 pixels, value columns at most 90, the
  // label column 180.
  const TResultTable &shown = model.table();
  const QFontMetrics metrics = view.fontMetrics();
  const int columns = shown.ColumnCount();
  for (int c = 1; c < columns; ++c) {
    int width = 10;
    for (int r = 1; r < shown.RowCount(); ++r)
      width = std::max(width, metrics.horizontalAdvance(shown.Cell(r, c)) + 10);
    view.setColumnWidth(c, std::min(width, MaxValueColumnWidth));
  }
  if (columns > 0)
    view.setColumnWidth(0, LabelColumnWidth);
  view.verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
  view.horizontalHeader()->updateGeometry();
}

} // namespace tavro
