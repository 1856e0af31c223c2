#pragma once
// The smoke walk: the real program, driven from inside its own event loop,
// opens every window and dialog a user can reach from the main window's
// menus, tool bar, context menus and buttons, does one ordinary thing in
// each (ticks an entry, types a name, presses OK or saves a file into a
// scratch folder) and closes it, then ends the program through File > Exit.
//
// Started by main() when TAVRO_SMOKE_WALK names a folder for the walk's
// files; TAVRO_SMOKE_USER and TAVRO_SMOKE_PASSWORD answer the login, and
// TAVRO_SMOKE_SHOTS, when set, names a folder that receives a screenshot
// of every dialog the walk meets. Each step and each window is written to
// standard error as "walk: ..."; a window that cannot be closed or a step
// that never settles ends the program with exit code 3, and a control whose
// accessible name hides its caption with exit code 4 at the end, so that
// CI tells a stuck walk or a naming fault from a crash (the crash handler of foundation/log_file.h
// writes the backtrace to the log).
//
// The walk knows nothing of the program's windows beyond Qt's own classes;
// steps that need a particular state (a report built, a station chosen)
// are given by the caller as scripted steps ahead of the generic ones.
// Everything runs from a timer on the GUI thread: an action is triggered
// from a queued call so that the modal loop it opens keeps the timer
// running, and the timer's handler never re-enters itself.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QLineEdit;
class QDialog;
class QMainWindow;
class QTimer;
class QWidget;

namespace tavro {

/// Replaces the text of `edit` by `text` typed as key presses, so that its
/// handlers see user editing.
void TypeInto(QLineEdit &edit, const QString &text);

class TSmokeWalk : public QObject {
  Q_OBJECT
public:
  /// How a step's windows are handled.
  struct TStep {
    QString what;
    /// Starts the step (called from the event loop; may open a modal
    /// dialog and so not return until it closes).
    std::function<void()> start;
    /// Called for each dialog the step opens, on its first visit; answers
    /// true when it did the dialog's ordinary thing itself (from a queued
    /// call: it must not open a modal dialog directly), after which the
    /// walk presses OK as usual.
    std::function<bool(QWidget &)> onDialog;
  };

  /// `folder` receives the files the walk saves.
  TSmokeWalk(QMainWindow &window, const QString &folder, QObject *parent = nullptr);

  /// Steps run before the generic walk of the window's commands.
  void AddStep(TStep step);
  /// Actions the generic walk leaves out (File > Exit ends the walk).
  void Skip(QAction *action);
  /// Begins once the event loop runs.
  void Start();
  /// True once the walk has gone through every step and asked the
  /// program to end.
  bool Finished() const;
  /// What the walk found besides a crash: 4 when some control's accessible
  /// name does not contain its caption, 0 otherwise.
  int Verdict() const;

  /// The answer to the login dialog (first dialog of the program).
  static QString EnvUser();
  static QString EnvPassword();

private:
  void tick();
  void nextStep();
  void addGenericSteps();
  void handleWindow(QWidget &window);
  void ordinaryThing(QDialog &dialog);
  bool pressAccept(QDialog &dialog);
  void fail(const QString &why);
  void screenshot(QWidget &window);
  void checkAccessibleNames(QWidget &window);
  QString scratchFile(const QString &suffix);

  QMainWindow &m_window;
  QString m_folder;
  QString m_shots;
  QTimer *m_timer;
  std::vector<TStep> m_steps;
  std::vector<QPointer<QAction>> m_skipped;
  size_t m_next = 0;
  int m_current = -1;
  bool m_inTick = false;
  bool m_genericAdded = false;
  bool m_pending = false; // a step's start is queued, not yet begun
  QPointer<QAction> m_exit;
  bool m_exiting = false;
  int m_quietTicks = 0;
  int m_stepTicks = 0;
  int m_files = 0;
  int m_shotCount = 0;
  QStringList m_badNames; // controls whose accessible name hides their caption
  std::map<QWidget *, std::pair<QPointer<QWidget>, int>> m_visits; // visits while shown
};

} // namespace tavro
