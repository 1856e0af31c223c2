// The start-up windows: login dialog, connection progress window, and the
// servers dialog with its settings.

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/text_utils.h"
#include "qt_gtest_printers.h"
#include "scoped_config_dir.h"
#include "scripted_dialogs.h"
#include "startup/cube_load_thread.h"
#include "startup/frm_connect_server.h"
#include "startup/frm_login.h"
#include "startup/frm_servers.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Fixture for tests that read or write settings. It gives each of them a ScopedConfigDir and fails
// in SetUp if that directory is not valid.
class ConfigDir : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_dir.IsValid()); }
  ScopedConfigDir m_dir;
};

// Finds a child widget by object name. A missing one is reported with its name, but null is still
// returned, and the tests dereference it.
template <class T>
T *child(QWidget &w, const char *name) {
  T *c = w.findChild<T *>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

} // namespace

TEST(LoginDialog, LogonButtonFollowsTheUserNameAndShowsTheVersion) {
  TfrmLogin login;
  EXPECT_EQ(login.windowTitle(), QStringLiteral("Login"));
  auto *user = child<QLineEdit>(login, "EBUserName");
  auto *password = child<QLineEdit>(login, "EBPassword");
  auto *logon = child<QPushButton>(login, "logonButton");
  // Logon starts disabled because the user name is empty. Being the default button lets Return
  // trigger it.
  EXPECT_FALSE(logon->isEnabled());
  EXPECT_TRUE(logon->isDefault());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);

  // keyClicks sends real key events, so enabling follows text the user types. clear() must disable
  // the button again.
  QTest::keyClicks(user, QStringLiteral("demo"));
  EXPECT_TRUE(logon->isEnabled());
  user->clear();
  EXPECT_FALSE(logon->isEnabled());

  EXPECT_EQ(child<QLabel>(login, "labelVersion")->text(),
            QStringLiteral("Version ") + VersionText());
  // The banner picture is the JPEG from the resources, decoded.
  EXPECT_FALSE(child<QLabel>(login, "banner")->pixmap().isNull());
}

TEST(LoginDialog, EnterOnTheDefaultButtonAccepts) {
  TfrmLogin login;
  // The dialog is shown so that the key event is delivered and the default button reacts to it.
  login.show();
  login.SetUserName(QStringLiteral("demo"));
  login.SetPassword(QStringLiteral("secret"));
  // Return in the password field activates the default button, which accepts the dialog.
  QTest::keyClick(login.findChild<QLineEdit *>(QStringLiteral("EBPassword")), Qt::Key_Return);
  EXPECT_EQ(login.result(), QDialog::Accepted);
  EXPECT_EQ(login.Password(), QStringLiteral("secret"));
}

TEST(ConnectProgressWindow, DotsCycleAndTheBarAppearsAfterFiveTicks) {
  TFrmConnectServer window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Connecting to QEL TAVRO Cube"));
  EXPECT_TRUE(window.InfoText().isEmpty());
  // One to five dots, then an empty text on the sixth tick, then the cycle starts again at one
  // dot.
  const QStringList expected = {QStringLiteral("."),     QStringLiteral(".."),
                                QStringLiteral("..."),   QStringLiteral("...."),
                                QStringLiteral("....."), QString(),
                                QStringLiteral(".")};
  for (int i = 0; i < expected.size(); ++i) {
    // The tick handler is called directly, so each tick happens in order without waiting on a
    // timer.
    window.TimerTimer();
    EXPECT_EQ(window.InfoText(), expected[i]) << "tick " << i + 1;
    // isVisibleTo works on a window that was never shown. The bar stays hidden for ticks 1 to 5
    // and is visible from tick 6.
    EXPECT_EQ(window.ProgressBar()->isVisibleTo(&window), i + 1 > 5) << "tick " << i + 1;
  }
}

// Cancel pressed before the worker thread has started its work: the load
// ends as cancelled, with no cube and no endpoint asked.
TEST_F(ConfigDir, ALoadCancelledBeforeItStartsEndsAsCancelled) {
  QProgressBar bar;
  TCubeConnectOptions options;
  int proxies = 0;
  // The factory counts its calls and returns no proxy. A cancelled load must never call it.
  options.createProxy = [&](const QString &) {
    ++proxies;
    return std::unique_ptr<IQELTavroWS>();
  };
  TCubeLoadThread loader(&bar, options);
  // Cancel is requested before start(), which is the case under test.
  loader.Cancel();
  loader.start();
  // Waits up to 10 seconds. A false result means the thread never finished.
  ASSERT_TRUE(loader.wait(10000));
  EXPECT_TRUE(loader.Cancelled());
  EXPECT_EQ(loader.TakeCube(), nullptr);
  // A cancelled load still leaves a non-empty error text.
  EXPECT_FALSE(loader.ErrorText().isEmpty());
  EXPECT_EQ(proxies, 0);
}

TEST_F(ConfigDir, ServersDialogShowsAndWritesTheTwoAddresses) {
  {
    TMyIniFile store{StandaloneStore};
    store.WriteString(ConfigurationSection, PrimaryAddressKey,
                      QStringLiteral("http://one/webservices/qeltavws.dll"));
  }
  ScriptedDialogs dialogs;
  TfrmServers servers(dialogs);
  EXPECT_EQ(servers.windowTitle(), QStringLiteral("Servers"));
  EXPECT_EQ(servers.Primary(), QStringLiteral("http://one/webservices/qeltavws.dll"));
  EXPECT_EQ(servers.Secondary(), QString()); // empty default, not the built-in endpoint

  servers.SetSecondary(QStringLiteral("http://two/webservices/"));
  // Button1Click is the dialog's confirm handler. It saves the addresses and accepts.
  servers.Button1Click();
  EXPECT_EQ(servers.result(), QDialog::Accepted);
  // A new store object reads the key back. The "none" default tells a missing key apart from an
  // empty one.
  TMyIniFile store{StandaloneStore};
  EXPECT_EQ(store.ReadString(ConfigurationSection, SecondaryAddressKey, QStringLiteral("none")),
            QStringLiteral("http://two/webservices/"));
  // A successful save shows no message box.
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ConfigDir, ServersDialogStaysOpenWhenTheAddressesCannotBeSaved) {
  // A folder where the store file should be makes every write fail.
  ASSERT_TRUE(QDir(m_dir.Path()).mkpath(QStringLiteral("qel/standalone.ini")));
  ScriptedDialogs dialogs;
  TfrmServers servers(dialogs);
  servers.SetPrimary(QStringLiteral("http://typed/webservices/"));
  servers.Button1Click();
  // After a failed save the dialog is not accepted, keeps the typed address for another try, and
  // shows an error message.
  EXPECT_NE(servers.result(), QDialog::Accepted);
  EXPECT_EQ(servers.Primary(), QStringLiteral("http://typed/webservices/"));
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().type, TMsgDlgType::Error);
}
