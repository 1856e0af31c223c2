#include "output/chart_panel.h"

#include "foundation/user_dialogs.h"
#include "output/busy_cursor.h"
#include "output/output_files.h"
#include "output/pie_grid.h"
#include "output/report_printer.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QIcon>
#include <QLegend>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSet>
#include <QSvgGenerator>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// Qt Charts reads its texts as HTML: a station "Radio <A&B>" must be
// written as such.
QString shown(const QString &text) { return text.toHtmlEscaped(); }

QColor colourOf(int index) { return QColor::fromRgb(QRgb(0xFF000000u | ChartColour(index))); }

// Light colours (yellow, light green) nearly vanish on white: their bars get
// a dark outline and their lines a deeper shade.
bool isLight(const QColor &colour) { return colour.lightness() > 150; }
QColor outlineOf(const QColor &colour) {
  return isLight(colour) ? QColor(80, 80, 80) : colour.darker(140);
}
QColor lineColourOf(const QColor &colour) { return isLight(colour) ? colour.darker(150) : colour; }

// Category axes drop repeated names; a row label that comes again (two
// stations of one name, or two names shortened alike) gets invisible
// zero-width spaces to stay apart. `room` > 0 shortens names to that width.
QStringList categoryLabels(const QList<TChartPoint> &points, const QFontMetricsF &metrics,
                           qreal room) {
  QStringList labels;
  QSet<QString> seen;
  for (const TChartPoint &p : points) {
    QString label = room > 0 ? metrics.elidedText(p.label, Qt::ElideRight, room) : p.label;
    while (seen.contains(label))
      label += QChar(0x200B);
    seen.insert(label);
    labels << shown(label);
  }
  return labels;
}

// Many rows: their names turned upright and shortened to what the chart's
// height allows (Qt Charts gives the axis labels about two fifths of it, and
// would otherwise cut every name down to "..."); the names then say what
// the axis title would, so it gives them its room.
bool uprightNames(const TChartData &data) { return data.series.first().points.size() > 8; }

qreal nameRoom(qreal chartHeight) { return std::max(40.0, chartHeight * 0.4 - 24); }

// The category names for a chart of `size`: upright names shortened to
// the room its height gives (whole when they fit); few names level, or
// slanted when one is wider than its share of the plot (about 60% of the
// chart's width beside the axis and the legend), never cut by the axis.
void fitCategories(QBarCategoryAxis *axis, const TChartData &data, const QSizeF &size) {
  const QList<TChartPoint> &points = data.series.first().points;
  const QFontMetricsF metrics(axis->labelsFont());
  QStringList labels;
  if (uprightNames(data)) {
    labels = categoryLabels(points, metrics, nameRoom(size.height()));
    axis->setLabelsAngle(-90);
  } else {
    labels = categoryLabels(points, metrics, 0);
    qreal widest = 0;
    for (const TChartPoint &p : points)
      widest = std::max(widest, metrics.horizontalAdvance(p.label));
    const bool slanted =
        widest > size.width() * 0.6 / static_cast<qreal>(std::max<qsizetype>(1, points.size()));
    axis->setLabelsAngle(slanted ? -45 : 0);
  }
  axis->setTruncateLabels(false);
  if (axis->categories() != labels)
    axis->setCategories(labels);
}

} // namespace

