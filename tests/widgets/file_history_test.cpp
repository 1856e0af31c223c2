// Recent report files and the last folder for each kind of file.

#include "foundation/file_history.h"
#include "scoped_config_dir.h"
#include "widgets/qt_user_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace tavro {
namespace {

struct KindCase {
  const char *filter;
  const char *kind;
};

class FileKind : public testing::TestWithParam<KindCase> {};

TEST_P(FileKind, IsTheFirstPatternsExtension) {
  EXPECT_EQ(FileKindOfFilter(QString::fromUtf8(GetParam().filter)),
            QString::fromUtf8(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FileKind,
    testing::Values(KindCase{"TAVRO Reports (*.rep)", "rep"},
                    KindCase{"Excel Files (*.XLSX);;All files (*)", "xlsx"},
                    KindCase{"PNG picture (*.png);;SVG drawing (*.svg)", "png"},
                    KindCase{"Web page (*.htm *.html)", "htm"}, KindCase{"All files (*)", "other"},
                    KindCase{"", "other"}));

TEST(RecentFiles, NewestFirstOnceEachAndCut) {
  const QString a = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("a.rep")));
  const QString b = QStringLiteral("/reports/b.rep");
  QStringList list = WithRecentFile({}, a);
  list = WithRecentFile(list, b);
  // The same file named another way moves to the head instead of doubling.
  list = WithRecentFile(list, QStringLiteral("./sub/../a.rep"));
  EXPECT_EQ(list, (QStringList{a, b}));
  EXPECT_EQ(WithoutFile(list, QStringLiteral("/reports/./b.rep")), QStringList{a});

  QStringList many;
  for (int i = 0; i < 12; ++i)
    many = WithRecentFile(many, QStringLiteral("/r/%1.rep").arg(i));
  ASSERT_EQ(many.size(), RecentReportLimit);
  EXPECT_EQ(many.first(), QStringLiteral("/r/11.rep"));
  EXPECT_EQ(many.last(), QStringLiteral("/r/4.rep"));
}

TEST(FileHistoryStore, KeepsRecentReportsAndFoldersBetweenRuns) {
  test::ScopedConfigDir config;
  EXPECT_TRUE(TFileHistory::RecentReports().isEmpty());
  for (int i = 0; i < 10; ++i)
    TFileHistory::AddRecentReport(QStringLiteral("/r/%1.rep").arg(i));
  TFileHistory::AddRecentReport(QStringLiteral("/r/5.rep"));
  QStringList recent = TFileHistory::RecentReports();
  ASSERT_EQ(recent.size(), RecentReportLimit);
  EXPECT_EQ(recent.mid(0, 3), (QStringList{QStringLiteral("/r/5.rep"), QStringLiteral("/r/9.rep"),
                                           QStringLiteral("/r/8.rep")}));
  TFileHistory::RemoveRecentReport(QStringLiteral("/r/9.rep"));
  recent = TFileHistory::RecentReports();
  EXPECT_EQ(recent.size(), RecentReportLimit - 1);
  EXPECT_FALSE(recent.contains(QStringLiteral("/r/9.rep")));

  QTemporaryDir place;
  TFileHistory::RememberFolder(QStringLiteral("xlsx"), place.filePath(QStringLiteral("out.xlsx")));
  EXPECT_EQ(TFileHistory::LastFolder(QStringLiteral("xlsx")), place.path());
  EXPECT_TRUE(TFileHistory::LastFolder(QStringLiteral("rep")).isEmpty());
  // A folder removed since is not offered.
  const QString gone = place.path();
  place.remove();
  EXPECT_TRUE(TFileHistory::LastFolder(QStringLiteral("xlsx")).isEmpty()) << gone.toStdString();
}

// The desktop's file dialogs open where that kind of file was chosen last,
// and each kind keeps its own folder.
TEST(FileHistoryStore, DialogsStartInTheLastFolderOfTheKind) {
  test::ScopedConfigDir config;
  QTemporaryDir reports, workbooks;
  const QString report = reports.filePath(QStringLiteral("weekly.rep"));
  QFile(report).open(QIODevice::WriteOnly);

  TQtUserDialogs dialogs;
  QString openedIn;
  auto answer = [&](const QString &file) {
    QTimer::singleShot(0, [&, file] {
      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      openedIn = dialog->directory().absolutePath();
      dialog->selectFile(file);
      QMetaObject::invokeMethod(dialog, &QDialog::accept);
    });
  };
  answer(report);
  EXPECT_EQ(dialogs.OpenFileName(QStringLiteral("Load Report"), QString(),
                                 QStringLiteral("TAVRO Reports (*.rep)")),
            report);
  answer(workbooks.filePath(QStringLiteral("book.xlsx")));
  dialogs.SaveFileName(QStringLiteral("Export"), QString(), QStringLiteral("Excel Files (*.xlsx)"),
                       QStringLiteral("xlsx"));

  answer(report);
  dialogs.OpenFileName(QStringLiteral("Load Report"), QString(),
                       QStringLiteral("TAVRO Reports (*.rep)"));
  EXPECT_EQ(openedIn, reports.path());
  answer(workbooks.filePath(QStringLiteral("book.xlsx")));
  dialogs.SaveFileName(QStringLiteral("Export"), QString(), QStringLiteral("Excel Files (*.xlsx)"),
                       QStringLiteral("xlsx"));
  EXPECT_EQ(openedIn, workbooks.path());
  // A folder given by the caller wins.
  answer(report);
  dialogs.OpenFileName(QStringLiteral("Load Report"), workbooks.path(),
                       QStringLiteral("TAVRO Reports (*.rep)"));
  EXPECT_EQ(openedIn, workbooks.path());
}

// A folder that is gone is never offered: the last folder of a kind, then
// Documents, give way to the home folder (a dialog opened on a missing
// folder proposes its name as the file name).
TEST(FileHistoryStore, AFolderThatIsGoneIsNotWhereADialogStarts) {
  test::ScopedConfigDir config;
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.path().toUtf8());
  {
    QTemporaryDir gone;
    TFileHistory::RememberFolder(QStringLiteral("rep"), gone.filePath(QStringLiteral("a.rep")));
    EXPECT_EQ(FileDialogStartFolder(QString(), QStringLiteral("TAVRO Reports (*.rep)")),
              gone.path());
  }
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_FALSE(QDir(documents).exists()) << "a fresh home has no Documents";
  EXPECT_EQ(FileDialogStartFolder(QString(), QStringLiteral("TAVRO Reports (*.rep)")),
            QDir::homePath());
  ASSERT_TRUE(QDir().mkpath(documents));
  EXPECT_EQ(FileDialogStartFolder(QString(), QStringLiteral("TAVRO Reports (*.rep)")), documents);
  qputenv("HOME", oldHome);
}

} // namespace
} // namespace tavro

