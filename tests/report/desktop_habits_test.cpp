// The main window's desktop habits against the demo service: the standard
// shortcuts, recent report files in "Reports", and the window's place and
// the dragged column widths kept for the next run.

#include "main_window_fixture.h"

#include "foundation/log_file.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace tavro::test {
namespace {

// Adds two lookups by object name to the shared main-window fixture; both read the live window, so
// after restart() they see the new one.
class DesktopHabitsTest : public MainWindowTest {
protected:
  QAction *action(const QString &name) { return main->findChild<QAction *>(name); }
  // Collects the visible texts of the "Reports1" menu entries whose object names start with
  // RecentReport, in menu order; other items in that menu are skipped.
  QStringList recentMenu() {
    QStringList texts;
    for (QAction *item : main->findChild<QMenu *>(QStringLiteral("Reports1"))->actions())
      if (item->objectName().startsWith(QStringLiteral("RecentReport")))
        texts << item->text();
    return texts;
  }
};

TEST_F(DesktopHabitsTest, StandardShortcuts) {
  // Pairs of action object name and the key sequence it must carry; a missing action stops the
  // test at the ASSERT before it is dereferenced.
  const std::pair<const char *, QKeySequence> shortcuts[] = {
      {"LoadReportAction", QKeySequence(QStringLiteral("Ctrl+O"))},
      {"SaveReportAction", QKeySequence(QStringLiteral("Ctrl+S"))},
      {"PrintAction", QKeySequence(QStringLiteral("Ctrl+P"))},
      {"RefreshReportAction", QKeySequence(QStringLiteral("F5"))},
      {"HelpAction1", QKeySequence(QStringLiteral("F1"))},
      {"Exit1", QKeySequence(QStringLiteral("Ctrl+Q"))},
      {"CopyCells", QKeySequence(QStringLiteral("Ctrl+C"))},
      {"SelectAllCells", QKeySequence(QStringLiteral("Ctrl+A"))}};
  for (const auto &[name, keys] : shortcuts) {
    QAction *a = action(QLatin1String(name));
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->shortcut(), keys) << name;
  }
  // No two commands share a key.
  QStringList seen;
  // Walks every action in the window, alternate shortcuts included, and compares the sequences by
  // their text, so any key given twice fails once per repeat.
  for (QAction *a : main->findChildren<QAction *>())
    for (const QKeySequence &keys : a->shortcuts()) {
      EXPECT_FALSE(seen.contains(keys.toString())) << keys.toString().toStdString();
      seen << keys.toString();
    }

  // Ctrl+A in the grid selects every cell.
  tickMeasures({0, 2});
  auto *grid = main->findChild<QTableView *>(QStringLiteral("StringGrid1"));
  // The key click only reaches the grid once the window is shown, exposed and the grid has focus.
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  // Every cell counts as one selected index: for example, 3 rows by 3 columns must give 9.
  EXPECT_EQ(grid->selectionModel()->selectedIndexes().size(),
            this->grid().rowCount() * this->grid().columnCount());
}

TEST_F(DesktopHabitsTest, ReportsListsTheRecentFilesAndOpensThem) {
  tickMeasures({0});
  const QString firstAudience = list("CBAudience")->currentText();
  QTemporaryDir files;
  const QString first = files.filePath(QStringLiteral("first.rep"));
  const QString second = files.filePath(QStringLiteral("second.rep"));
  dialogs.AnswerFileNames({first});
  main->SaveReportActionExecute();
  // Moves to the next audience so the two files hold different reports, which the later audience
  // check depends on.
  choose("CBAudience", list("CBAudience")->currentIndex() + 1);
  const QString secondAudience = list("CBAudience")->currentText();
  ASSERT_NE(secondAudience, firstAudience);
  dialogs.AnswerFileNames({second});
  main->SaveReportActionExecute();
  // The newest save comes first, and each entry is numbered with an & letter.
  EXPECT_EQ(recentMenu(),
            (QStringList{QStringLiteral("&1 second.rep"), QStringLiteral("&2 first.rep")}));

  // The list is there in the next run, and its first entry opens the report.
  restart();
  ASSERT_EQ(recentMenu().size(), 2);
  // RecentReport2 is first.rep here; opening it moves it to the top of the list.
  action(QStringLiteral("RecentReport2"))->trigger();
  EXPECT_EQ(list("CBAudience")->currentText(), firstAudience);
  EXPECT_FALSE(lastAnswer().isEmpty());
  EXPECT_EQ(recentMenu(),
            (QStringList{QStringLiteral("&1 first.rep"), QStringLiteral("&2 second.rep")}));
  screenshotOf(*main->findChild<QMenu *>(QStringLiteral("Reports1")),
               QStringLiteral("reports_menu"));

  // A file gone since is named and leaves the list; the report stays.
  ASSERT_TRUE(QFile::remove(second));
  // After that reordering, RecentReport2 now names second.rep, which has just been deleted.
  action(QStringLiteral("RecentReport2"))->trigger();
  ASSERT_EQ(dialogs.MessageTexts().size(), 1);
  EXPECT_TRUE(dialogs.MessageTexts().first().contains(QStringLiteral("second.rep")));
  EXPECT_EQ(recentMenu(), QStringList{QStringLiteral("&1 first.rep")});
  EXPECT_EQ(list("CBAudience")->currentText(), firstAudience);
}

TEST_F(DesktopHabitsTest, AboutNamesTheLogFile) {
  QTemporaryDir state;
  const QString log = state.filePath(QStringLiteral("tavro/analyser.log"));
  ASSERT_TRUE(StartLogFile(log));
  // The log is started first, so the About text can end with its path.
  main->About2Click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("TAVRO Analyser v.")));
  EXPECT_TRUE(dialogs.messages[0].text.endsWith(QStringLiteral("Log file: ") + log))
      << dialogs.messages[0].text.toStdString();
}

TEST_F(DesktopHabitsTest, PlaceAndColumnWidthsAreKeptForTheNextRun) {
  // The first run has nothing kept: maximised.
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  EXPECT_TRUE(main->isMaximized());
  main->showNormal();
  // The geometry is set after showNormal, so the size kept is the normal one; only the size is
  // compared after restart.
  main->setGeometry(40, 50, 1000, 640);
  tickMeasures({0, 2});
  auto *grid = main->findChild<QTableView *>(QStringLiteral("StringGrid1"));
  const QString heading = this->grid().Table().Cell(0, 0);
  // This is the width the program chose, before any drag.
  const int programWidth = grid->columnWidth(0);
  // The user drags the first column wider; the next report keeps the width.
  grid->horizontalHeader()->resizeSection(0, programWidth + 77);
  // Ticking another measure builds a new report, which must not reset the dragged width.
  tickMeasures({1});
  EXPECT_EQ(grid->columnWidth(0), programWidth + 77);

  restart();
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  EXPECT_FALSE(main->isMaximized());
  EXPECT_EQ(main->size(), QSize(1000, 640));
  tickMeasures({0});
  // The grid pointer is looked up again because restart() destroyed the old window.
  grid = main->findChild<QTableView *>(QStringLiteral("StringGrid1"));
  // The same heading shows the width is checked on the same column.
  ASSERT_EQ(this->grid().Table().Cell(0, 0), heading);
  EXPECT_EQ(grid->columnWidth(0), programWidth + 77);
}

} // namespace
} // namespace tavro::test