TChartPanel::TChartPanel(IUserDialogs &dialogs, TReportPrinter &printer, QWidget *parent)
    : QWidget(parent), m_dialogs(dialogs), m_printer(printer) {
  setObjectName(QStringLiteral("pnlChart"));
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_view = new QChartView(this);
  m_view->setObjectName(QStringLiteral("Chart1"));
  m_view->setAccessibleName(QStringLiteral("Chart"));
  m_view->setRenderHint(QPainter::Antialiasing);
  m_view->setFrameShape(QFrame::NoFrame);
  layout->addWidget(m_view, 1);

  m_legendList = new QListWidget(this);
  m_legendList->setObjectName(QStringLiteral("lstChartLegend"));
  m_legendList->setAccessibleName(QStringLiteral("Legend"));
  m_legendList->setAccessibleDescription(
      QStringLiteral("Every series of the chart with its colour"));
  m_legendList->setSelectionMode(QAbstractItemView::NoSelection);
  m_legendList->setFrameShape(QFrame::NoFrame);
  m_legendList->setFixedWidth(190);
  m_legendList->hide();
  layout->addWidget(m_legendList);

  // The white side panel: the command bar and "Add to Presentation".
  auto *side = new QWidget(this);
  side->setObjectName(QStringLiteral("pnlChartCommands"));
  side->setAccessibleName(QStringLiteral("Chart commands"));
  side->setAutoFillBackground(true);
  QPalette white = side->palette();
  white.setColor(QPalette::Window, Qt::white);
  side->setPalette(white);
  auto *sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(6, 6, 6, 6);

  m_commandBar = new QToolBar(side);
  m_commandBar->setObjectName(QStringLiteral("chartCommandBar"));
  m_commandBar->setAccessibleName(QStringLiteral("Chart command bar"));
  m_commandBar->setOrientation(Qt::Vertical);
  m_commandBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto addCommand = [&](const char *name, const QString &text, const QString &tip,
                        void (TChartPanel::*slot)()) {
    QAction *action = m_commandBar->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return action;
  };
  addCommand("CopyChartAction", QStringLiteral("&Copy Chart"),
             QStringLiteral("Copy the chart to the clipboard as a picture"),
             &TChartPanel::CopyChartClick);
  QAction *save = m_commandBar->addAction(QStringLiteral("&Save Chart As..."));
  save->setObjectName(QStringLiteral("SaveChartAction"));
  save->setToolTip(QStringLiteral("Save the chart as a PNG picture or an SVG drawing"));
  connect(save, &QAction::triggered, this, [this] { SaveChartClick(); });
  addCommand("PrintChartAction", QStringLiteral("&Print Chart..."),
             QStringLiteral("Print the chart"), &TChartPanel::PrintChartClick);
  m_commandBar->addSeparator();
  m_legendAction = m_commandBar->addAction(QStringLiteral("Show &Legend"));
  m_legendAction->setObjectName(QStringLiteral("LegendAction"));
  m_legendAction->setToolTip(QStringLiteral("Show or hide the legend"));
  m_legendAction->setCheckable(true);
  connect(m_legendAction, &QAction::toggled, this, [this](bool on) { SetLegendVisible(on); });
  addCommand("ChartTitleAction", QStringLiteral("Chart &Title..."),
             QStringLiteral("Give the chart a title of your own"), &TChartPanel::TitleClick);
  addCommand("FootnoteAction", QStringLiteral("&Footnote..."),
             QStringLiteral("Write a footnote under the chart"), &TChartPanel::FootnoteClick);
  // The commands are reached with Tab like any other button.
  for (QToolButton *button : m_commandBar->findChildren<QToolButton *>())
    if (button->defaultAction())
      button->setFocusPolicy(Qt::TabFocus);
  sideLayout->addWidget(m_commandBar);
  sideLayout->addStretch(1);

  m_addButton = new QPushButton(QStringLiteral("Add to Presentation"), side);
  m_addButton->setObjectName(QStringLiteral("btnAddChart"));
  m_addButton->setAccessibleName(QStringLiteral("Add to Presentation"));
  m_addButton->setToolTip(QStringLiteral("Add this chart to your presentation as a new slide"));
  connect(m_addButton, &QPushButton::clicked, this, &TChartPanel::AddToPresentation);
  sideLayout->addWidget(m_addButton);
  layout->addWidget(side);

  Clear();
}

TChartPanel::~TChartPanel() = default;

void TChartPanel::Clear() {
  // A new chart for every rebuild: the items of removed axes would stay
  // on the screen until the event loop deletes them.
  auto *chart = new QChart;
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->legend()->hide();
  m_footnoteItem = new QGraphicsSimpleTextItem(chart);
  QFont foot = m_footnoteItem->font();
  foot.setItalic(true);
  m_footnoteItem->setFont(foot);
  m_footnoteItem->hide();
  m_pieItem = nullptr;
  m_legendItem = new TLegendItem(chart);
  m_legendItem->setZValue(10);
  m_legendItem->hide();
  m_legendEntries.clear();
  // The view lets go of its chart without deleting it: the first time
  // that is the empty chart the view made for itself.
  QChart *old = m_view->chart();
  m_chart = chart;
  m_view->setChart(chart);
  delete old;
  connect(chart, &QChart::plotAreaChanged, this, [this] { layoutDecorations(); });
  connect(chart, &QGraphicsWidget::geometryChanged, this, [this] { layoutDecorations(); });

  m_data = TChartData{};
  m_legendWanted = false;
  m_legendList->clear();
  m_legendList->hide();
  m_chart->setTitle(shown(m_userTitle));
  const QSignalBlocker block(m_legendAction);
  m_legendAction->setChecked(false);
  layoutDecorations();
}

