// The audience builder dialog on a small cube, without a service: its tabs
// and boxes, what checks, range edits, "or" and the bottom row make of the
// audience, the name rule, and loading what OK gave back.

#include "audience_fixture.h"
#include "audiences/frm_audience_definition.h"
#include "qt_gtest_printers.h"
#include "scripted_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Two tabs: AGE (a range) and SEX (a check list); REGION (a check list)
// and INCOME (one answer: a range).
const QString Settings = QStringLiteral("[QuestionTabs]%0D%0APeople=6,2,%0D%0APlaces=12,20,%0D%0A");

class AudienceDefinitionTest : public testing::Test {
protected:
  AudienceDefinitionTest() : builder(f.cube, dialogs, Settings) {
    auto women = std::make_unique<TLocalDemographic>();
    women->name = QStringLiteral("Women");
    women->GUID = QStringLiteral("{A-W}");
    women->selectionString = QStringLiteral("2,2,2,2,0,~");
    f.cube.audiences.Add(std::move(women));
    auto station = std::make_unique<TLocalStation>();
    station->GUID = QStringLiteral("{S-2}");
    station->ID = 2;
    station->name = QStringLiteral("Bay FM");
    f.cube.stations.Add(std::move(station));
    f.cube.dayPartGroups.Items(0)->name = QStringLiteral("Std dayparts");
    f.cube.dayPartGroups.Items(0)->GUID = QStringLiteral("{G-1}");
  }

