/*
 * Drives the running program from a 50 ms timer on the GUI thread. Each tick first answers
 * whatever window stands in front (a pop-up, a modal dialog or another top-level window); once the
 * main window has been quiet for four ticks, the next step starts. The steps given through AddStep
 * run first; when they run out, one step per menu or tool bar action and per named push button of
 * the main window is appended, and after those File > Exit ends the program. Dialogs are handled
 * by how many ticks they have been seen, and each click or close is queued through later() so that
 * modal loops can run. A step or window that never settles ends the process with exit code 3.
 */
#include "app/smoke_walk.h"

#include "foundation/text_utils.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavro {

namespace {

// Every limit below counts ticks of this length: StepTicks is 120000 / 50 = 2400 ticks and
// WindowTicks is 30000 / 50 = 600 ticks.
constexpr int TickMs = 50;
// A step may take this long before the walk gives up (a report or an
// analysis against a busy service can take a while).
constexpr int StepTicks = 120'000 / TickMs;
// A window still open after this many visits could not be closed.
constexpr int WindowTicks = 30'000 / TickMs;

// Whatever the walk does to a window runs from the event loop, never from
// inside the timer's handler: a click may open a modal dialog, whose loop
// must find the handler free to serve it.
template <class F>
void later(QObject *context, F &&f) {
  // With a zero delay the functor runs once control is back in the event loop, and Qt drops it if
  // `context` is destroyed first, so a window that closed in the meantime is not touched.
  QTimer::singleShot(0, context, std::forward<F>(f));
}

// Flushed at once so the line is out before std::_Exit in fail() ends the process.
void say(const QString &line) {
  std::fprintf(stderr, "walk: %s\n", qPrintable(line));
  std::fflush(stderr);
}

// Captions are compared and printed in this form, with runs of whitespace collapsed to single
// spaces.
QString plain(const QString &text) { return CaptionText(text).simplified(); }

// Gives class, object name and title, for example "QMessageBox box 'Error \"text…\"'"; for a
// message box, up to 160 characters of its text are added so the log says what was asked.
QString describe(const QWidget &w) {
  QString title = w.windowTitle();
  if (const auto *box = qobject_cast<const QMessageBox *>(&w))
    title += QStringLiteral(" \"%1\"").arg(box->text().simplified().left(160));
  return QStringLiteral("%1 %2 '%3'")
      .arg(QLatin1String(w.metaObject()->className()), w.objectName(), title);
}

// Only lines a user could type into count: visible, enabled and writable ones.
bool isEditableLine(const QLineEdit &edit) {
  if (!edit.isVisible() || !edit.isEnabled() || edit.isReadOnly())
    return false;
  // The line edits inside spin boxes and drop-down lists are theirs.
  return !qobject_cast<QAbstractSpinBox *>(edit.parentWidget()) &&
         !qobject_cast<QComboBox *>(edit.parentWidget());
}

// Flattens a menu tree into named leaves, e.g. "File > Export > Text". Submenus themselves are not
// entries. An action reached twice keeps the first path, so menu-bar paths win over tool bar and
// context-menu ones, which are collected later.
void collectActions(const QList<QAction *> &actions, const QString &path,
                    std::vector<std::pair<QString, QAction *>> &into) {
  for (QAction *a : actions) {
    if (a->isSeparator())
      continue;
    const QString name =
        path.isEmpty() ? plain(a->text()) : path + QStringLiteral(" > ") + plain(a->text());
    if (a->menu()) {
      collectActions(a->menu()->actions(), name, into);
      continue;
    }
    const bool known =
        std::any_of(into.begin(), into.end(), [a](const auto &e) { return e.second == a; });
    if (!known)
      into.emplace_back(name, a);
  }
}

} // namespace

// The text is cleared first, then sent one character at a time as key press and release events.
// sendEvent delivers them synchronously, so validators and edit signals react as they would to
// typing.
void TypeInto(QLineEdit &edit, const QString &text) {
  edit.setFocus();
  edit.selectAll();
  edit.del();
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(&edit, &press);
    QCoreApplication::sendEvent(&edit, &release);
  }
}