void TChartPanel::ShowChart(const TChartData &data) {
  Clear();
  m_data = data;
  m_chart->setTitle(shown(Title()));
  if (data.IsEmpty())
    return;
  m_legendList->clear();
  if (data.kind == TChartKind::Bar || data.kind == TChartKind::Line) {
    for (const TChartSeries &series : data.series) {
      m_legendEntries << qMakePair(data.kind == TChartKind::Line
                                       ? lineColourOf(colourOf(series.colour))
                                       : colourOf(series.colour),
                                   series.title);
      QPixmap swatch(12, 12);
      swatch.fill(colourOf(series.colour));
      auto *item = new QListWidgetItem(QIcon(swatch), shown(series.title), m_legendList);
      item->setToolTip(shown(series.title));
    }
    // As wide as its longest name, within reason: the chart keeps most of
    // the room, and a longer name shows whole in its tooltip.
    int widest = 0;
    const QFontMetrics metrics = m_legendList->fontMetrics();
    for (int i = 0; i < m_legendList->count(); ++i)
      widest = std::max(widest, metrics.horizontalAdvance(m_legendList->item(i)->text()));
    m_legendList->setFixedWidth(std::clamp(widest + 12 + 40, 140, 320));
  }

  switch (data.kind) {
  case TChartKind::Bar: {
    auto *bars = new QBarSeries;
    for (const TChartSeries &s : data.series) {
      auto *set = new QBarSet(shown(s.title));
      set->setColor(colourOf(s.colour));
      set->setBorderColor(outlineOf(colourOf(s.colour)));
      for (const TChartPoint &p : s.points)
        set->append(p.value);
      bars->append(set);
    }
    bars->setLabelsVisible(false);
    m_chart->addSeries(bars);
    auto *x = new QBarCategoryAxis;
    setUpAxis(x, data);
    auto *y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%.10g"));
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    y->applyNiceNumbers();
    break;
  }
  case TChartKind::Line: {
    auto *x = new QBarCategoryAxis;
    setUpAxis(x, data);
    auto *y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%.10g"));
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    double low = 0, high = 0;
    for (const TChartSeries &s : data.series) {
      auto *line = new QLineSeries;
      line->setName(shown(s.title));
      QPen pen(lineColourOf(colourOf(s.colour)));
      pen.setWidth(2);
      line->setPen(pen);
      line->setPointsVisible(false);
      QList<QPointF> points;
      points.reserve(s.points.size());
      for (qsizetype i = 0; i < s.points.size(); ++i) {
        points << QPointF(double(i), s.points[i].value);
        low = std::min(low, s.points[i].value);
        high = std::max(high, s.points[i].value);
      }
      line->replace(points);
      m_chart->addSeries(line);
      line->attachAxis(x);
      line->attachAxis(y);
    }
    y->setRange(low, high > low ? high : low + 1);
    y->applyNiceNumbers();
    break;
  }
  case TChartKind::Pie:
    m_pieItem = new TPieGridItem(data, m_chart);
    break;
  case TChartKind::None:
    break;
  }
  applyLegendRule();
  layoutDecorations();
}

void TChartPanel::setUpAxis(QBarCategoryAxis *axis, const TChartData &data) {
  m_categories = axis;
  // Upright names say what the axis title would, and take its room.
  if (!uprightNames(data))
    axis->setTitleText(shown(data.categoryTitle));
  fitCategories(axis, data, QSizeF(m_view->size()));
}

void TChartPanel::fitNames(const QSizeF &size) const {
  if (m_categories && !m_data.IsEmpty())
    fitCategories(m_categories, m_data, size);
}

void TChartPanel::applyLegendRule() { SetLegendVisible(m_data.legendVisible); }

void TChartPanel::placeLegend(bool forPicture) const {
  const bool own = m_legendWanted && !m_pieItem && !m_data.IsEmpty();
  // Qt Charts' legend shows one column and drops what does not fit; the
  // panel's own legend takes columns as it needs.
  m_chart->legend()->setVisible(false);
  const TLegendLayout layout = legendLayout();
  if (forPicture) {
    m_legendItem->setVisible(own);
  } else {
    const bool beside = own && !layout.whole && m_legendList->count() > 0;
    m_legendItem->setVisible(own && !beside);
    m_legendList->setVisible(beside);
  }
  const_cast<TChartPanel *>(this)->layoutDecorations();
}

TLegendLayout TChartPanel::legendLayout() const {
  // The room beside the plot: below the title, above the bottom margin,
  // at most 40% of the chart's width.
  const QRectF whole = m_chart->rect();
  const QRectF plot = m_chart->plotArea();
  const double top = plot.isValid() && plot.height() > 0 ? plot.top() : whole.top() + 40;
  const double height = whole.bottom() - m_chart->margins().bottom() - top;
  return LayOutLegend(m_legendEntries, height, whole.width() * 0.4);
}

