// The start-up of the analyser against the real service: login dialog,
// connecting (with the fallback to the second endpoint), loading the cube
// on the worker thread, the login codes, and the settings read on the way.

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "qt_gtest_printers.h"
#include "report/frm_main.h"
#include "report/selection_panel.h"
#include "scoped_config_dir.h"
#include "scripted_dialogs.h"
#include "service_process.h"
#include "start_window.h"
#include "startup/frm_login.h"
#include "startup/frm_servers.h"
#include "wait_for.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tavro;
using namespace tavro::test;

namespace {

// One demo service for all start-up tests; each test has its own settings.
ServiceProcess &demoService() { return SharedDemoService(); }

// Fixture shared by every start-up test: each test gets its own ScopedConfigDir and its own
// ScriptedDialogs, while all of them talk to the one demo service. SetUp stops the test at the
// first step that fails, so no test runs against a missing store or a service that is not ready.
class StartupTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_config.IsValid());
    // An empty base address means the shared service never started, so the message carries its
    // start error rather than a bare failure.
    ASSERT_FALSE(demoService().BaseAddress().isEmpty()) << demoService().StartError().toStdString();
    ASSERT_TRUE(demoService().WaitUntilReady());
  }

  // Builds an address on the loopback interface at the port UnusedLoopbackPort gives. The tests
  // use it as an endpoint whose connection fails: with both endpoints set to it,
  // BothEndpointsDownEndsAfterTheServersDialog expects the start-up to end.
  static QString deadAddress() {
    return QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(UnusedLoopbackPort());
  }

  // Writes both endpoints to the standalone store before any TfrmMain is built, so the start-up
  // reads them. The primary is tried first and the secondary is the fallback, as
  // FallsBackToTheSecondEndpoint shows.
  void setEndpoints(const QString &primary, const QString &secondary) {
    TMyIniFile store{StandaloneStore};
    store.WriteString(ConfigurationSection, PrimaryAddressKey, primary);
    store.WriteString(ConfigurationSection, SecondaryAddressKey, secondary);
  }

  // Scripts the next modal TfrmLogin: it fills in the name and password and returns Accepted
  // without the dialog being shown. The static_cast relies on the script being looked up by that
  // class name. With no script the login is cancelled, which CancelledLoginEndsWithoutConnecting
  // and the settings tests rely on.
  void answerLogin(const QString &user, const QString &password) {
    dialogs.OnModal(QStringLiteral("tavro::TfrmLogin"), [=](QDialog &d) {
      auto &login = static_cast<TfrmLogin &>(d);
      login.SetUserName(user);
      login.SetPassword(password);
      return int(QDialog::Accepted);
    });
  }

  // Polls for the cube every 50 ms, at most 100 times, so the wait for a ready cube is bounded to
  // about 50 × 100 = 5000 ms of polling.
  static TCubeConnectOptions fastOptions() {
    TCubeConnectOptions o;
    o.pollInterval = std::chrono::milliseconds(50);
    o.maxReadyPolls = 100;
    return o;
  }

  // Declared before the dialogs, so it is built first and destroyed last.
  ScopedConfigDir m_config;
  ScriptedDialogs dialogs;
};

} // namespace

// The secondary endpoint is dead here, so a successful start proves the primary was used. The cube
// must come back with a session, stations and questions.
TEST_F(StartupTest, LogsInAndLoadsTheCube) {
  setEndpoints(demoService().BaseAddress(), deadAddress());
  answerLogin(QStringLiteral("demo"), QStringLiteral("demo"));
  TfrmMain main(dialogs, fastOptions());
  ASSERT_TRUE(StartWindow(main)) << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
  ASSERT_NE(main.Cube(), nullptr);
  EXPECT_FALSE(main.Cube()->userGUID.isEmpty());
  EXPECT_GT(main.Cube()->stations.Count(), 0);
  EXPECT_GT(main.Cube()->questions.Count(), 0);
  EXPECT_EQ(main.Cube()->webRoot, demoService().WebRoot());
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Standard Report"));
  EXPECT_TRUE(dialogs.messages.empty())
      << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
}

