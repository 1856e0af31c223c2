#pragma once
// TPptxDocument: a presentation (.pptx) written by this program, one slide
// per chart. TQELPresentation (output/presentation.h) keeps one while the
// user gathers charts; tests read the written files back.
//
// A new document has a plain design of its own (16:9, white, Arial, one
// master with the layout "Title Only"). A document made from a template
// (.potx, or a .pptx used as one) keeps the template's theme, masters and
// layouts and drops its slides; its slide size is the template's. Every
// slide uses the layout "Title Only" (else the first layout with a title).
//
// A slide: the title in the layout's title placeholder (each line a
// paragraph, 24 pt), an optional footnote (a text box at left 40, top
// h - 40, 400 x 40 points, 10 pt italic, not bold), and the chart either
// as native chart parts at (w/8, h/8, 3w/4, 3h/4) or as a PNG picture
// fitted into (w/4, h/4, w/2, h/2), its shape kept and centred there.
//
// Native charts are 3-D column, 3-D line or 3-D pie charts, each with an
// embedded workbook holding the data sheet (DataSheetOf), so that the
// user's presentation program can edit the figures; the chart's cached
// values are the sheet's figures, whole as the service sent them, its
// series are the grid's value columns in the on-screen colours, its
// categories the plotted rows (no totals row). A
// pie chart of several columns becomes one pie per column side by side,
// each titled by its column and filling its frame, with one legend for
// all of them at the right of the chart area (a group "Legend" of
// swatches and names) instead of a legend in every pie.
//
// Failures raise EOutputError.

#include "output/chart_data.h"
#include "output/opc_package.h"
#include "report/result_table.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro {

/// A slide's elements in points for a slide of w x h points.
struct TSlideGeometry {
  QRect footnote;
  QRect chart;
  QRect picture;
};
TSlideGeometry SlideGeometry(int width, int height);

/// The data sheet of a native chart: row 0 the headings (cell 0 the
/// top-left cell of the grid), then every grid row, totals included, with
/// its label (label columns joined by " - ") in column 0 and its cells
/// after it; texts trimmed, each value cell with its figure from the grid.
/// Rows and columns count from 0 here; in the workbook they are rows 1..
/// and columns A...
struct TDataSheet {
  QList<QStringList> cells;
  /// Beside `cells`: the figure of each cell, none for labels and texts.
  QList<QList<std::optional<TFigure>>> figures;
  std::optional<TFigure> Figure(int row, int column) const {
    return figures.value(row).value(column);
  }
  int RowCount() const { return int(cells.size()); }
  int ColumnCount() const { return cells.isEmpty() ? 0 : int(cells.first().size()); }
};
TDataSheet DataSheetOf(const TResultTable &table);

/// One native chart of a slide.
struct TNativeChart {
  TChartKind kind = TChartKind::Bar;
  TDataSheet sheet;
  /// Sheet rows that are categories (1..), sheet columns that are series.
  QList<int> rows;
  QList<int> columns;
  /// Colour-table indexes: one per series (bars, lines) or per category
  /// (pie slices).
  QList<int> colours;
  /// Shown above the plot (the column of a pie among several); may be
  /// empty.
  QString title;
  QString categoryAxisTitle;
  QString valueAxisTitle;
  bool legend = true;
  /// A pie among several: its slices show their shares inside and a
  /// legend names the rows; a lone pie names its rows beside the slices.
  bool severalPies = false;
};

/// The native charts of a slide for the grid as displayed: one chart, or
/// one pie per value column. None when the grid has no value column.
QList<TNativeChart> NativeChartsFor(const TResultTable &table, const TChartData &chart);

/// The one legend of several pies on a slide: one entry per row (its
/// colour-table index and name), at 12 points down to 8 to fit `height`
/// points, then as many as fit and "and N more" (colour -1); `width` in
/// points, at most `maxWidth`. Empty for a lone pie and other charts.
struct TPieLegendItem {
  int colour = -1;
  QString text;
};
struct TPieLegend {
  QList<TPieLegendItem> entries;
  int fontSize = 12;
  int width = 0;
};
TPieLegend PieLegendOf(const QList<TNativeChart> &charts, int height, int maxWidth);

/// The workbook of a native chart: the data sheet on "Sheet1" from A1,
/// cells with a figure as numbers holding the whole figure under a format
/// that shows the grid's places, other texts as texts.
QByteArray DataSheetWorkbook(const TDataSheet &sheet);

struct TSlideContent {
  /// Lines of the title.
  QStringList title;
  QString footnote;
  /// Native charts (laid out side by side in the chart area) ...
  QList<TNativeChart> charts;
  /// ... or else a PNG picture of `pictureSize` pixels.
  QByteArray picturePng;
  QSize pictureSize;
};

class TPptxDocument {
public:
  /// A presentation of the program's own design.
  static TPptxDocument New();
  /// A presentation on the template at `path`. Raises EOutputError saying
  /// why a template cannot be used.
  static TPptxDocument FromTemplate(const QString &path);

  /// The slide size in points, to the nearest whole point.
  int SlideWidth() const;
  int SlideHeight() const;
  int SlideCount() const { return int(m_slides.size()); }
  /// The layout part the slides use ("/ppt/slideLayouts/slideLayout1.xml").
  const QString &LayoutPart() const { return m_layoutPart; }

  /// Adds a slide at the end.
  void AddSlide(const TSlideContent &content);

  /// The whole package as it would be saved.
  TOpcPackage Package() const;
  QByteArray ToBytes() const { return Package().ToBytes(); }
  /// Writes the file in one step (EOutputError naming it on failure).
  void Save(const QString &path) const;

private:
  TPptxDocument() = default;
  void adopt(TOpcPackage package);
  QString addChartPart(const TNativeChart &chart);

  struct TSlideRef {
    QString part;
    QString relationshipId;
  };
  TOpcPackage m_package;
  QString m_presentationPart;
  QString m_layoutPart;
  /// The presentation part without its slide list, and where the list goes.
  QString m_presentationText;
  qsizetype m_slideListAt = 0;
  QString m_prefixP;
  QString m_prefixR;
  QList<TOpcRelationship> m_presentationRelationships;
  QList<TSlideRef> m_slides;
  qint64 m_widthEmu = 0;
  qint64 m_heightEmu = 0;
};

} // namespace tavro
