#pragma once
// TQELPresentation: the presentation the user gathers charts into, one
// slide per "Add to Presentation". The main window keeps at most one; it
// is made by "Start Presentation" (or the first "Add to Presentation") and
// ends with "Close Presentation" or the end of the program.
//
// ConfigurePresentation shows "Presentation Pack details". The
// "Powerpoint" style then builds a real .pptx in memory (TPptxDocument):
// on the chosen template, or on the program's own design when there is
// none or it cannot be used ("PowerPoint cannot apply this template" is
// shown and the presentation goes on without it). Each chart slide gets
// the chart's title and footnote and the chart: native 3-D charts filled
// from the grid with "Use MSGraph", a picture of the chart with "Embed
// graphs as bitmaps" or when no grid is given (the preference chart).
// FinishPresentation saves it where the user says ("Save your
// presentation"), written in one step. The "HTML/Internet Explorer" style
// only saves the charts as bitmaps "<folder>x<n>.bmp" into the picture
// folder (which exists only once "Preview" was used) and ends with
// "Complete Presentation".
//
// Nothing is lost silently: HasUnsavedSlides tells the main window to ask
// before it ends a presentation whose slides were not saved.
//
// Every dialog runs through IUserDialogs, so tests answer them; failures
// raise EOutputError for the caller's RunCommand.

#include "output/chart_data.h"
#include "output/pptx_document.h"
#include "report/result_table.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace tavro {

class IUserDialogs;
class TChartPanel;

class TQELPresentation : public QObject {
  Q_OBJECT
public:
  enum TStyle : quint8 { StylePowerPoint = 0, StyleHtml = 1 };
  enum TEmbed { EmbedBitmaps = 0, EmbedMSGraph = 1 };

  /// `window` parents the dialogs.
  TQELPresentation(IUserDialogs &dialogs, QWidget *window, QObject *parent = nullptr);
  ~TQELPresentation() override;

  quint8 style = StyleHtml;
  int pictureCounter = 0;
  QString pictureFolder;
  QStringList keywords;
  int embedType = EmbedBitmaps;
  bool configured = false;
  int slideWidth = 0;
  int slideHeight = 0;

  /// The details dialog, then the presentation: answers false when the
  /// user cancelled or the presentation could not be made.
  bool ConfigurePresentation();
  /// Makes the presentation if there is none yet; answers whether there
  /// is one ("Powerpoint initialisation error" when it cannot be made).
  bool EnsurePresentationProgram();
  /// Whether a .pptx is being built (the "Powerpoint" style).
  bool ProgramStarted() const { return bool(m_document); }

  /// One slide at the end from `chart`; `grid` is the table behind it, or
  /// null for a chart of its own (a picture slide then).
  void AddBarChartSlide(const TChartPanel &chart, const TResultTable *grid);
  void AddLineChartSlide(const TChartPanel &chart, const TResultTable *grid);
  void AddPieChartSlide(const TChartPanel &chart, const TResultTable *grid);

  /// Saves the presentation (or completes the HTML style); answers whether
  /// the user confirmed.
  bool FinishPresentation();

  int SlideCount() const { return m_document ? m_document->SlideCount() : 0; }
  bool HasUnsavedSlides() const { return m_document && m_unsaved; }
  const TPptxDocument *Document() const { return m_document.get(); }
  /// The file last saved; empty before.
  const QString &SavedPath() const { return m_savedPath; }
  /// The template the presentation is built on; empty for the program's
  /// own design.
  const QString &TemplatePath() const { return m_templatePath; }

private:
  void addChartSlide(TChartKind kind, const TChartPanel &chart, const TResultTable *grid);

  IUserDialogs &m_dialogs;
  QWidget *m_window = nullptr;
  std::unique_ptr<TPptxDocument> m_document;
  QString m_templatePath;
  QString m_savedPath;
  bool m_unsaved = false;
};

} // namespace tavro