// A service nobody has loaded a survey into yet: the planner is told what
// an administrator does about it, instead of meeting empty lists.
TEST_F(StartupTest, AServiceWithoutSurveysSaysHowOneIsLoaded) {
  ServiceProcess::Options options;
  options.demo = false;
  // demo set to false gives a service with no survey in it. The user must be added by hand:
  // Command gets the arguments plus a second argument as its input, and exit code 0 means the user
  // was added.
  ServiceProcess empty(options);
  ASSERT_TRUE(empty.Started()) << empty.StartError().toStdString();
  ASSERT_EQ(empty.Command({"adduser", "planner"}, "planner\n"), 0);
  setEndpoints(empty.BaseAddress(), deadAddress());
  answerLogin(QStringLiteral("planner"), QStringLiteral("planner"));
  TfrmMain main(dialogs, fastOptions());
  ASSERT_TRUE(StartWindow(main)) << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
  // Said once the window is up, so that closing the message cannot close
  // the program's last window.
  EXPECT_TRUE(dialogs.messages.empty());
  // onMessage records whether the window was already visible when the message arrived. This is
  // what proves the message came after show().
  bool shownOverTheWindow = false;
  dialogs.onMessage = [&](const auto &) { shownOverTheWindow = main.isVisible(); };
  main.show();
  ASSERT_TRUE(WaitFor([&] { return !dialogs.messages.empty(); }));
  ASSERT_EQ(dialogs.messages.size(), 1u)
      << dialogs.MessageTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(shownOverTheWindow);
  // The message names the command an administrator runs and the address of this service.
  EXPECT_TRUE(dialogs.messages[0].text.contains(QLatin1String("tavro-service import-survey")));
  EXPECT_TRUE(dialogs.messages[0].text.contains(empty.BaseAddress()));
}

// A line of the settings that cannot be read is said once the window is up,
// then moved out of the file beside it: the next start says nothing.
TEST_F(StartupTest, AnUnreadableSettingsLineIsSaidOnceOverTheWindow) {
  setEndpoints(demoService().BaseAddress(), deadAddress());
  // First a valid value is stored through the store itself, then a raw line the store cannot read
  // is appended after it.
  TMyIniFile{AnalyserSettingsStore}.WriteInteger(ConfigurationSection,
                                                 QStringLiteral("HoursPlaces"), 3);
  const QString path = TMyIniFile::StoreFilePath(AnalyserSettingsStore);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("this is no setting\n");
  }
  // Clears the unread lines left by earlier tests, so only this file's line is reported.
  TakeIgnoredSettingsLines(); // what earlier tests left
  // Two starts over the same files. The first must report the line and move it aside; the second
  // must find a clean file and say nothing.
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first start" : "second start");
    dialogs.messages.clear();
    answerLogin(QStringLiteral("demo"), QStringLiteral("demo"));
    TfrmMain main(dialogs, fastOptions());
    ASSERT_TRUE(StartWindow(main)) << dialogs.MessageTexts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.empty()) << "nothing said before the window is up";
    bool shownOverTheWindow = false;
    dialogs.onMessage = [&](const auto &) { shownOverTheWindow = main.isVisible(); };
    main.show();
    // The first start may wait up to 10 s for its message. The second expects none, so its wait
    // always runs out, and 500 ms keeps that short.
    WaitFor([&] { return !dialogs.messages.empty(); }, first ? 10000 : 500);
    // Cleared because the callback captures this iteration's window, which is destroyed at the end
    // of the loop body.
    dialogs.onMessage = nullptr;
    if (first) {
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_TRUE(shownOverTheWindow);
      EXPECT_TRUE(dialogs.messages[0].text.contains(QLatin1String("this is no setting")));
      // The side file is the store's path with ".unread" appended.
      EXPECT_TRUE(dialogs.messages[0].text.contains(path + QStringLiteral(".unread")));
    } else {
      EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    }
    // HoursPlaces is read into slot 2 of the decimals table, as SettingsReadOnTheWay also shows.
    EXPECT_EQ(main.Decimals()[2], 3) << "every other setting read";
    main.hide();
  }
  QFile side(path + QStringLiteral(".unread"));
  ASSERT_TRUE(side.open(QIODevice::ReadOnly));
  EXPECT_TRUE(side.readAll().contains("this is no setting")) << "nothing the user wrote is lost";
  // Moving the bad line out must leave the valid setting in the store.
  EXPECT_EQ(TMyIniFile(AnalyserSettingsStore)
                .ReadInteger(ConfigurationSection, QStringLiteral("HoursPlaces"), 2),
            3);
}

// The primary is dead and the secondary is the service, so the cube's address must be the
// secondary.
TEST_F(StartupTest, FallsBackToTheSecondEndpoint) {
  setEndpoints(deadAddress(), demoService().BaseAddress());
  answerLogin(QStringLiteral("demo"), QStringLiteral("demo"));
  TfrmMain main(dialogs, fastOptions());
  ASSERT_TRUE(StartWindow(main));
  EXPECT_EQ(main.Cube()->baseAddress, demoService().BaseAddress());
  EXPECT_EQ(main.Cube()->webRoot, demoService().WebRoot());
}

