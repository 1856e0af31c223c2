#pragma once
// TChartPanel: the chart panel of the main window's chart tabs (and of the
// further analyses' charts). The chart (`Chart1`, a Qt Charts view) fills
// the panel; on its right a white side panel holds the chart's command
// bar (`chartCommandBar`) and the button `btnAddChart` ("Add to
// Presentation"), which only signals: the owner adds the slide.
//
// The command bar: "Copy Chart" (the chart as an image on the clipboard),
// "Save Chart As..." (PNG or SVG), "Print Chart..." (through the printer
// settings of the program's run), "Show Legend" (on or off until the next
// rebuild), "Chart Title..." and "Footnote..." (both kept across rebuilds;
// an empty title goes back to the title the table gives). Every command
// runs through IUserDialogs, so tests answer its dialogs.
//
// The legend of bars and lines is the panel's own (TLegendItem), at the
// right of the plot in as many columns as its entries need, at 9 points
// down to 8 (Qt Charts' legend keeps one column and drops the entries that
// do not fit); when even 8 points would shorten the names, a list beside
// the chart (`lstChartLegend`) takes its place on the screen: complete,
// scrollable and read by screen readers. Pictures and prints lay the chart
// out at their own size and keep the legend in the chart.
//
// ShowChart draws a TChartData: bars as one bar set per series, lines with
// 2-pixel pens and no point marks (both with Qt Charts), pies one per
// series side by side (output/pie_grid.h). Charts are drawn flat: a depth
// effect would only distort the figures. Every rebuild makes a new chart,
// so nothing of the last one lingers.

#include "output/chart_data.h"
#include "output/pie_grid.h"
#include "report/result_table.h"

#include <QBarCategoryAxis>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QChart;
class QChartView;
class QGraphicsSimpleTextItem;
class QListWidget;
class QPushButton;
class QToolBar;

namespace tavro {

class IUserDialogs;
class TReportPrinter;

class TChartPanel : public QWidget {
  Q_OBJECT
public:
  TChartPanel(IUserDialogs &dialogs, TReportPrinter &printer, QWidget *parent = nullptr);
  ~TChartPanel() override;

  /// Replaces what the chart shows. The legend follows the data's rule;
  /// a title the user set and the footnote stay.
  void ShowChart(const TChartData &data);
  /// Removes every series (the "Report" tab shows no chart).
  void Clear();

  const TChartData &data() const { return m_data; }
  QChart *Chart() const { return m_chart; }
  QChartView *View() const { return m_view; }
  QPushButton *AddButton() const { return m_addButton; }
  QToolBar *CommandBar() const { return m_commandBar; }
  /// The pies of a pie chart (drawn by the panel itself); null otherwise.
  const TPieGridItem *Pies() const { return m_pieItem; }
  /// The legend of bars and lines as drawn in the chart (hidden when the
  /// list beside the chart stands in for it, or when there is none).
  const TLegendItem *Legend() const { return m_legendItem; }

  /// The title shown: the user's own, or the one the table gives.
  QString Title() const;
  /// Sets the user's title; an empty one goes back to the table's.
  void SetTitle(const QString &title);
  QString Footnote() const { return m_footnote; }
  void SetFootnote(const QString &footnote);
  bool LegendVisible() const;
  void SetLegendVisible(bool visible);

  /// The chart as an image of `size` logical pixels (the panel's own size
  /// when empty), drawn at `scale` times that for sharp text, on white.
  QImage RenderImage(QSize size = {}, qreal scale = 1) const;
  /// The chart as SVG of `size` (its current size when empty).
  QByteArray RenderSvg(QSize size = {}) const;

  // The command bar's commands (each inside RunCommand).
  void CopyChartClick();
  /// Answers the file written, empty when cancelled or failed.
  QString SaveChartClick();
  void PrintChartClick();
  void TitleClick();
  void FootnoteClick();

signals:
  /// "Add to Presentation" was pressed.
  void AddToPresentation();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void layoutDecorations();
  void setUpAxis(QBarCategoryAxis *axis, const TChartData &data);
  /// The category names for a chart of `size` (see fitCategories).
  void fitNames(const QSizeF &size) const;
  void applyLegendRule();
  /// Puts the legend where it shows every series: in the chart, or in the
  /// list beside it (`forPicture`: in the chart, at the picture's size).
  void placeLegend(bool forPicture = false) const;
  /// The legend of bars and lines for the chart's current size.
  TLegendLayout legendLayout() const;
  void settle();

  IUserDialogs &m_dialogs;
  TReportPrinter &m_printer;
  QChartView *m_view = nullptr;
  QChart *m_chart = nullptr;
  QToolBar *m_commandBar = nullptr;
  QAction *m_legendAction = nullptr;
  QListWidget *m_legendList = nullptr;
  bool m_legendWanted = false;
  QPushButton *m_addButton = nullptr;
  TChartData m_data;
  QString m_userTitle;
  QString m_footnote;
  QGraphicsSimpleTextItem *m_footnoteItem = nullptr;
  TPieGridItem *m_pieItem = nullptr;   // of the current chart, for pies
  TLegendItem *m_legendItem = nullptr; // of the current chart, for bars and lines
  QList<QPair<QColor, QString>> m_legendEntries;
  // The category axis of bars and lines.
  QPointer<QBarCategoryAxis> m_categories;
};

/// Writes the chart to `path` in one step: SVG when the name ends in
/// ".svg", PNG otherwise. Raises EOutputError.
/// The size of a saved or copied chart picture for a chart shown at
/// `shown`: its width (at least 800), a height between 9/16 and 3/4 of it.
QSize PictureSize(const QSizeF &shown);

void SaveChartImage(const TChartPanel &panel, const QString &path);

/// The chart of `kind` for `table` as a PNG file of `size` pixels, for
/// programs without a window (tavro-report). Raises EOutputError.
void WriteChartPicture(const TResultTable &table, TChartKind kind, const QString &path,
                       QSize size = QSize(1000, 600));

} // namespace tavro