// Both folders are created up front; screenshots stay off when TAVRO_SMOKE_SHOTS is empty. The
// timer is only started by Start().
TSmokeWalk::TSmokeWalk(QMainWindow &window, const QString &folder, QObject *parent)
    : QObject(parent), m_window(window), m_folder(folder),
      m_shots(qEnvironmentVariable("TAVRO_SMOKE_SHOTS")), m_timer(new QTimer(this)) {
  QDir().mkpath(m_folder);
  if (!m_shots.isEmpty())
    QDir().mkpath(m_shots);
  m_timer->setInterval(TickMs);
  connect(m_timer, &QTimer::timeout, this, &TSmokeWalk::tick);
}

QString TSmokeWalk::EnvUser() { return qEnvironmentVariable("TAVRO_SMOKE_USER"); }
QString TSmokeWalk::EnvPassword() { return qEnvironmentVariable("TAVRO_SMOKE_PASSWORD"); }

void TSmokeWalk::AddStep(TStep step) { m_steps.push_back(std::move(step)); }

// Skipped actions get no generic step; they are compared by pointer when the generic steps are
// built.
void TSmokeWalk::Skip(QAction *action) { m_skipped.emplace_back(action); }

void TSmokeWalk::Start() {
  say(QStringLiteral("started"));
  m_timer->start();
}

// True once the walk has chosen to end the program, which lets main() tell this from the program
// ending on its own.
bool TSmokeWalk::Finished() const { return m_exiting; }

// Reached only when the walk ended normally, since fail() ends the process. Any recorded name
// mismatch turns a finished walk into exit code 4.
int TSmokeWalk::Verdict() const {
  if (!m_badNames.isEmpty()) {
    say(QStringLiteral("%1 control(s) have accessible names that hide their captions")
            .arg(m_badNames.size()));
    return 4;
  }
  return 0;
}

// A tick that arrives while another is still running (an event loop spun inside it) returns at
// once. The rollback clears the flag on every return path.
void TSmokeWalk::tick() {
  if (m_inTick)
    return;
  const QScopedValueRollback guard(m_inTick, true);
  // A window met again after it was hidden (a dialog the program keeps
  // and shows anew) counts from its first visit again.
  for (auto it = m_visits.begin(); it != m_visits.end();)
    it = (!it->second.first || !it->second.first->isVisible()) ? m_visits.erase(it) : std::next(it);
  // Counts ticks of the current step; at 2400 ticks the message reads "within 120 s".
  if (++m_stepTicks > StepTicks) {
    fail(QStringLiteral("the step did not settle within %1 s").arg(StepTicks * TickMs / 1000));
    return;
  }
  // Before the main window shows, only the start-up's modal dialogs (the
  // log-in) are answered; its progress window closes by itself.
  if (!m_window.isVisible()) {
    // While start-up runs, the step clock stays at zero, so a slow log-in is not charged to step
    // 1.
    m_stepTicks = 0;
    if (QWidget *modal = QApplication::activeModalWidget())
      handleWindow(*modal);
    return;
  }
  // One open menu or drop-down list is closed per tick before anything else is handled.
  if (QWidget *popup = QApplication::activePopupWidget()) {
    say(QStringLiteral("  closing pop-up %1").arg(describe(*popup)));
    popup->close();
    return;
  }
  // Without a modal dialog, the front window is the first visible top-level window other than the
  // main one, leaving out menus, tool tips and pop-ups.
  QWidget *front = QApplication::activeModalWidget();
  if (!front) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (w == &m_window || !w->isVisible() || !w->isWindow() || qobject_cast<QMenu *>(w) ||
          w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup)
        continue;
      front = w;
      break;
    }
  }
  if (front) {
    m_quietTicks = 0;
    handleWindow(*front);
    return;
  }
  // m_pending covers a queued step start or exit that has not run yet; a disabled main window or
  // central widget is taken as the program still working.
  if (m_pending || !m_window.isEnabled() ||
      (m_window.centralWidget() && !m_window.centralWidget()->isEnabled())) {
    m_quietTicks = 0;
    return;
  }
  // Four quiet ticks, about 200 ms with no window open, end the step.
  if (++m_quietTicks >= 4)
    nextStep();
}