// Cancel in the progress window while a silent address is being asked:
// the program ends at once, without error messages or the servers dialog,
// whether the address never lets a connection be made or takes one and
// never answers. (It used to end only when the connect time-out ran out.)
TEST_F(StartupTest, CancelWhileConnectingEndsQuietlyAndAtOnce) {
  for (const auto kind : {SilentListener::Kind::Unreachable, SilentListener::Kind::Answerless}) {
    SCOPED_TRACE(kind == SilentListener::Kind::Unreachable ? "unreachable" : "answerless");
    const SilentListener listener(kind);
    ASSERT_TRUE(listener.Listening());
    const QString silent = listener.BaseAddress();
    // Both endpoints are the same silent address, so the fallback cannot reach a working service
    // either.
    setEndpoints(silent, silent);
    dialogs.messages.clear();
    dialogs.modalShown.clear();
    answerLogin(QStringLiteral("demo"), QStringLiteral("demo"));
    TCubeConnectOptions options = fastOptions();
    // With a 15 s readiness wait, the 3000 ms bound checked below only holds if Cancel cuts the
    // wait short.
    options.readyTimeoutSeconds = 15; // what the program waits for
    TfrmMain main(dialogs, options);
    QElapsedTimer sinceClick;
    // Runs while StartWindow's WaitFor processes events. Every 300 ms it looks for a visible
    // TFrmConnectServer with an enabled PBCancel and clicks it. Once sinceClick is valid, no
    // further click is made.
    QTimer cancel;
    cancel.setInterval(300);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = w->findChild<QPushButton *>(QStringLiteral("PBCancel"));
            b && !sinceClick.isValid() && w->objectName() == QLatin1String("TFrmConnectServer") &&
            w->isVisible() && b->isEnabled()) {
          b->click();
          sinceClick.start();
        }
    });
    cancel.start();
    EXPECT_FALSE(StartWindow(main));
    cancel.stop();
    // Still invalid here means the progress window never offered an enabled Cancel.
    ASSERT_TRUE(sinceClick.isValid());
    EXPECT_LT(sinceClick.elapsed(), 3000) << "the wait went on after Cancel";
    EXPECT_EQ(main.Cube(), nullptr);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('\n').toStdString();
    // The servers dialog must never appear on a cancel.
    EXPECT_TRUE(std::find(dialogs.modalShown.begin(), dialogs.modalShown.end(),
                          QStringLiteral("tavro::TfrmServers")) == dialogs.modalShown.end());
  }
}

// With both endpoints dead, exactly one error message appears. Exactly two modal dialogs are
// shown: the login first, then the servers dialog.
TEST_F(StartupTest, BothEndpointsDownEndsAfterTheServersDialog) {
  setEndpoints(deadAddress(), deadAddress());
  answerLogin(QStringLiteral("demo"), QStringLiteral("demo"));
  TfrmMain main(dialogs, fastOptions());
  EXPECT_FALSE(StartWindow(main));
  EXPECT_EQ(main.Cube(), nullptr);
  EXPECT_EQ(
      dialogs.MessageTexts(),
      QStringList{QStringLiteral("An error has occured. Please check your servers and restart")});
  ASSERT_EQ(dialogs.modalShown.size(), 2u);
  EXPECT_EQ(dialogs.modalShown[1], QStringLiteral("tavro::TfrmServers"));
}

// Only the login dialog is shown and nothing is said, so no connection was attempted.
TEST_F(StartupTest, CancelledLoginEndsWithoutConnecting) {
  setEndpoints(deadAddress(), deadAddress());
  TfrmMain main(dialogs, fastOptions()); // no script: the login dialog is cancelled
  EXPECT_FALSE(StartWindow(main));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.modalShown, std::vector<QString>{QStringLiteral("tavro::TfrmLogin")});
}

// One refused login: name gives the test's name, and messages are the texts expected in the order
// they are said.
struct LoginCase {
  const char *name;
  const char *user;
  const char *password;
  QStringList messages;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const LoginCase &c, std::ostream *os) { *os << c.name; }

// Parameterised on top of StartupTest, so each case gets its own store and dialogs through the
// same SetUp.
class StartupLoginCodes : public StartupTest, public testing::WithParamInterface<LoginCase> {};