namespace tavro {
namespace {

// The data pump's workbook is added to: its file dialog does not ask
// "replace it?" for an existing file; every other save dialog does.
TEST(UserDialogsSaving, OnlyAFileToUpdateSkipsTheReplaceQuestion) {
  TQtUserDialogs dialogs;
  for (const bool update : {false, true}) {
    bool asked = false;
    bool confirms = false;
    // Until the dialog is up (a slow machine may take a while to show it).
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
        asked = true;
        confirms = !files->testOption(QFileDialog::DontConfirmOverwrite);
        answer.stop();
        files->reject();
      }
    });
    answer.start();
    const QString chosen =
        update
            ? dialogs.UpdateFileName(QStringLiteral("Export to"), QDir::tempPath(),
                                     QStringLiteral("Excel Files (*.xlsx)"), QStringLiteral("xlsx"))
            : dialogs.SaveFileName(QStringLiteral("Save"), QDir::tempPath(),
                                   QStringLiteral("Excel Files (*.xlsx)"), QStringLiteral("xlsx"));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(asked);
    EXPECT_EQ(confirms, !update);
  }
}

} // namespace
} // namespace tavro

namespace tavro {
namespace {

// A message about a written file can offer its folder: the button is
// there, named after its caption, and answers mrOpenFolder; OK answers mrOk.
TEST(UserDialogsMessages, OpenFolderButtonAnswersItsOwnResult) {
  TQtUserDialogs dialogs;
  for (const bool folder : {true, false}) {
    QString accessible;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box)
        return;
      answer.stop();
      auto *button = box->findChild<QPushButton *>(QStringLiteral("OpenFolderButton"));
      if (!button) {
        box->reject();
        return;
      }
      accessible = button->accessibleName();
      if (folder)
        button->click();
      else
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    const int result = dialogs.MessageDlg(QStringLiteral("Saved in /tmp/x.xlsx"),
                                          TMsgDlgType::Information, mbOK | mbOpenFolder);
    EXPECT_EQ(accessible, QStringLiteral("Open Folder"));
    EXPECT_EQ(result, folder ? int(mrOpenFolder) : int(mrOk));
  }
}

} // namespace
} // namespace tavro