// Generic steps are added once, only after the scripted steps are used up, so they see the
// window's actions as the script left them. If none remain, the walk ends, and m_exiting keeps it
// from ending twice.
void TSmokeWalk::nextStep() {
  m_quietTicks = 0;
  m_stepTicks = 0;
  if (m_next >= m_steps.size()) {
    if (!m_genericAdded) {
      m_genericAdded = true;
      addGenericSteps();
    }
    if (m_next >= m_steps.size()) {
      if (m_exiting)
        return;
      m_exiting = true;
      say(QStringLiteral("every step done; ending the program through File > Exit"));
      m_pending = true;
      // Triggering the program's own Exit action (object name Exit1) runs its closing path; if no
      // such action was found, the window is closed instead.
      QTimer::singleShot(0, this, [this] {
        m_pending = false;
        if (m_exit)
          m_exit->trigger();
        else
          m_window.close();
      });
      return;
    }
  }
  // m_current is negative only before the first step, so the main window's names are checked once,
  // as it first appears.
  if (m_current < 0)
    checkAccessibleNames(m_window);
  m_current = int(m_next++);
  // Screenshots are named by step number padded to three digits, so step 1 is step-001.png.
  const TStep &step = m_steps[size_t(m_current)];
  // The main window as the step finds it.
  if (!m_shots.isEmpty())
    m_window.grab().save(QDir(m_shots).filePath(
        QStringLiteral("step-%1.png").arg(m_current + 1, 3, 10, QLatin1Char('0'))));
  say(QStringLiteral("step %1: %2").arg(m_current + 1).arg(step.what));
  m_pending = true;
  // The index is captured by value so the step started is the one announced. An exception from it
  // ends the walk as a failure instead of escaping into the event loop.
  QTimer::singleShot(0, this, [this, index = m_current] {
    m_pending = false;
    try {
      if (m_steps[size_t(index)].start)
        m_steps[size_t(index)].start();
    } catch (const std::exception &e) {
      fail(QStringLiteral("step raised: %1").arg(QString::fromUtf8(e.what())));
    }
  });
}

// The order is menu bar, then tool bars, then the window's other menus; actions already met are
// not repeated.
void TSmokeWalk::addGenericSteps() {
  std::vector<std::pair<QString, QAction *>> actions;
  collectActions(m_window.menuBar()->actions(), QString(), actions);
  for (QToolBar *bar : m_window.findChildren<QToolBar *>())
    collectActions(bar->actions(), QStringLiteral("tool bar"), actions);
  for (QMenu *menu : m_window.findChildren<QMenu *>())
    collectActions(menu->actions(), QStringLiteral("menu ") + plain(menu->title()), actions);
  for (const auto &entry : actions) {
    const QString name = entry.first;
    QAction *const action = entry.second;
    const bool skipped = std::any_of(m_skipped.begin(), m_skipped.end(),
                                     [a = action](const QPointer<QAction> &s) { return s == a; });
    // Exit1 never becomes a step; it is kept so the walk can end through it.
    if (skipped || action->objectName() == QLatin1String("Exit1")) {
      if (action->objectName() == QLatin1String("Exit1"))
        m_exit = action;
      continue;
    }
    // An earlier step may delete the action or disable it; the step then only logs that and counts
    // as done.
    QPointer<QAction> held(action);
    m_steps.push_back({name,
                       [held, name] {
                         if (!held)
                           say(QStringLiteral("  gone: %1").arg(name));
                         else if (!held->isEnabled())
                           say(QStringLiteral("  not offered now: %1").arg(name));
                         else
                           held->trigger();
                       },
                       {}});
  }
  // The push buttons of the window (selectors, builders, searches).
  for (QPushButton *button : m_window.findChildren<QPushButton *>()) {
    // Buttons with no object name, or that belong to another window, get no step.
    if (button->objectName().isEmpty() || button->window() != &m_window)
      continue;
    QPointer<QPushButton> held(button);
    const QString name =
        QStringLiteral("button %1 (%2)").arg(button->objectName(), plain(button->text()));
    m_steps.push_back({name,
                       [held, name] {
                         if (!held)
                           say(QStringLiteral("  gone: %1").arg(name));
                         else if (!held->isVisible() || !held->isEnabled())
                           say(QStringLiteral("  not offered now: %1").arg(name));
                         else
                           held->click();
                       },
                       {}});
  }
}