// Each refusal says its own reason, then the common closing line, and the servers dialog is the
// last modal shown.
TEST_P(StartupLoginCodes, RefusedLoginShowsItsMessageThenTheServersDialog) {
  const LoginCase &c = GetParam();
  setEndpoints(demoService().BaseAddress(), deadAddress());
  answerLogin(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
  TfrmMain main(dialogs, fastOptions());
  EXPECT_FALSE(StartWindow(main));
  EXPECT_EQ(dialogs.MessageTexts(), c.messages);
  ASSERT_FALSE(dialogs.modalShown.empty());
  EXPECT_EQ(dialogs.modalShown.back(), QStringLiteral("tavro::TfrmServers"));
}

// Test names come from LoginCase::name, so each name must be unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(
    Codes, StartupLoginCodes,
    testing::Values(
        LoginCase{"WrongPassword",
                  "demo",
                  "not-the-password",
                  {QStringLiteral("Invalid username/Password"),
                   QStringLiteral("Invalid login. Please check your servers and restart")}},
        LoginCase{"UnknownUser",
                  "nobody",
                  "demo",
                  {QStringLiteral("Invalid username/Password"),
                   QStringLiteral("Invalid login. Please check your servers and restart")}},
        LoginCase{"HostNotAllowed",
                  "office",
                  "office",
                  {QStringLiteral("Invalid IP Address"),
                   QStringLiteral("Invalid login. Please check your servers and restart")}},
        // The service answers a disabled user as a wrong password.
        LoginCase{"DisabledUser",
                  "former",
                  "former",
                  {QStringLiteral("Invalid username/Password"),
                   QStringLiteral("Invalid login. Please check your servers and restart")}}),
    [](const testing::TestParamInfo<LoginCase> &info) { return std::string(info.param.name); });

// Both endpoints are dead and no login is scripted, so only what is read before the login is
// checked.
TEST_F(StartupTest, SettingsReadOnTheWay) {
  setEndpoints(deadAddress(), deadAddress());
  {
    TMyIniFile store{AnalyserSettingsStore};
    store.WriteInteger(ConfigurationSection, QStringLiteral("HoursPlaces"), 4);
    store.WriteString(ExcludedDownSection, QStringLiteral("Postcode"), QString());
  }
  TfrmMain main(dialogs, fastOptions());
  StartWindow(main); // cancelled at the login; the settings are read before it

  // Defaults are 2 decimals per measure and 0 for slot 6; the stored HoursPlaces of 4 then
  // replaces slot 2.
  TDecimalsTable expected;
  for (int i = 0; i < MeasureCount; ++i)
    expected[size_t(i)] = i == 6 ? 0 : 2;
  expected[2] = 4;
  EXPECT_EQ(main.Decimals(), expected);
  // The key names of the excluded-down section make the list; the empty value written for Postcode
  // does not matter.
  EXPECT_EQ(main.Panel().ExcludedDown(), QStringList{QStringLiteral("Postcode")});
  // With no excluded-across section in the store, these defaults are used and written back, as the
  // store read below confirms.
  const QStringList across = {QStringLiteral("Town"), QStringLiteral("Postcode"),
                              QStringLiteral("Age"), QStringLiteral("Area")};
  EXPECT_EQ(main.Panel().ExcludedAcross(), across);
  QStringList stored;
  TMyIniFile{AnalyserSettingsStore}.ReadSection(ExcludedAcrossSection, stored);
  EXPECT_EQ(stored, across);

  // The sort buttons exist, hidden, in their neutral state.
  for (int i = 0; i < TReportPage::SortButtonCount; ++i) {
    // Every sort button is 24×24, hidden and in state 0.
    QToolButton *b = main.Page().SortButton(i);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isVisibleTo(&main));
    EXPECT_EQ(b->size(), QSize(24, 24));
    EXPECT_EQ(b->property("tag").toInt(), 0);
  }
  EXPECT_FALSE(main.Page().SortGlyph(0).isNull());
  EXPECT_FALSE(main.Page().SortGlyph(1).isNull());
  EXPECT_FALSE(main.Page().SortGlyph(2).isNull());

  // The fixed lists carry the numbers the request sends.
  auto *periodicity = main.findChild<QComboBox *>(QStringLiteral("CBPeriodicity"));
  // Entries carry data that differs from their index: Yearly carries 4, and item 4 of the
  // where-listened list carries 8.
  EXPECT_EQ(periodicity->currentText(), QStringLiteral("Yearly"));
  EXPECT_EQ(periodicity->currentData().toInt(), 4);
  auto *where = main.findChild<QComboBox *>(QStringLiteral("CBWhereListened"));
  EXPECT_EQ(where->itemData(4).toInt(), 8);
  auto *weeks = main.findChild<QComboBox *>(QStringLiteral("CBExtendedReachWeeks"));
  // 52 entries counting from 1, so item 49 reads "50".
  EXPECT_EQ(weeks->count(), 52);
  EXPECT_EQ(weeks->itemText(49), QStringLiteral("50"));
  // The measures list has one entry per measure.
  EXPECT_EQ(main.findChild<QListWidget *>(QStringLiteral("CKMeasures"))->count(), MeasureCount);
}

