// The selector dialogs without a service: captions, controls, filters,
// drawing and the audience list's mouse press.

#include "accessible_names.h"
#include "audience_fixture.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "qt_gtest_printers.h"
#include "scripted_dialogs.h"
#include "widgets/item_delegates.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Each row maps station fields to the expected look. Trading 1 or 2 gives the "(T)" prefix and 0
// gives "(R)". Trading 2 with a make-up string and still reporting gives bold blue. Any row with
// noLonger set gives italic red, with or without a make-up string. The highlight colour is yellow
// in every row.
TEST(SelectorLooks, Stations) {
  struct Case {
    int trading;
    bool noLonger;
    const char *makeUp;
    const char *text;
    bool bold, italic;
    QColor color;
  };
  for (const Case &c : {Case{1, false, "", "(T) Kiss", false, false, Qt::black},
                        Case{0, false, "", "(R) Kiss", false, false, Qt::black},
                        Case{2, false, "1,2,", "(T) Kiss", true, false, Qt::blue},
                        Case{0, true, "1,2,", "(R) Kiss", false, true, Qt::red},
                        Case{1, true, "", "(T) Kiss", false, true, Qt::red}}) {
    TLocalStation s;
    s.name = QStringLiteral("Kiss");
    s.trading = c.trading;
    s.noLongerReporting = c.noLonger;
    s.makeUpString = QString::fromLatin1(c.makeUp);
    const TEntryLook look = StationLook(s);
    EXPECT_EQ(look.text, c.text);
    // Every row runs under the same test name, so the streamed text and make-up string show which
    // row failed.
    EXPECT_EQ(look.bold, c.bold) << c.text << c.makeUp;
    EXPECT_EQ(look.italic, c.italic);
    EXPECT_EQ(look.color, c.color);
    EXPECT_EQ(look.highlightedColor, QColor(Qt::yellow));
  }
}

// An owner of -1 is drawn plain black with a white highlight; an owner of 12 is drawn bold blue
// with a yellow highlight.
TEST(SelectorLooks, Audiences) {
  TLocalDemographic standard;
  standard.owner = -1;
  standard.name = QStringLiteral("ADULTS 15+");
  TEntryLook look = AudienceLook(standard);
  EXPECT_EQ(look.text, "ADULTS 15+");
  EXPECT_FALSE(look.bold);
  EXPECT_EQ(look.color, QColor(Qt::black));
  EXPECT_EQ(look.highlightedColor, QColor(Qt::white));
  TLocalDemographic own;
  own.owner = 12;
  look = AudienceLook(own);
  EXPECT_TRUE(look.bold);
  EXPECT_EQ(look.color, QColor(Qt::blue));
  EXPECT_EQ(look.highlightedColor, QColor(Qt::yellow));
}

void expectAccessibleNames(const QWidget &form) { ExpectAccessibleNames(form); }

// The captions come in the order findChildren returns them, so comparing against a QStringList
// checks their order as well as their text.
QStringList buttonTexts(const QWidget &form) {
  QStringList texts;
  for (const QPushButton *b : form.findChildren<QPushButton *>())
    texts << b->text();
  return texts;
}

TEST(StationsSelector, ControlsFiltersAndMenu) {
  ScriptedDialogs dialogs;
  TfrmStationsSelector form(dialogs);
  EXPECT_EQ(form.windowTitle(), "Select Stations");
  EXPECT_EQ(buttonTexts(form),
            (QStringList{"Clear set", "Save set", "Load set", "Search", "Done"}));
  // A fresh form has its Search button disabled.
  EXPECT_FALSE(form.findChild<QPushButton *>(QStringLiteral("PBStationListSearch"))->isEnabled());
  ASSERT_NE(form.findChild<QListView *>(QStringLiteral("CKDisplayStations")), nullptr);
  for (const char *name : {"RGUserAll", "RGTrading", "RGAirtimeSponsorship"})
    EXPECT_NE(form.findChild<QGroupBox *>(QLatin1String(name)), nullptr) << name;
  expectAccessibleNames(form);
  // All three filter groups start at their "all" value.
  EXPECT_EQ(form.UserAll(), ufAll);
  EXPECT_EQ(form.Trading(), tfAll);
  EXPECT_EQ(form.Airtime(), afAll);

  QSignalSpy filter(&form, &TfrmStationsSelector::FilterClicked);
  // Checking a radio button from code changes Trading() but emits no FilterClicked. Only the two
  // click() calls below count, which gives 2.
  form.findChild<QRadioButton *>(QStringLiteral("RBReporting"))->setChecked(true);
  EXPECT_EQ(filter.count(), 0) << "set from code: no click";
  EXPECT_EQ(form.Trading(), tfReporting);
  form.findChild<QRadioButton *>(QStringLiteral("RBUser"))->click();
  form.findChild<QRadioButton *>(QStringLiteral("RBSponsorship"))->click();
  EXPECT_EQ(filter.count(), 2);
  TLocalStation s;
  s.creator = QStringLiteral("{ME}");
  s.sponsorship = 1;
  // With Reporting, User and Sponsorship chosen, a sponsored station whose creator matches the
  // given user passes. Setting trading to 1 makes the same station fail.
  EXPECT_TRUE(form.Accepts(s, QStringLiteral("{ME}")));
  s.trading = 1;
  EXPECT_FALSE(form.Accepts(s, QStringLiteral("{ME}")));

  // The names are added out of alphabetical order, so "Zed" in row 0 shows there is no sorting.
  // Ticking row 1 therefore ticks b, the second station added.
  TLocalStation a, b;
  a.name = QStringLiteral("Zed");
  b.name = QStringLiteral("Alpha");
  form.AddStation(&a);
  form.AddStation(&b);
  EXPECT_EQ(form.Stations().Text(0), "Zed") << "stations keep the order they are added in";
  form.Stations().SetTicked(1, true);
  ASSERT_EQ(form.TickedStations().size(), 1u);
  EXPECT_EQ(form.TickedStations()[0], &b);

  // Escape is Done: the dialog ends accepted, the ticks as they are.
  form.show();
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), int(QDialog::Accepted));
  EXPECT_EQ(form.TickedStations().size(), 1u);
}