// One visit is counted for each tick the window stands in front; tick() forgets windows that are
// hidden or gone. At 600 visits (30 s) the walk fails.
void TSmokeWalk::handleWindow(QWidget &w) {
  auto at = m_visits.try_emplace(&w, QPointer<QWidget>(&w), 0).first;
  const int visit = ++at->second.second;
  if (visit > WindowTicks) {
    fail(QStringLiteral("could not close %1").arg(describe(w)));
    return;
  }
  // On the first visit, the current step's onDialog hook may take the window; returning true skips
  // only this visit's handling, and later visits follow the schedule below.
  if (visit == 1) {
    say(QStringLiteral("  window %1").arg(describe(w)));
    if (m_current >= 0) {
      const TStep &step = m_steps[size_t(m_current)];
      if (step.onDialog && step.onDialog(w))
        return;
    }
  }
  // The screenshot and name check wait for the third visit so the window has laid itself out.
  if (visit == 3) {
    screenshot(w);
    checkAccessibleNames(w);
  }

  auto *dialog = qobject_cast<QDialog *>(&w);
  // A window that is not a dialog is closed on its tenth visit, about half a second in.
  if (!dialog) {
    if (visit == 10) {
      say(QStringLiteral("  closing %1").arg(describe(w)));
      later(&w, [p = &w] { p->close(); });
    }
    return;
  }
  // Left alone, but still bound by the 600-visit limit.
  if (qobject_cast<QProgressDialog *>(dialog))
    return; // closes itself when the work ends
  if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
    // On the fourth visit the box is answered: its default button, else the first Accept or Yes
    // button, else its escape button, else it is rejected.
    if (visit == 4) {
      QAbstractButton *button = box->defaultButton();
      if (!button)
        for (QAbstractButton *b : box->buttons()) {
          const auto role = box->buttonRole(b);
          if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole) {
            button = b;
            break;
          }
        }
      if (!button)
        button = box->escapeButton();
      if (button) {
        say(QStringLiteral("  answering \"%1\"").arg(plain(button->text())));
        later(button, [button] { button->click(); });
      } else {
        later(box, [box] { box->reject(); });
      }
    }
    return;
  }
  if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
    if (visit == 200) {
      say(QStringLiteral("  the file dialog stayed open (%1): cancelled")
              .arg(files->selectedFiles().join(QLatin1Char(','))));
      later(files, [files] { files->reject(); });
      return;
    }
    // The file dialog acts at visits 4, 44, 84, …; if a save is refused and the dialog stays open,
    // it is tried again every 40 visits until visit 200 cancels it.
    if (visit % 40 != 4)
      return;
    if (files->acceptMode() == QFileDialog::AcceptSave) {
      QString suffix = files->defaultSuffix();
      // The suffix is taken from the first "*.word" in the chosen filter, so "Text (*.csv)" gives
      // "csv"; with no match it falls back to "txt".
      if (suffix.isEmpty()) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(files->selectedNameFilter());
        suffix = m.hasMatch() ? m.captured(1) : QStringLiteral("txt");
      }
      // The counter is shared with the names typed into dialogs, so files are numbered walk-1.csv,
      // walk-4.txt and so on, never reused.
      const QString path = scratchFile(suffix);
      say(QStringLiteral("  saving as %1").arg(path));
      // Typed into the name line as a user would, in the walk's folder.
      files->setDirectory(m_folder);
      // When the dialog has a line named fileNameEdit, the name is typed there; otherwise
      // selectFile sets it.
      if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
      else
        files->selectFile(path);
      // As the user's Save button: the dialog checks the name and accepts.
      later(files, [files] { static_cast<QDialog *>(files)->accept(); });
    } else {
      say(QStringLiteral("  no file to open: cancelled"));
      later(files, [files] { files->reject(); });
    }
    return;
  }
  if (qobject_cast<QPrintDialog *>(dialog)) {
    if (visit == 4) {
      say(QStringLiteral("  no printer here: print dialog cancelled"));
      later(dialog, [dialog] { dialog->reject(); });
    }
    return;
  }
  // Previews and page setups are left 20 visits, about a second, before they are cancelled.
  if (qobject_cast<QPrintPreviewDialog *>(dialog) || qobject_cast<QPageSetupDialog *>(dialog)) {
    if (visit == 20)
      later(dialog, [dialog] { dialog->reject(); });
    return;
  }
  // An empty text is given a walk name so the dialog has something to accept.
  if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
    if (visit == 4) {
      if (input->textValue().trimmed().isEmpty())
        input->setTextValue(QStringLiteral("Walk %1").arg(++m_files));
      later(input, [input] { input->accept(); });
    }
    return;
  }
  // For any other dialog: fill it on the first visit (queued), press its accepting button on the
  // sixth, and cancel it on the 40th and again on the 200th if it is still open. When pressAccept
  // finds no usable button on visit 6, nothing else happens until visit 40.
  if (visit == 1)
    later(dialog, [this, dialog] { ordinaryThing(*dialog); });
  else if (visit == 6 && pressAccept(*dialog))
    return;
  else if (visit == 40 || visit == 200) {
    say(QStringLiteral("  still open: cancelling %1").arg(describe(w)));
    later(dialog, [dialog] { dialog->reject(); });
  }
}