// The first start writes the across defaults. With Age then deleted from the store, the second
// start keeps the stored list as it is instead of restoring Age.
TEST_F(StartupTest, SecondStartFindsTheAcrossDefaultsAndKeepsThem) {
  setEndpoints(deadAddress(), deadAddress());
  {
    // Scoped, so the first window is destroyed before the store is edited.
    TfrmMain first(dialogs, fastOptions());
    StartWindow(first);
  }
  {
    TMyIniFile store{AnalyserSettingsStore};
    store.DeleteKey(ExcludedAcrossSection, QStringLiteral("Age"));
  }
  TfrmMain second(dialogs, fastOptions());
  StartWindow(second);
  EXPECT_EQ(
      second.Panel().ExcludedAcross(),
      (QStringList{QStringLiteral("Town"), QStringLiteral("Postcode"), QStringLiteral("Area")}));
}

// Help opens the web root plus the help page through the dialogs. Server, About and Application
// Path each say one message, in that order.
TEST_F(StartupTest, HelpServerAboutAndApplicationPath) {
  setEndpoints(demoService().BaseAddress(), deadAddress());
  answerLogin(QStringLiteral("demo"), QStringLiteral("demo"));
  TfrmMain main(dialogs, fastOptions());
  ASSERT_TRUE(StartWindow(main));
  main.HelpAction1Execute();
  EXPECT_EQ(
      dialogs.openedDocuments,
      std::vector<QString>{demoService().WebRoot() + QStringLiteral("/analyserhelp/index.htm")});
  main.Server1Click();
  main.About2Click();
  main.ApplicationPath1Click();
  ASSERT_EQ(dialogs.messages.size(), 3u);
  EXPECT_EQ(dialogs.messages[0].text, demoService().WebRoot());
  EXPECT_TRUE(dialogs.messages[1].text.startsWith(QStringLiteral("TAVRO Analyser v.")));
  // "TAVRO Analyser v." holds one dot, so the version itself has three, as in four numbers joined
  // by dots.
  EXPECT_EQ(dialogs.messages[1].text.count(QLatin1Char('.')), 4);
  // The application path ends with a slash.
  EXPECT_TRUE(dialogs.messages[2].text.endsWith(QLatin1Char('/')));
}

// The banner address starts at bannerid=0. Each tick raises the counter by one and loads the next
// id into the strip.
TEST_F(StartupTest, BannerStripShowsTheServicesPageAndMovesOnEachTick) {
  setEndpoints(demoService().BaseAddress(), deadAddress());
  answerLogin(QStringLiteral("demo"), QStringLiteral("demo"));
  TfrmMain main(dialogs, fastOptions());
  ASSERT_TRUE(StartWindow(main));
  // The session token never travels in an address, where proxies log it.
  EXPECT_EQ(main.BannerAddress(),
            demoService().WebRoot() + QStringLiteral("/analyserclientpage.asp?bannerid=0"));
  EXPECT_FALSE(main.Cube()->userGUID.isEmpty());
  // The session GUID must not appear in the banner address.
  EXPECT_FALSE(main.BannerAddress().contains(main.Cube()->userGUID));
  auto *strip = main.findChild<QTextBrowser *>(QStringLiteral("WebBrowser2"));
  ASSERT_NE(strip, nullptr);
  // Waits for the first page to load, so that the comparison below is not against an empty strip.
  EXPECT_TRUE(WaitFor([&] { return !strip->toPlainText().trimmed().isEmpty(); }));
  const QString first = strip->toHtml();
  main.bannerTimerTimer();
  EXPECT_EQ(main.BannerCounter(), 1);
  EXPECT_TRUE(main.BannerAddress().endsWith(QStringLiteral("bannerid=1")));
  EXPECT_TRUE(WaitFor([&] { return strip->toHtml() != first; }));
}
