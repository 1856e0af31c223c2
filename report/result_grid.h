#pragma once
// The result grid of the Standard Report: the model showing the result
// table (TResultTable, the grid as displayed), the delegate drawing value
// cells right-aligned, the heading that word-wraps column titles, and
// PopulateGrid, which fills them from an answer text.

#include "report/result_table.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QPair>
#include <QStyledItemDelegate>

class QTableView;

namespace tavro {

/// The grid's cells: a TResultTable, its row 0 shown as the heading (by
/// TResultHeaderView), its rows from 1 on as the data rows.
class TResultGridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  /// Replaces everything in one reset.
  void SetTable(TResultTable table);
  void clear();

  /// The grid as displayed.
  const TResultTable &Table() const { return m_table; }
  QStringList Heading() const { return m_table.Headings(); }
  /// Columns before this one are labels (drawn left-aligned).
  int LabelColumns() const { return m_table.LabelColumns(); }

private:
  TResultTable m_table;
};

/// Draws value cells right-aligned, one blank from the right edge.
class TResultCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override;

protected:
  // Very long texts are drawn cut.
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

/// The words of a column title: each runs up to the next blank, "-", ",",
/// ".", ";", "(", "_" or ":", which begins the next word.
QStringList HeadingWords(const QString &title);

/// The lines a column title is broken into for a cell `width` pixels wide:
/// whole words while they fit; a word wider than the cell stands alone on
/// its line. Words are never cut.
QStringList WrapHeading(const QString &title, int width, const QFontMetrics &metrics);

/// The narrowest a column may be so that no word of its title is cut.
int HeadingMinimumWidth(const QString &title, const QFontMetrics &metrics);

/// The heading row: titles word-wrapped and centred; grows to fit them.
class TResultHeaderView : public QHeaderView {
  Q_OBJECT
public:
  explicit TResultHeaderView(QWidget *parent = nullptr);
  QSize sizeHint() const override;

protected:
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
  void changeEvent(QEvent *event) override;

private:
  int lineHeight() const;

  mutable QHash<QPair<QString, int>, int> m_lineCounts; // (title, width) -> lines
};

/// Fills the grid from an ordered answer text: BuildResultTable, then
/// ShowTable. An empty text leaves it unchanged.
void PopulateGrid(QTableView &view, TResultGridModel &model, const QString &text,
                  const TGridOptions &options);

/// Shows a built table in the grid and sizes its columns from a sample of
/// its rows (fewer rows the wider it is). An empty table leaves it
/// unchanged.
void ShowTable(QTableView &view, TResultGridModel &model, TResultTable table);

} // namespace tavro
