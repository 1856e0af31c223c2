#pragma once
// The main window's presentation commands: "Add to Presentation" (a slide
// of the chart shown), "Start Presentation", "Close Presentation" and the
// question when the program ends with slides not saved. TPresentationCommands
// holds the presentation being gathered (none until one is started) and
// the two menu actions, which it enables as a presentation is there or not.
//
// Quirks:
//   - one question about the presentation at a time: while one is open,
//     another command that would finish the same presentation waits (does
//     nothing) and closing the window is refused;
//   - a chart without figures makes no slide; the user is told.

#include <QObject>

class QAction;
class QMenu;
class QStatusBar;
class QWidget;

namespace tavro {

class IUserDialogs;
class TChartPanel;
class TQELPresentation;
class TResultTable;
enum class TChartKind;

class TPresentationCommands : public QObject {
  Q_OBJECT
public:
  /// The actions go at the end of `menu`; messages about slides go to
  /// `statusBar`; `window` parents the dialogs and the presentation.
  TPresentationCommands(IUserDialogs &dialogs, QMenu &menu, QStatusBar &statusBar, QWidget &window);

  /// A slide of `chart` (bars, lines or pies) at the end of the
  /// presentation, which is started first when there is none; `grid` is
  /// the table behind the chart, null for a chart of its own.
  void AddChart(TChartKind kind, const TChartPanel &chart, const TResultTable *grid);
  void StartPresentation();
  void ClosePresentation();
  /// When the program ends with slides not saved: asks whether to save
  /// them. Answers false when the window must stay open.
  bool CloseOnExit();
  /// The presentation being gathered; null when there is none.
  TQELPresentation *Presentation() const { return m_presentation; }
  /// "Start" only without a presentation, "Close" only with one.
  void UpdateActions();

private:
  IUserDialogs &m_dialogs;
  QStatusBar &m_statusBar;
  QWidget &m_window;
  QAction *m_start = nullptr;
  QAction *m_close = nullptr;
  TQELPresentation *m_presentation = nullptr; // a child of the window
  bool m_busy = false;                        // a question about it is open
};

} // namespace tavro