// A visible password line marks a log-in. Other empty editable lines get the user name, the
// password line is cleared and typed into, and nothing else in the dialog is touched.
void TSmokeWalk::ordinaryThing(QDialog &dialog) {
  // A log-in: the walk's user.
  const QList<QLineEdit *> edits = dialog.findChildren<QLineEdit *>();
  const auto password = std::find_if(edits.begin(), edits.end(), [](QLineEdit *e) {
    return e->echoMode() == QLineEdit::Password && e->isVisible();
  });
  if (password != edits.end()) {
    for (QLineEdit *e : edits)
      if (isEditableLine(*e) && e != *password && e->text().isEmpty())
        TypeInto(*e, EnvUser());
    (*password)->clear();
    TypeInto(**password, EnvPassword());
    say(QStringLiteral("  logging in as %1").arg(EnvUser()));
    return;
  }
  // Tick the first entry that is not ticked, in the first list that has
  // ticks; where no list has ticks, pick the first entry of the first list.
  bool ticked = false;
  QAbstractItemView *firstList = nullptr;
  // At most 50 rows per list are tried. Only rows that are user-checkable, have a check state and
  // are not already checked qualify, and setData's result decides whether the tick took.
  for (QAbstractItemView *view : dialog.findChildren<QAbstractItemView *>()) {
    QAbstractItemModel *model = view->model();
    if (!view->isVisible() || !view->isEnabled() || !model || model->rowCount() == 0)
      continue;
    if (!firstList)
      firstList = view;
    for (int row = 0; row < std::min(model->rowCount(), 50) && !ticked; ++row) {
      const QModelIndex index = model->index(row, 0);
      const QVariant state = index.data(Qt::CheckStateRole);
      if (!(model->flags(index) & Qt::ItemIsUserCheckable) || !state.isValid() ||
          state.toInt() == Qt::Checked)
        continue;
      ticked = model->setData(index, Qt::Checked, Qt::CheckStateRole);
      if (ticked)
        say(QStringLiteral("  ticked \"%1\" in %2")
                .arg(index.data().toString(), view->objectName()));
    }
    if (ticked)
      break;
  }
  // Row 0 is selected only when nothing was ticked and that list has no selection yet.
  if (!ticked && firstList && firstList->selectionModel() &&
      !firstList->selectionModel()->hasSelection()) {
    const QModelIndex first = firstList->model()->index(0, 0);
    firstList->setCurrentIndex(first);
    firstList->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
    say(QStringLiteral("  picked \"%1\" in %2")
            .arg(first.data().toString(), firstList->objectName()));
  }
  // Type a name into the first empty line.
  for (QLineEdit *e : edits) {
    if (!isEditableLine(*e) || !e->text().isEmpty())
      continue;
    const QString text = QStringLiteral("Walk %1").arg(++m_files);
    TypeInto(*e, text);
    say(QStringLiteral("  typed \"%1\" into %2").arg(text, e->objectName()));
    break;
  }
}