TEST(AudiencesSelector, MousePressFollowsTheEntryAndItsMenu) {
  AudienceCube c;
  ScriptedDialogs dialogs;
  TfrmAudiencesSelector form(dialogs);
  EXPECT_EQ(form.windowTitle(), "Select Audiences");
  EXPECT_EQ(buttonTexts(form), (QStringList{"Clear set", "Save set", "Load set", "Done"}));
  expectAccessibleNames(form);

  auto *standard = c.cube.audiences.Add();
  standard->name = QStringLiteral("Adults 15+");
  standard->owner = -1;
  auto *own = c.cube.audiences.Add();
  own->name = QStringLiteral("my listeners");
  own->owner = 7;
  form.AddAudience(own);
  form.AddAudience(standard);
  // Row 0 is the audience added second, so this list does not keep insertion order the way the
  // stations list does.
  EXPECT_EQ(form.Audiences().Text(0), "Adults 15+");

  QMenu menu;
  QAction *edit = menu.addAction(QStringLiteral("Edit"));
  QAction *remove = menu.addAction(QStringLiteral("Delete"));
  form.SetAudienceMenu(&menu, edit, remove);
  // A fixed size and the wait for exposure give visualRect real on-screen positions to click on.
  form.resize(460, 560);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto *list = form.findChild<QListView *>(QStringLiteral("CKDisplayDemographics"));
  // Visiting rows 1, 0, 1 makes focus move away and back. A right press focuses that entry. Edit
  // and Delete are enabled only for the owned audience (owner 7), not the standard one (owner -1).
  for (int row : {1, 0, 1}) {
    const QRect r = list->visualRect(form.Audiences().index(row));
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, r.center());
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, r.center());
    EXPECT_EQ(form.FocusedAudience(), row == 1 ? own : standard);
    EXPECT_EQ(edit->isEnabled(), row == 1);
    EXPECT_EQ(remove->isEnabled(), row == 1);
    // The right click may pop the menu up, so it is hidden before the next press.
    menu.hide();
  }
}

TEST(SurveysSelector, ListAndButton) {
  // Unlike the other two selectors, this form is built without a ScriptedDialogs.
  TfrmSurveysSelector form;
  EXPECT_EQ(form.windowTitle(), "Select Surveys");
  EXPECT_EQ(buttonTexts(form), QStringList{"OK"});
  expectAccessibleNames(form);
  std::vector<std::unique_ptr<TLocalSurvey>> surveys;
  // 200 entries are meant to be more than the screen holds, so the list has to scroll.
  for (int i = 0; i < 200; ++i) {
    surveys.push_back(std::make_unique<TLocalSurvey>());
    surveys.back()->name = QStringLiteral("Survey %1").arg(i);
    form.AddSurvey(surveys.back().get());
  }
  // Ticking row 3 must return the survey named "Survey 3", which ties ticks to the order surveys
  // were added.
  form.Surveys().SetTicked(3, true);
  ASSERT_EQ(form.TickedSurveys().size(), 1u);
  EXPECT_EQ(form.TickedSurveys()[0]->name, "Survey 3");

  // One entry a line in one column; more than a screen holds scroll
  // downwards, never sideways.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto *list = form.findChild<QListView *>(QStringLiteral("CKLBSurveys"));
  const QRect first = list->visualRect(form.Surveys().index(0));
  const QRect second = list->visualRect(form.Surveys().index(1));
  EXPECT_EQ(first.left(), second.left());
  EXPECT_LT(first.top(), second.top());
  QSet<int> columns;
  // Collecting the left edge of all 200 rows catches entries wrapping into a second column further
  // down, which the first two rows alone would miss.
  for (int i = 0; i < 200; ++i)
    columns.insert(list->visualRect(form.Surveys().index(i)).left());
  EXPECT_EQ(columns.size(), 1);
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(list->verticalScrollBar()->isVisible());
  // The window frame must fit the screen's available height, so the list scrolls instead of the
  // dialog growing off screen.
  EXPECT_LE(form.frameGeometry().height(), form.screen()->availableGeometry().height());
}

} // namespace
