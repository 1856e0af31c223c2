/*
 * Adds the analyser's steps to a smoke walk. Each step is a label, an action on the main window,
 * and an optional handler given a widget, which returns false unless the widget's object name is
 * the one it expects. Widgets are found by object name. A missing or disabled action prints a note
 * on stderr instead of stopping the walk. Dialog handlers queue their work with a zero-delay
 * timer, so it runs from the event loop once the dialog exists. Steps depend on earlier ones: the
 * combination and the audience built under the walk's own names are later found by those names in
 * the selectors' lists.
 */
#include "app/analyser_walk.h"

#include "app/smoke_walk.h"
#include "report/frm_main.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

namespace tavro {

namespace {

// The selectors' handlers use the first list entry whose text contains one of these, so neither
// name should occur inside an entry already listed.
const QString CombinationName = QStringLiteral("Walk combination");
const QString AudienceName = QStringLiteral("Walk audience");

template <class T>
T *named(QWidget &in, const char *name) {
  // Searches children at any depth and yields null when none has this object name and type; every
  // caller checks before use.
  return in.findChild<T *>(QLatin1String(name));
}

// A missing or disabled action only prints a note, so the walk goes on with the next step.
void trigger(TfrmMain &window, const char *action) {
  auto *a = named<QAction>(window, action);
  if (a && a->isEnabled())
    a->trigger();
  else
    std::fprintf(stderr, "walk:   %s is not offered now\n", action);
}

// Chooses the entry of `list` whose text holds `text`, as the user does.
void chooseContaining(TfrmMain &window, const char *list, const QString &text) {
  auto *combo = named<QComboBox>(window, list);
  if (!combo)
    return;
  // The first entry containing `text` is chosen, and with no match nothing changes. activated is
  // emitted by hand because setCurrentIndex does not emit it, and handlers listening for a user's
  // choice would otherwise not run.
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemText(i).contains(text)) {
      combo->setCurrentIndex(i);
      emit combo->activated(i);
      return;
    }
}

// Selects the first `count` entries of a list, as a click and a
// shift-click would.
void selectFirst(QAbstractItemView &view, int count) {
  QAbstractItemModel *model = view.model();
  if (!model || !view.selectionModel() || model->rowCount() == 0)
    return;
  const QModelIndex first = model->index(0, 0);
  // The range is clamped to the rows there are: count 2 over 5 rows selects rows 0 and 1, and
  // count 2 over 1 row selects row 0 alone.
  const QModelIndex last = model->index(std::min(count, model->rowCount()) - 1, 0);
  // The current index is set before the range, so the select that follows decides the final
  // selection.
  view.setCurrentIndex(first);
  view.selectionModel()->select(QItemSelection(first, last),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Presses a button of the main window, as the user does.
void click(TfrmMain &window, const char *button) {
  // A button that is not found is skipped silently, unlike an action in trigger.
  if (auto *b = named<QPushButton>(window, button))
    b->click();
}

// The combination builder: two stations included under the walk's name.
bool buildCombination(QWidget &w) {
  // Any other widget is left untouched and answered with false.
  if (w.objectName() != QLatin1String("TfrmTSABuilder"))
    return false;
  // With `w` as the timer's context, the queued work is dropped if the dialog is destroyed first,
  // and it otherwise runs once the dialog has been set up.
  QTimer::singleShot(0, &w, [&w] {
    auto *available = w.findChild<QAbstractItemView *>(QStringLiteral("LBAvailable"));
    if (available)
      selectFirst(*available, 2);
    // Only the first enabled ">" button is pressed; it has something to include only because two
    // stations were selected just above.
    for (QPushButton *b : w.findChildren<QPushButton *>())
      if (b->text() == QLatin1String(">") && b->isEnabled()) {
        b->click(); // the first is "Include"
        break;
      }
    if (auto *name = w.findChild<QLineEdit *>(QStringLiteral("EBName")))
      TypeInto(*name, CombinationName);
  });
  return true;
}

// Presses a button of the dialog, once, from the event loop.
bool pressIn(QWidget &w, const char *dialogName, const char *button) {
  if (w.objectName() != QLatin1String(dialogName))
    return false;
  // A missing button still answers true: the dialog counts as handled though nothing is pressed.
  if (auto *b = w.findChild<QPushButton *>(QLatin1String(button)))
    QTimer::singleShot(0, b, [b] { b->click(); });
  return true;
}

// The stations selector's menu: the combination focused in its list, then
// one of the menu's commands, from the event loop.
std::function<bool(QWidget &)> onEntryInSelector(TfrmMain *window, const char *selector,
                                                 const char *listName, QString entry,
                                                 const char *action) {
  return [window, selector, listName, entry = std::move(entry), action](QWidget &d) {
    if (d.objectName() != QLatin1String(selector))
      return false;
    // `d` is captured by reference, which holds only because `d` is also the timer's context and
    // the lambda cannot run after the dialog is gone.
    QTimer::singleShot(0, &d, [window, listName, entry, action, &d] {
      auto *list = d.findChild<QAbstractItemView *>(QLatin1String(listName));
      QAbstractItemModel *model = list ? list->model() : nullptr;
      // The first row containing `entry` is made current and scrolled into view before the command
      // runs. The command is an action of the main window, so it acts on that current entry. With
      // no such row, only a note is printed.
      for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString().contains(entry)) {
          list->setCurrentIndex(index);
          list->scrollTo(index);
          trigger(*window, action);
          return;
        }
      }
      std::fprintf(stderr, "walk:   no \"%s\" in %s\n", qPrintable(entry), listName);
    });
    return true;
  };
}

} // namespace