// The accepting button is looked for in a button box first (Ok, else any AcceptRole button).
// Failing that, a visible push button captioned OK, Done or Close is taken over one that is merely
// the default, because the loop stops only at a caption match.
bool TSmokeWalk::pressAccept(QDialog &dialog) {
  QAbstractButton *ok = nullptr;
  if (auto *box = dialog.findChild<QDialogButtonBox *>()) {
    ok = box->button(QDialogButtonBox::Ok);
    if (!ok)
      for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
          ok = b;
          break;
        }
  }
  if (!ok) {
    static const QStringList captions = {QStringLiteral("OK"), QStringLiteral("Done"),
                                         QStringLiteral("Close")};
    for (QPushButton *b : dialog.findChildren<QPushButton *>())
      if (b->isVisible() && (b->isDefault() || captions.contains(plain(b->text())))) {
        ok = b;
        if (captions.contains(plain(b->text())))
          break;
      }
  }
  // Without a visible, enabled button nothing is pressed, and the dialog waits for the cancel at
  // visit 40.
  if (!ok || !ok->isEnabled() || !ok->isVisible())
    return false;
  say(QStringLiteral("  pressing \"%1\"").arg(plain(ok->text())));
  later(ok, [ok] { ok->click(); });
  return true;
}

void TSmokeWalk::fail(const QString &why) {
  say(QStringLiteral("FAILED at step %1: %2").arg(m_current + 1).arg(why));
  std::fflush(stderr);
  // Ends the process at once with code 3, without running the event loop or destructors, so open
  // dialogs cannot hold the walk up.
  std::_Exit(3);
}

// For example, a button showing "Save" and named "Store report" is recorded, while "Save report"
// passes; a name containing '&' is recorded even when it contains the caption. Hidden controls,
// controls with empty names and symbol-only captions are not checked, and each entry is logged
// only once.
void TSmokeWalk::checkAccessibleNames(QWidget &window) {
  // What a sighted user reads on a control is part of what a screen reader
  // or voice control calls it.
  const auto check = [&](QWidget &w, const QString &caption) {
    const QString shown = plain(caption);
    const QString name = w.accessibleName();
    // A caption of symbols (">", "...") says nothing aloud: its control is
    // named by what it does.
    const bool speaks =
        std::any_of(shown.begin(), shown.end(), [](QChar ch) { return ch.isLetterOrNumber(); });
    if (!speaks || name.isEmpty() || !w.isVisible())
      return;
    if (name.contains(shown, Qt::CaseInsensitive) && !name.contains(QLatin1Char('&')))
      return;
    const QString entry = QStringLiteral("%1 %2 (%3): shows \"%4\", named \"%5\"")
                              .arg(QLatin1String(window.metaObject()->className()), w.objectName(),
                                   QLatin1String(w.metaObject()->className()), shown, name);
    if (!m_badNames.contains(entry)) {
      m_badNames.append(entry);
      say(QStringLiteral("  accessible name: ") + entry);
    }
  };
  for (QAbstractButton *b : window.findChildren<QAbstractButton *>())
    check(*b, b->text());
  for (QGroupBox *g : window.findChildren<QGroupBox *>())
    check(*g, g->title());
}

void TSmokeWalk::screenshot(QWidget &window) {
  if (m_shots.isEmpty())
    return;
  // Numbered in the order taken and named by the class name after its last "::", e.g.
  // "004-QMessageBox.png".
  const QString name = QStringLiteral("%1-%2.png")
                           .arg(++m_shotCount, 3, 10, QLatin1Char('0'))
                           .arg(QString::fromLatin1(window.metaObject()->className())
                                    .section(QStringLiteral("::"), -1));
  window.grab().save(QDir(m_shots).filePath(name));
}

QString TSmokeWalk::scratchFile(const QString &suffix) {
  return QDir(m_folder).filePath(QStringLiteral("walk-%1.%2").arg(++m_files).arg(suffix));
}

} // namespace tavro
