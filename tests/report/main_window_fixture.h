#pragma once
// The main window after start-up against the shared demo service, for the
// tests that drive it as a user would: choices made through the lists'
// own signals, the grid read back, the service asked directly to compare.

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "qt_gtest_printers.h"
#include "report/frm_main.h"
#include "report/result_grid.h"
#include "scoped_config_dir.h"
#include "screenshots.h"
#include "scripted_dialogs.h"
#include "service_process.h"
#include "start_window.h"
#include "startup/frm_login.h"
#include "wait_for.h"
#include "widgets/combo_lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMap>

#include <gtest/gtest.h>

namespace tavro::test {

inline ServiceProcess &DemoService() { return SharedDemoService(); }

class MainWindowTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_config.IsValid());
    ASSERT_FALSE(DemoService().BaseAddress().isEmpty()) << DemoService().StartError().toStdString();
    ASSERT_TRUE(DemoService().WaitUntilReady());
    {
      TMyIniFile store{StandaloneStore};
      store.WriteString(ConfigurationSection, PrimaryAddressKey, DemoService().BaseAddress());
    }
    scriptLogin();
    main = std::make_unique<TfrmMain>(dialogs);
    ASSERT_TRUE(StartWindow(*main)) << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
    main->resize(1366, 768);
    settle();
  }
  void TearDown() override { main.reset(); }

  // The next run of the program: a new window over the same settings.
  void restart() {
    main.reset();
    scriptLogin();
    main = std::make_unique<TfrmMain>(dialogs);
    ASSERT_TRUE(StartWindow(*main));
    settle();
  }
  void scriptLogin() {
    dialogs.OnModal(QStringLiteral("tavro::TfrmLogin"), [](QDialog &d) {
      auto &login = static_cast<TfrmLogin &>(d);
      login.SetUserName(QStringLiteral("demo"));
      login.SetPassword(QStringLiteral("demo"));
      return int(QDialog::Accepted);
    });
  }

  QComboBox *list(const char *name) { return main->findChild<QComboBox *>(QLatin1String(name)); }
  QLabel *label(const char *name) { return main->findChild<QLabel *>(QLatin1String(name)); }
  QCheckBox *box(const char *name) { return main->findChild<QCheckBox *>(QLatin1String(name)); }

  // Waits until the report asked for has been answered (or cancelled)
  // and shown, as a user waits for the grid.
  void settle(int milliseconds = 60000) {
    ASSERT_TRUE(WaitFor([&] { return !main->Page().Busy(); }, milliseconds))
        << "the report is still being built";
  }
  // A choice as the user makes it: the list moves, its handler runs, and
  // the report it asks for is shown.
  void choose(const char *name, int index) {
    QComboBox *l = list(name);
    ASSERT_NE(l, nullptr) << name;
    ASSERT_LT(index, l->count()) << name;
    l->setCurrentIndex(index);
    emit l->activated(index);
    settle();
  }
  void chooseText(const char *name, const QString &text) {
    const int at = list(name)->findText(text);
    ASSERT_GE(at, 0) << name << " has no " << text.toStdString();
    choose(name, at);
  }
  void tickMeasures(std::initializer_list<int> positions) {
    auto *measures = main->findChild<QListWidget *>(QStringLiteral("CKMeasures"));
    for (int p : positions)
      measures->item(p)->setCheckState(Qt::Checked);
    settle();
  }
  // What the window shows once the report asked for is there.
  const TResultGridModel &grid() {
    settle();
    return main->Page().Grid();
  }
  const TResultTable &resultTable() {
    settle();
    return main->ResultTable();
  }
  const QString &lastAnswer() {
    settle();
    return main->Page().LastAnswer();
  }
  int requestsSent() {
    settle();
    return main->Page().Runner().CallsStarted();
  }
  QStringList column(int c) {
    QStringList cells;
    const TResultGridModel &g = grid();
    for (int r = 0; r < g.rowCount(); ++r)
      cells << g.data(g.index(r, c)).toString();
    return cells;
  }
  // What the service answers when asked directly, rows as label -> fields.
  static QMap<QString, QStringList> rowsOf(const QString &answer) {
    QMap<QString, QStringList> rows;
    const QList<QStringList> lines = SplitAnswer(answer);
    for (qsizetype i = 1; i < lines.size(); ++i)
      rows.insert(lines[i].value(0), lines[i].mid(1));
    return rows;
  }
  // A dialog as the user sees it, when TAVRO_SCREENSHOT_DIR names a folder.
  static void screenshotOf(QWidget &window, const QString &name) { KeepScreenshot(window, name); }
  void screenshot(const QString &name) {
    if (LookingFolder().isEmpty())
      return;
    // TAVRO_SCREENSHOT_SIZE=1920x1080 shows the window at another size.
    const QStringList size = qEnvironmentVariable("TAVRO_SCREENSHOT_SIZE").split(QLatin1Char('x'));
    if (size.size() == 2)
      main->resize(size[0].toInt(), size[1].toInt());
    KeepScreenshot(*main, name);
  }

  ScopedConfigDir m_config;
  ScriptedDialogs dialogs;
  std::unique_ptr<TfrmMain> main;
};

} // namespace tavro::test