// Steps are added in the order they run; several rely on state left by earlier ones, such as the
// ticked stations or the built combination.
void AddAnalyserWalkSteps(TSmokeWalk &walk, TfrmMain &window) {
  TfrmMain *w = &window;
  walk.AddStep({QStringLiteral("tick Reach, Reach % and Hours; build the report"),
                [w] {
                  // Ticks the first three rows of the measures list, the ones the step's label
                  // names.
                  if (auto *measures = named<QAbstractItemView>(*w, "CKMeasures"))
                    for (int row = 0; row < 3; ++row)
                      measures->model()->setData(measures->model()->index(row, 0), Qt::Checked,
                                                 Qt::CheckStateRole);
                  trigger(*w, "RefreshReportAction");
                },
                {}});
  // Tabs 1, 2 and 3 are visited and the walk ends on 0, so the following steps start from the
  // grid.
  for (int tab : {1, 2, 3, 0})
    walk.AddStep({QStringLiteral("output tab %1").arg(tab),
                  [w, tab] {
                    if (auto *tabs = named<QTabWidget>(*w, "TabOutput"))
                      tabs->setCurrentIndex(tab);
                  },
                  {}});
  walk.AddStep({QStringLiteral("Down = Station; Select Stations: tick, Done"),
                [w] {
                  chooseContaining(*w, "CBBreakDown", QStringLiteral("Station"));
                  click(*w, "PBStationSelector");
                },
                {}});
  walk.AddStep({QStringLiteral("Down = Station, then down = Survey with the ticked stations"),
                [w] {
                  chooseContaining(*w, "CBBreakDown1", QStringLiteral("Survey"));
                  trigger(*w, "RefreshReportAction");
                },
                {}});
  walk.AddStep({QStringLiteral("Down = Survey; Select Surveys: tick, Done"),
                [w] {
                  // The second breakdown, set to Survey by the step before, is cleared first, then
                  // the first breakdown is set to Survey.
                  chooseContaining(*w, "CBBreakDown1", QStringLiteral("- None -"));
                  chooseContaining(*w, "CBBreakDown", QStringLiteral("Survey"));
                  click(*w, "PBSurveySelector");
                },
                {}});
  walk.AddStep({QStringLiteral("Down = Audience; Select Audiences: tick, Done"),
                [w] {
                  chooseContaining(*w, "CBBreakDown", QStringLiteral("Audience"));
                  click(*w, "PBAudienceSelector");
                },
                {}});
  walk.AddStep({QStringLiteral("back to Down = Station"),
                [w] { chooseContaining(*w, "CBBreakDown", QStringLiteral("Station")); },
                {}});
  // Many series (a figure per postcode and measure): the legend becomes
  // the list beside the line chart.
  walk.AddStep({QStringLiteral("Across = Postcode, line chart"),
                [w] {
                  chooseContaining(*w, "CBBreakAcross", QStringLiteral("Postcode"));
                  // Tab 2 is the line chart, as the step's label says.
                  if (auto *tabs = named<QTabWidget>(*w, "TabOutput"))
                    tabs->setCurrentIndex(2);
                },
                {}});
  walk.AddStep({QStringLiteral("Across = None, the grid"),
                [w] {
                  chooseContaining(*w, "CBBreakAcross", QStringLiteral("- None -"));
                  if (auto *tabs = named<QTabWidget>(*w, "TabOutput"))
                    tabs->setCurrentIndex(0);
                },
                {}});
  walk.AddStep({QStringLiteral("Select Stations: save the ticked stations as a set"),
                [w] { click(*w, "PBStationSelector"); },
                [](QWidget &d) { return pressIn(d, "TfrmStationsSelector", "PBSaveStationSet"); }});
  walk.AddStep({QStringLiteral("Select Stations: load a set"),
                [w] { click(*w, "PBStationSelector"); },
                [](QWidget &d) { return pressIn(d, "TfrmStationsSelector", "PBLoadStationSet"); }});
  walk.AddStep({QStringLiteral("User > Combination Stations: build one of two stations"),
                [w] { trigger(*w, "CombinationStationsAction"); }, &buildCombination});
  // Each command of the selector's station menu on the combination; the
  // copy is made under a name of its own, the original then deleted.
  for (const char *action : {"ViewNotes1", "AddNote1", "ViewNotes1", "EditCombination1",
                             "CopyCombiStation1", "DeleteCombinationStation1"}) {
    // Each command reopens the selector. ViewNotes1 runs before and after AddNote1, and the delete
    // comes last, after the copy, so every earlier command still finds the combination.
    walk.AddStep({QStringLiteral("Select Stations, station menu on the combination: %1")
                      .arg(QLatin1String(action)),
                  [w] { click(*w, "PBStationSelector"); },
                  onEntryInSelector(w, "TfrmStationsSelector", "CKDisplayStations", CombinationName,
                                    action)});
  }
  // An audience of the walk's own, then the audience selector's menu on it.
  walk.AddStep({QStringLiteral("New audience: one answer ticked, named"),
                [w] { click(*w, "PBBuildAudience"); },
                [](QWidget &d) {
                  if (d.objectName() != QLatin1String("TfrmAudienceDefinition"))
                    return false;
                  // Types the description first, then ticks one answer.
                  QTimer::singleShot(0, &d, [&d] {
                    if (auto *name = d.findChild<QLineEdit *>(QStringLiteral("EBDescription")))
                      TypeInto(*name, AudienceName);
                    // The first answer of the first question shown.
                    for (QAbstractItemView *view : d.findChildren<QAbstractItemView *>()) {
                      QAbstractItemModel *model = view->model();
                      // Hidden lists and empty lists are passed over.
                      if (!view->isVisible() || !model || model->rowCount() == 0)
                        continue;
                      const QModelIndex first = model->index(0, 0);
                      // The search stops at the first visible list whose first row is checkable
                      // and whose model accepts the tick; a refused setData moves on to the next
                      // list.
                      if (first.data(Qt::CheckStateRole).isValid() &&
                          model->setData(first, Qt::Checked, Qt::CheckStateRole))
                        break;
                    }
                  });
                  return true;
                }});
  // The delete comes last, so Explain1 and editAudienceOption still find the walk's audience.
  for (const char *action : {"Explain1", "editAudienceOption", "deleteAudienceOption"}) {
    walk.AddStep({QStringLiteral("Select Audiences, audience menu on the walk's audience: %1")
                      .arg(QLatin1String(action)),
                  [w] { click(*w, "PBAudienceSelector"); },
                  onEntryInSelector(w, "TfrmAudiencesSelector", "CKDisplayDemographics",
                                    AudienceName, action)});
  }
}

} // namespace tavro
