#pragma once
// The result grid of the Standard Report: the model holding the shown
// cells, the delegate drawing value cells right-aligned, the heading that
// word-wraps column titles, and populateGrid, which fills them from an
// answer text.

#include "report/result_text.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>

class QTableView;

namespace tavro {

/// The grid's cells: row 0 is the heading (shown by TResultHeaderView),
/// rows from 1 on the data.
class TResultGridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  /// Replaces everything: the heading titles and the data rows.
  void setCells(QStringList heading, QList<QStringList> rows);
  void clear();

  const QStringList &heading() const { return m_heading; }
  const QList<QStringList> &rows() const { return m_rows; }
  /// Columns before this one are labels (drawn left-aligned).
  void setLabelColumns(int count);
  int labelColumns() const { return m_labelColumns; }

private:
  QStringList m_heading;
  QList<QStringList> m_rows;
  int m_columns = 0;
  int m_labelColumns = 1;
};

/// Draws value cells right-aligned, one blank from the right edge.
class TResultCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override;
};

/// The lines a column title is broken into for a cell `width` pixels wide:
/// pieces break before a blank, "-", ",", ".", ";", "(", "_" or ":", or
/// where a piece reaches the width.
QStringList WrapHeading(const QString &title, int width, const QFontMetrics &metrics);

/// The heading row: titles word-wrapped and centred; grows to fit them.
class TResultHeaderView : public QHeaderView {
  Q_OBJECT
public:
  explicit TResultHeaderView(QWidget *parent = nullptr);
  QSize sizeHint() const override;

protected:
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
  int lineHeight() const;
};

struct TGridOptions {
  TDecimalsTable decimals{};
  TFormatOptions format;
  bool secondDownInUse = false;
  /// Totals setting of the Down question (true without one).
  bool totalsEnabled = true;
};

/// Fills the grid from an answer text: titles, labels, formatted values,
/// the totals label, column widths. An empty text leaves it unchanged.
void PopulateGrid(QTableView &view, TResultGridModel &model, const QString &text,
                  const TGridOptions &options);

} // namespace tavro
