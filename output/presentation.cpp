/*
 * Carries out the presentation's life. ConfigurePresentation records the dialog's choices and, for
 * the PowerPoint style, makes a document of the program's own design, replacing it with one on the
 * chosen template when that loads. Each Add...ChartSlide goes through addChartSlide, which writes
 * a numbered BMP for the HTML style or else adds a slide holding native charts or a PNG.
 * FinishPresentation saves the document and clears the unsaved flag, or shows the completion
 * dialog when no document exists. Slides need m_document, so EnsurePresentationProgram runs before
 * any slide is added.
 */
#include "output/presentation.h"

#include "foundation/user_dialogs.h"
#include "output/busy_cursor.h"
#include "output/chart_panel.h"
#include "output/frm_presentation_pack.h"
#include "output/output_files.h"
#include "output/presentation_pack.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

namespace tavro {

namespace {

// Encodes into memory through a QBuffer; a failed save raises EOutputError rather than returning
// empty bytes.
QByteArray encoded(const QImage &image, const char *format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format))
    throw EOutputError(QStringLiteral("The chart could not be drawn as a picture."));
  return bytes;
}

} // namespace

TQELPresentation::TQELPresentation(IUserDialogs &dialogs, QWidget *window, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_window(window) {}

TQELPresentation::~TQELPresentation() = default;

bool TQELPresentation::ConfigurePresentation() {
  TFormPresentationPack dialog(m_dialogs, m_window);
  dialog.SetEmbedType(embedType);
  if (m_dialogs.ExecModal(dialog) != QDialog::Accepted)
    return false;
  style = quint8(dialog.style() == TFormPresentationPack::StyleHtml ? StyleHtml : StylePowerPoint);
  keywords = dialog.Keywords();
  // An empty folder from the dialog keeps the folder chosen before.
  if (!dialog.PictureFolder().isEmpty())
    pictureFolder = dialog.PictureFolder();
  embedType = dialog.EmbedType();
  configured = true;
  if (style == StyleHtml)
    return true;

  // The plain document is made first, so a template that fails below still leaves a document, and
  // the slide size read at the end has one to come from.
  if (!EnsurePresentationProgram())
    return false;
  const QString chosen = dialog.TemplatePath();
  if (!chosen.isEmpty()) {
    try {
      // The template is built into a local and moved in only on success, so an EOutputError keeps
      // the document already there.
      std::unique_ptr<TPptxDocument> designed;
      {
        const TBusyCursor busy;
        designed = std::make_unique<TPptxDocument>(TPptxDocument::FromTemplate(chosen));
      }
      m_document = std::move(designed);
      m_templatePath = chosen;
    } catch (const EOutputError &e) {
      // The failure is shown, not raised; configuration still succeeds on the earlier document.
      m_dialogs.MessageDlg(QStringLiteral("PowerPoint cannot apply this template\n") + e.Message(),
                           TMsgDlgType::Error, mbOK);
    }
  }
  slideWidth = m_document->SlideWidth();
  slideHeight = m_document->SlideHeight();
  return true;
}

bool TQELPresentation::EnsurePresentationProgram() {
  if (m_document)
    return true;
  try {
    const TBusyCursor busy;
    m_document = std::make_unique<TPptxDocument>(TPptxDocument::New());
  } catch (...) {
    m_dialogs.MessageDlg(QStringLiteral("Powerpoint initialisation error\n") +
                             CurrentErrorMessage(),
                         TMsgDlgType::Error, mbOK);
    return false;
  }
  return true;
}

void TQELPresentation::AddBarChartSlide(const TChartPanel &chart, const TResultTable *grid) {
  addChartSlide(TChartKind::Bar, chart, grid);
}

void TQELPresentation::AddLineChartSlide(const TChartPanel &chart, const TResultTable *grid) {
  addChartSlide(TChartKind::Line, chart, grid);
}

void TQELPresentation::AddPieChartSlide(const TChartPanel &chart, const TResultTable *grid) {
  addChartSlide(TChartKind::Pie, chart, grid);
}

void TQELPresentation::addChartSlide(TChartKind kind, const TChartPanel &chart,
                                     const TResultTable *grid) {
  if (style == StyleHtml) {
    // Pictures only, and only into a folder "Preview" chose.
    if (pictureFolder.isEmpty())
      return;
    const TBusyCursor busy;
    const QImage image = chart.RenderImage({}, 1).convertToFormat(QImage::Format_RGB32);
    // Pictures are numbered from 1, and the counter grows only after the write succeeds, so a
    // failed write reuses its number.
    WriteFileWhole(HtmlPictureName(pictureFolder, pictureCounter + 1), encoded(image, "BMP"));
    ++pictureCounter;
    return;
  }
  if (!EnsurePresentationProgram())
    return;
  const TBusyCursor busy;
  TSlideContent slide;
  slide.title = chart.Title().split(QLatin1Char('\n'));
  slide.footnote = chart.Footnote();
  // No grid, bitmap embedding or a grid without value columns leaves charts empty, and the slide
  // gets a picture instead.
  if (embedType == EmbedMSGraph && grid)
    slide.charts = NativeChartsFor(*grid, BuildChartData(*grid, kind));
  if (slide.charts.isEmpty()) {
    // The chart drawn for the picture's place on the slide (its points as
    // screen pixels, so its texts keep their size there), at twice that
    // for a sharp projection.
    const QRect box = SlideGeometry(m_document->SlideWidth(), m_document->SlideHeight()).picture;
    // Points times 4/3 give pixels at 96 per inch: on a 960 x 540 slide the 480 x 270 point box is
    // drawn at 640 x 360, at pixel ratio 2.
    const QImage image = chart.RenderImage(QSize(box.width() * 4 / 3, box.height() * 4 / 3), 2);
    slide.picturePng = encoded(image, "PNG");
    // deviceIndependentSize divides out the device pixel ratio, so the size stays the one the
    // picture is fitted by.
    slide.pictureSize = image.deviceIndependentSize().toSize();
  }
  m_document->AddSlide(slide);
  m_unsaved = true;
}

bool TQELPresentation::FinishPresentation() {
  if (m_document) {
    // A presentation saved before is saved again beside itself; a new one
    // where presentations were saved last.
    const QString folder =
        m_savedPath.isEmpty() ? QString() : QFileInfo(m_savedPath).absolutePath();
    const QString path = m_dialogs.SaveFileName(
        QStringLiteral("Save your presentation"), folder,
        QStringLiteral("Presentations (*.pptx);;All files (*)"), QStringLiteral("pptx"));
    // A cancelled dialog answers false and leaves the slides marked unsaved.
    if (path.isEmpty())
      return false;
    {
      const TBusyCursor busy;
      // If Save raises, the saved path and unsaved flag stay as they were.
      m_document->Save(path);
    }
    m_savedPath = path;
    m_unsaved = false;
    return true;
  }
  TFormPresentationComplete dialog(m_dialogs, pictureFolder, pictureCounter, m_window);
  return m_dialogs.ExecModal(dialog) == QDialog::Accepted;
}

} // namespace tavro