void TChartPanel::layoutDecorations() {
  if (m_pieItem)
    m_pieItem->SetArea(m_chart->plotArea());
  // The legend of bars and lines at the right, the plot narrowed for it.
  if (m_legendItem) {
    const TLegendLayout legend = m_legendItem->isVisible() ? legendLayout() : TLegendLayout();
    m_legendItem->SetLayout(legend);
    const int right =
        20 + (legend.entries.isEmpty() ? 0 : int(std::ceil(legend.size.width())) + 12);
    QMargins m = m_chart->margins();
    if (m.right() != right) {
      m.setRight(right);
      m_chart->setMargins(m);
    }
    const QRectF whole = m_chart->rect();
    const QRectF plot = m_chart->plotArea();
    const double top = plot.isValid() && plot.height() > 0 ? plot.top() : whole.top() + 40;
    const double room = whole.bottom() - m_chart->margins().bottom() - top;
    m_legendItem->setPos(whole.right() - 20 - legend.size.width(),
                         top + std::max(0.0, (room - legend.size.height()) / 2));
  }
  // The footnote at the bottom left, below the plot.
  m_footnoteItem->setText(m_footnote);
  m_footnoteItem->setVisible(!m_footnote.isEmpty());
  QMargins margins = m_chart->margins();
  const int footRoom = m_footnote.isEmpty() ? 0 : int(m_footnoteItem->boundingRect().height()) + 4;
  if (margins.bottom() != 20 + footRoom) {
    margins.setBottom(20 + footRoom);
    m_chart->setMargins(margins);
  }
  const QRectF whole = m_chart->rect();
  m_footnoteItem->setPos(whole.left() + 12,
                         whole.bottom() - m_footnoteItem->boundingRect().height() - 6);
}

QString TChartPanel::Title() const { return m_userTitle.isEmpty() ? m_data.title : m_userTitle; }

void TChartPanel::SetTitle(const QString &title) {
  m_userTitle = title.trimmed();
  m_chart->setTitle(shown(this->Title()));
}

void TChartPanel::SetFootnote(const QString &footnote) {
  m_footnote = footnote.trimmed();
  layoutDecorations();
}

bool TChartPanel::LegendVisible() const {
  return m_pieItem ? m_pieItem->LegendVisible() : m_legendWanted;
}

void TChartPanel::SetLegendVisible(bool visible) {
  // The pies draw a legend of their own.
  m_legendWanted = visible;
  placeLegend();
  if (m_pieItem)
    m_pieItem->SetLegendVisible(visible);
  const QSignalBlocker block(m_legendAction);
  m_legendAction->setChecked(visible);
}

void TChartPanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeLegend();
  // Names shortened for the height the chart had are shortened again for
  // its own (and shown whole when they now fit).
  fitNames(QSizeF(m_view->size()));
  layoutDecorations();
}

QImage TChartPanel::RenderImage(QSize size, qreal scale) const {
  const QSizeF shown = m_chart->size();
  if (size.isEmpty())
    size = shown.toSize();
  if (size.width() < 200 || size.height() < 150)
    size = QSize(800, 500); // never laid out yet: a size a slide can use
  const bool resized = QSizeF(size) != shown;
  auto *self = const_cast<TChartPanel *>(this);
  if (resized)
    m_chart->resize(QSizeF(size));
  fitNames(QSizeF(size));
  placeLegend(true);
  self->settle();
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_chart->scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)),
                             QRectF(m_chart->pos(), QSizeF(size)));
  }
  if (resized)
    m_chart->resize(shown);
  fitNames(QSizeF(m_view->size()));
  placeLegend();
  self->settle();
  return image;
}

void TChartPanel::settle() {
  // The chart lays itself out, and makes its axes and titles, in posted
  // events: a picture taken right after a rebuild needs them done.
  QCoreApplication::sendPostedEvents();
  if (m_chart->layout())
    m_chart->layout()->activate();
  layoutDecorations();
}