  // Runs the dialog on `name` and `selection`; `act` works the controls,
  // then OK is pressed when it is enabled. Answers whether OK was taken.
  bool run(QString &name, QString &selection, const std::function<void()> &act = {}) {
    // The dialog is built for each run, as the program does.
    builder.~TfrmAudienceDefinition();
    new (&builder) TfrmAudienceDefinition(f.cube, dialogs, Settings);
    dialogs.OnModal(QStringLiteral("tavro::TfrmAudienceDefinition"), [&](QDialog &) {
      if (act)
        act();
      return ok()->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    return builder.Execute(name, selection);
  }

  template <class T>
  T *child(const QString &name) {
    return builder.findChild<T *>(name);
  }
  QPushButton *ok() { return child<QPushButton>(QStringLiteral("PBOK")); }
  QLineEdit *cubeString() { return child<QLineEdit>(QStringLiteral("EBCubeString")); }
  QListWidget *answers(int question) { return builder.BoxOf(question)->findChild<QListWidget *>(); }
  QList<QLineEdit *> range(int question) {
    return builder.BoxOf(question)->findChildren<QLineEdit *>();
  }
  void check(int question, int row, bool on) {
    answers(question)->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  void type(QLineEdit *edit, const QString &text) {
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
  }
  QRadioButton *radio(const char *group, int position) {
    return child<QRadioButton>(QLatin1String(group) + QString::number(position));
  }
  void choose(const char *combo, const QString &text) {
    QComboBox *c = child<QComboBox>(QLatin1String(combo));
    c->setCurrentIndex(c->findText(text));
  }

  AudienceCube f;
  ScriptedDialogs dialogs;
  TfrmAudienceDefinition builder;
};

TEST_F(AudienceDefinitionTest, TabsBoxesAndTheirSizes) {
  auto *tabs = child<QTabWidget>(QStringLiteral("PCGroups"));
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("People"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Places"));
  ASSERT_NE(builder.BoxOf(6), nullptr);
  EXPECT_EQ(builder.BoxOf(6)->size(), QSize(230, 140));
  EXPECT_EQ(builder.BoxOf(6)->title(), QStringLiteral("AGE"));
  EXPECT_EQ(builder.BoxOf(-5), nullptr) << "negative numbers never stand on a tab";
  // Answers in code order; a question with fewer than two answers is a range.
  ASSERT_NE(answers(12), nullptr);
  EXPECT_EQ(answers(12)->item(2)->text(), QStringLiteral("Wales"));
  EXPECT_EQ(range(20).size(), 2);
  EXPECT_EQ(range(6)[0]->text(), QStringLiteral("15"));
  EXPECT_EQ(range(6)[1]->text(), QStringLiteral("99"));
}

TEST_F(AudienceDefinitionTest, ChecksRangesOrAndTheBottomRowMakeTheString) {
  QString name = QStringLiteral("New one");
  QString selection = QStringLiteral("6,15,15,99,5,~");
  QStringList seen;
  ASSERT_TRUE(run(name, selection, [&] {
    check(2, 0, true);
    seen << cubeString()->text();
    check(2, 1, true);
    seen << cubeString()->text();
    check(2, 0, false);
    seen << cubeString()->text();
    check(2, 1, false);
    seen << cubeString()->text();
    type(range(6)[0], QStringLiteral("12abc"));
    seen << range(6)[0]->text() + QLatin1Char('|') + cubeString()->text();
    type(range(6)[1], QString());
    seen << range(6)[1]->text() + QLatin1Char('|') + cubeString()->text();
    type(range(20)[0], QStringLiteral("3")); // INCOME's own range
    type(range(20)[1], QStringLiteral("5"));
    seen << cubeString()->text();
    child<QPushButton>(QStringLiteral("Button1"))->click(); // or
    seen << cubeString()->text();
    radio("RGWhereListened", 2)->click();
    radio("RGListeningPlatform", 7)->click();
    choose("CBListenTo", QStringLiteral("Radio One"));
    choose("CBDontListenTo", QStringLiteral("Bay FM"));
    choose("CBDaypartSets", QStringLiteral("Std dayparts"));
    choose("CBDaypart", QStringLiteral("Breakfast"));
  }));
  EXPECT_EQ(seen, (QStringList{
                      "6,15,15,99,5,~2,1,1,1,0,~",
                      "6,15,15,99,5,~2,1,1,1,7,1,2,~",
                      "6,15,15,99,5,~2,2,2,2,7,2,~",
                      "6,15,15,99,5,~",
                      "12|6,12,12,99,5,~",
                      "0|6,12,12,0,5,~",
                      "6,12,12,0,5,~20,3,3,5,5,~",
                      "(6,12,12,0,5,~20,3,3,5,5,~)#()",
                  }));
  EXPECT_EQ(selection, QStringLiteral("(6,12,12,0,5,~20,3,3,5,5,~)#()-5,8,8,8,0,~-11,7,7,7,0,~"
                                      "-1,{S-1},0,0,~-101,{S-2},0,0,~-102,{D-1},0,0,~"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), selection);
}

TEST_F(AudienceDefinitionTest, ANameTakenInAnyLetterCaseOrSpacingIsRefusedForANewName) {
  QString selection = QStringLiteral("6,15,15,99,5,~");
  // Blanks around a name do not make it another one either.
  for (const QString &typed :
       {QStringLiteral("WOMEN"), QStringLiteral("women "), QStringLiteral("  Women")}) {
    SCOPED_TRACE(typed.toStdString());
    QString name;
    bool warned = false, okWhileTaken = true;
    EXPECT_FALSE(run(name, selection, [&] {
      EXPECT_FALSE(ok()->isEnabled()) << "no name yet";
      QTest::keyClicks(child<QLineEdit>(QStringLiteral("EBDescription")), typed);
      warned = child<QLabel>(QStringLiteral("pnlWarning"))->isVisibleTo(&builder);
      type(range(6)[0], QStringLiteral("20"));
      okWhileTaken = ok()->isEnabled();
    }));
    EXPECT_TRUE(warned);
    EXPECT_FALSE(okWhileTaken);
  }
  QString name;
  // Editing "Women" itself: the name is its own.
  name = QStringLiteral("Women");
  selection = QStringLiteral("2,2,2,2,0,~");
  EXPECT_TRUE(run(name, selection, [&] {
    EXPECT_FALSE(child<QLabel>(QStringLiteral("pnlWarning"))->isVisibleTo(&builder));
  }));
  // Another audience renamed to a twin of "Women" is refused; its own name
  // in another letter case is not.
  name = QStringLiteral("Older men");
  selection = QStringLiteral("6,55,55,99,5,~");
  bool renamedWarned = false, renamedOk = true, ownOk = false;
  EXPECT_FALSE(run(name, selection, [&] {
    auto *edit = child<QLineEdit>(QStringLiteral("EBDescription"));
    edit->setText(QStringLiteral("women "));
    renamedWarned = child<QLabel>(QStringLiteral("pnlWarning"))->isVisibleTo(&builder);
    renamedOk = ok()->isEnabled();
    edit->setText(QStringLiteral("OLDER MEN"));
    ownOk = ok()->isEnabled();
    edit->setText(QStringLiteral("women "));
  }));
  EXPECT_TRUE(renamedWarned);
  EXPECT_FALSE(renamedOk);
  EXPECT_TRUE(ownOk);
}

TEST_F(AudienceDefinitionTest, LoadingWhatOkGaveBackRestoresEveryControl) {
  struct Case {
    QString stored;
    QStringList checked; // "question:answer" ticked in the boxes
    QString age;         // "low-high" of AGE's range
    int place, platform;
    QString listenTo, dontListenTo, dayPart;
  };
  const Case cases[] = {
      {"6,20,20,44,5,~2,2,2,2,0,~",
       {"2:Female"},
       "20-44",
       0,
       0,
       " - Select - ",
       " - Select - ",
       "- None -"},
      {"6,15,15,99,5,~12,3,3,3,7,3,7,~-5,1,1,1,0,~-11,2,2,2,0,~",
       {"12:North", "12:Wales"},
       "15-99",
       1,
       2,
       " - Select - ",
       " - Select - ",
       "- None -"},
      {"2,1,1,1,0,~-1,{S-1},0,0,~-101,{S-2},0,0,~-102,{D-1},0,0,~",
       {"2:Male"},
       "-", // no age condition: an empty range
       0,
       0,
       "Radio One",
       "Bay FM",
       "Breakfast"},
      // Several parts: the last part shows, where editing goes on.
      {"(2,1,1,1,0,~)#(12,5,5,5,0,~)-5,8,8,8,0,~-1,{S-2},0,0,~",
       {"12:South"},
       "-",
       2,
       0,
       "Bay FM",
       " - Select - ",
       "- None -"},
      // "Female aged 25-54, or North or Wales": the second part's region
      // only; the first part's sex and age are not mixed in.
      {"(2,2,2,2,0,~6,25,25,54,5,~)#(12,3,3,3,7,3,7,~)",
       {"12:North", "12:Wales"},
       "-",
       0,
       0,
       " - Select - ",
       " - Select - ",
       "- None -"},
      // A question in two parts shows its condition of the last part.
      {"(12,3,3,3,0,~)#(12,5,5,5,0,~)",
       {"12:South"},
       "-",
       0,
       0,
       " - Select - ",
       " - Select - ",
       "- None -"},
      // A question with no box is kept; a station the lists lack is added.
      {"6,15,15,99,5,~77,1,1,1,0,~-1,{GONE},0,0,~",
       {},
       "15-99",
       0,
       0,
       "Station {GONE}",
       " - Select - ",
       "- None -"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    QString name = QStringLiteral("Kept");
    QString selection = c.stored;
    QStringList checked;
    QString age;
    int place = -1, platform = -1;
    QString listenTo, dontListenTo, dayPart;
    ASSERT_TRUE(run(name, selection, [&] {
      for (int q : {2, 12})
        for (int row = 0; row < answers(q)->count(); ++row)
          if (answers(q)->item(row)->checkState() == Qt::Checked)
            checked << QStringLiteral("%1:%2").arg(q).arg(answers(q)->item(row)->text());
      age = range(6)[0]->text() + QLatin1Char('-') + range(6)[1]->text();
      place = child<QButtonGroup>(QStringLiteral("RGWhereListenedGroup"))->checkedId();
      platform = child<QButtonGroup>(QStringLiteral("RGListeningPlatformGroup"))->checkedId();
      listenTo = child<QComboBox>(QStringLiteral("CBListenTo"))->currentText();
      dontListenTo = child<QComboBox>(QStringLiteral("CBDontListenTo"))->currentText();
      dayPart = child<QComboBox>(QStringLiteral("CBDaypart"))->currentText();
    }));
    EXPECT_EQ(selection, c.stored) << "OK without changes gives the audience back";
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(age, c.age);
    EXPECT_EQ(place, c.place);
    EXPECT_EQ(platform, c.platform);
    EXPECT_EQ(listenTo, c.listenTo);
    EXPECT_EQ(dontListenTo, c.dontListenTo);
    EXPECT_EQ(dayPart, c.dayPart);
  }
}

} // namespace

namespace {

// Whether the boxes show exactly the part the builder edits: each check
// list ticks that part's answers of its question and no others.
::testing::AssertionResult boxesShowCurrentPart(const TfrmAudienceDefinition &builder,
                                                const std::vector<int> &questions) {
  const TTempOrPart &part = builder.Demo().Part(builder.CurrentPart());
  for (int q : questions) {
    const auto *list = builder.BoxOf(q)->findChild<QListWidget *>();
    const TTempCondition *c = nullptr;
    for (const TTempCondition &x : part.Conditions())
      if (x.questionId == q)
        c = &x;
    for (int row = 0; row < list->count(); ++row) {
      const int code = list->item(row)->data(Qt::UserRole).toInt();
      bool inPart = false;
      if (c)
        for (const TLocalQuestionAnswer *a : c->answers)
          inPart = inPart || a->code == code;
      if (inPart != (list->item(row)->checkState() == Qt::Checked))
        return ::testing::AssertionFailure()
               << "question " << q << " row " << row << " shows "
               << (inPart ? "unticked" : "ticked") << " in part " << builder.CurrentPart() + 1;
    }
  }
  return ::testing::AssertionSuccess();
}

} // namespace

// Sequences of ticks, unticks, "or", moving between parts and Clear: the
// string says what the boxes show, part by part. Steps: "t Q R" ticks row
// R of question Q, "u Q R" unticks it, "or", "clear", "p N" shows part N
// (1-based), "age L H" types the AGE range.
TEST_F(AudienceDefinitionTest, EachOrPartIsShownAndEditedOnItsOwn) {
  struct TCase {
    const char *name;
    const char *start;
    std::vector<const char *> steps;
    const char *string; // the cube string at the end
  };
  const TCase cases[] = {
      {"a new part starts empty",
       "",
       {"t 2 1", "t 12 0", "t 12 1", "or", "t 12 2"},
       "(2,2,2,2,0,~12,3,3,3,7,3,5,~)#(12,7,7,7,0,~)"},
      {"an untick reaches the part shown",
       "(2,2,2,2,0,~)#(12,7,7,7,0,~)",
       {"u 2 1", "p 1", "u 2 1"},
       "()#(12,7,7,7,0,~)"},
      {"a reopened audience edits its last part",
       "(2,2,2,2,0,~12,3,3,3,7,3,5,~)#(6,15,15,24,5,~)",
       {"t 12 2"},
       "(2,2,2,2,0,~12,3,3,3,7,3,5,~)#(6,15,15,24,5,~12,7,7,7,0,~)"},
      {"moving back edits the first part",
       "",
       {"t 2 0", "or", "t 2 1", "p 1", "t 12 0"},
       "(2,1,1,1,0,~12,3,3,3,0,~)#(2,2,2,2,0,~)"},
      {"ranges belong to their part",
       "",
       {"age 15 24", "or", "age 25 54", "p 1", "t 2 1"},
       "(6,15,15,24,5,~2,2,2,2,0,~)#(6,25,25,54,5,~)"},
      {"Clear empties the boxes too",
       "(2,2,2,2,0,~)#(12,7,7,7,0,~)",
       {"p 1", "clear", "t 2 0"},
       "2,1,1,1,0,~"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    QString name = QStringLiteral("Or audience");
    QString selection = QLatin1String(c.start);
    QString shown;
    run(name, selection, [&] {
      for (const char *step : c.steps) {
        SCOPED_TRACE(step);
        const QStringList w = QString::fromLatin1(step).split(QLatin1Char(' '));
        if (w[0] == QLatin1String("t") || w[0] == QLatin1String("u"))
          check(w[1].toInt(), w[2].toInt(), w[0] == QLatin1String("t"));
        else if (w[0] == QLatin1String("or"))
          child<QPushButton>(QStringLiteral("Button1"))->click();
        else if (w[0] == QLatin1String("clear"))
          child<QPushButton>(QStringLiteral("PBClear"))->click();
        else if (w[0] == QLatin1String("p")) {
          auto *part = child<QComboBox>(QStringLiteral("CBPart"));
          part->setCurrentIndex(w[1].toInt() - 1);
          emit part->activated(w[1].toInt() - 1);
        } else if (w[0] == QLatin1String("age")) {
          type(range(6)[0], w[1]);
          type(range(6)[1], w[2]);
        }
        EXPECT_TRUE(boxesShowCurrentPart(builder, {2, 12}));
      }
      shown = cubeString()->text();
    });
    EXPECT_EQ(shown, QLatin1String(c.string));
  }
}