QByteArray TChartPanel::RenderSvg(QSize size) const {
  const QSizeF shownSize = m_chart->size();
  if (size.isEmpty())
    size = shownSize.toSize();
  if (size.width() < 200 || size.height() < 150)
    size = QSize(800, 500);
  if (QSizeF(size) != shownSize)
    m_chart->resize(QSizeF(size));
  fitNames(QSizeF(size));
  placeLegend(true);
  const_cast<TChartPanel *>(this)->settle();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(size);
  svg.setViewBox(QRect(QPoint(0, 0), size));
  svg.setTitle(Title());
  svg.setDescription(QStringLiteral("Chart made by TAVRO Analyser"));
  {
    QPainter painter(&svg);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    m_chart->scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)),
                             QRectF(m_chart->pos(), QSizeF(size)));
  }
  if (m_chart->size() != shownSize)
    m_chart->resize(shownSize);
  fitNames(QSizeF(m_view->size()));
  placeLegend();
  const_cast<TChartPanel *>(this)->settle();
  return buffer.data();
}

QSize PictureSize(const QSizeF &shown) {
  // As wide as shown, at least 800 points; no flatter than 16:9 and no
  // taller than 4:3, whatever shape the panel has on screen.
  const qreal width = std::max<qreal>(800, shown.width());
  const qreal height = std::clamp<qreal>(shown.height(), width * 9 / 16, width * 3 / 4);
  return QSizeF(width, height).toSize();
}

void SaveChartImage(const TChartPanel &panel, const QString &path) {
  QByteArray bytes;
  if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
    bytes = panel.RenderSvg(PictureSize(panel.Chart()->size()));
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!panel.RenderImage(PictureSize(panel.Chart()->size()), 2).save(&buffer, "PNG"))
      throw EOutputError(QStringLiteral("The chart could not be drawn as a picture for \"%1\".")
                             .arg(ShownPath(path)));
  }
  WriteFileWhole(path, bytes);
}

void TChartPanel::CopyChartClick() {
  RunCommand(m_dialogs, [&] {
    QApplication::clipboard()->setImage(RenderImage(PictureSize(m_chart->size()), 1));
  });
}

QString TChartPanel::SaveChartClick() {
  QString written;
  RunCommand(m_dialogs, [&] {
    const QString path = m_dialogs.SaveFileName(
        QStringLiteral("Save Chart As"), QString(),
        QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg);;All files (*)"),
        QStringLiteral("png"));
    if (path.isEmpty())
      return;
    const TBusyCursor busy;
    SaveChartImage(*this, path);
    written = path;
  });
  return written;
}

void TChartPanel::PrintChartClick() {
  RunCommand(m_dialogs, [&] {
    if (!m_printer.AskToPrint(m_dialogs, this, TPrintKind::Chart, QStringLiteral("Print Chart")))
      return;
    QPrinter &printer = m_printer.Printer();
    settle();
    QPainter painter;
    if (!painter.begin(&printer))
      throw EOutputError(QStringLiteral("The printer could not start printing."));
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The chart laid out anew in the page's own shape (at a screen size
    // whose texts come out at about 8 points on A4), then drawn over the
    // whole printable area.
    const QSizeF shownSize = m_chart->size();
    const QSizeF size(720, 720 * page.height() / std::max(1.0, page.width()));
    m_chart->resize(size);
    fitNames(size);
    placeLegend(true);
    settle();
    m_chart->scene()->render(&painter, QRectF(QPointF(0, 0), page.size()),
                             QRectF(m_chart->pos(), size));
    m_chart->resize(shownSize);
    fitNames(QSizeF(m_view->size()));
    placeLegend();
    settle();
    if (!painter.end())
      throw EOutputError(QStringLiteral("The printer could not finish printing."));
  });
}

void TChartPanel::TitleClick() {
  RunCommand(m_dialogs, [&] {
    QString value = Title();
    if (m_dialogs.InputQuery(QStringLiteral("Chart Title"),
                             QStringLiteral("Title (empty for the report's own)"), value))
      SetTitle(value);
  });
}

void TChartPanel::FootnoteClick() {
  RunCommand(m_dialogs, [&] {
    QString value = m_footnote;
    if (m_dialogs.InputQuery(QStringLiteral("Footnote"), QStringLiteral("Footnote"), value))
      SetFootnote(value);
  });
}

void WriteChartPicture(const TResultTable &table, TChartKind kind, const QString &path,
                       QSize size) {
  TSilentDialogs dialogs;
  TReportPrinter printer;
  TChartPanel panel(dialogs, printer);
  panel.resize(size.width() + 200, size.height());
  panel.ShowChart(BuildChartData(table, kind));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!panel.RenderImage(size, 1).save(&buffer, "PNG"))
    throw EOutputError(QStringLiteral("The chart could not be drawn as a picture for \"%1\".")
                           .arg(ShownPath(path)));
  WriteFileWhole(path, bytes);
}

} // namespace tavro
