// The Standard Report end to end: the main window after start-up against
// the demo service, the user's choices, the request, the grid, sorting and
// report files. Figures are compared with the service's own answers.

#include "audiences/check_list_model.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "main_window_fixture.h"
#include "qt_gtest_printers.h"
#include "report/frm_main.h"
#include "report/result_grid.h"
#include "report/tavro_report.h"
#include "scoped_config_dir.h"
#include "scripted_dialogs.h"
#include "service/soap/soap_service_proxy.h"
#include "service_process.h"
#include "startup/frm_login.h"
#include "wait_for.h"
#include "widgets/combo_lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstring>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

using WorkflowTest = MainWindowTest;

} // namespace

TEST_F(WorkflowTest, FirstReportMatchesTheServicesOwnAnswer) {
  // After start-up: lists filled, "Adults 15+" chosen, no measures yet.
  EXPECT_GT(list("CBTSAStation")->count(), 100);
  EXPECT_EQ(list("CBTSAStation")->itemText(0), QStringLiteral("- National TSA -"));
  EXPECT_EQ(list("CBAudience")->currentText().toUpper(), QStringLiteral("ADULTS 15+"));
  EXPECT_EQ(list("CBExtendedReachWeeks")->currentText(), QStringLiteral("04"));

  tickMeasures({0, 2}); // Reach, Hours
  EXPECT_FALSE(lastAnswer().isEmpty())
      << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
  const QStringList labels = column(0);
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_TRUE(labels.last().startsWith(QStringLiteral("Total (")));

  // The same request sent by hand: the grid shows the service's figures.
  TGetDataV5Params p;
  auto *survey = Chosen<TLocalSurvey>(list("CBSurvey"));
  ASSERT_NE(survey, nullptr);
  p.searchString = QStringLiteral("-6,%1,0,0,0,~").arg(survey->ID);
  p.breakString = QStringLiteral("-99");
  p.sSelectDemographic = Chosen<TLocalDemographic>(list("CBAudience"))->XmlFragment();
  p.bGetReach = p.bGetHours = true;
  p.numSurveys = -2; // each station over its own period, ticked at start-up
  p.extendedReachWeeks = 4;
  p.headerDelimiter = QStringLiteral(" - ");
  auto proxy = DemoService().Session(QStringLiteral("demo"));
  const QMap<QString, QStringList> expected = rowsOf(proxy->getData_V5(p));
  const QLocale locale;
  const TResultGridModel &g = grid();
  int compared = 0;
  for (int r = 0; r + 1 < g.rowCount(); ++r) {
    const QString label = g.data(g.index(r, 0)).toString();
    ASSERT_TRUE(expected.contains(label)) << label.toStdString();
    EXPECT_EQ(g.data(g.index(r, 1)).toString(),
              locale.toString(expected[label][0].toDouble(), 'f', main->Decimals()[0]))
        << label.toStdString();
    ++compared;
  }
  EXPECT_GT(compared, 0);
  screenshot(QStringLiteral("first-report"));
}

TEST_F(WorkflowTest, BreakdownsDownAndAcross) {
  tickMeasures({0});
  // The selector dimensions report the selectors' ticks.
  for (int row = 0; row < 3; ++row)
    main->StationsSelector().Stations().SetTicked(row, true);
  main->SurveysSelector().Surveys().SetTicked(0, true);
  main->SurveysSelector().Surveys().SetTicked(1, true);
  main->AudiencesSelector().Audiences().SetTicked(0, true);
  main->AudiencesSelector().Audiences().SetTicked(1, true);

  // Every dimension and a survey question as Down, then as Across.
  const QStringList dimensions = {
      QStringLiteral("Station"),  QStringLiteral("Day Part"),    QStringLiteral("Where Listened"),
      QStringLiteral("Survey"),   QStringLiteral("Day of Week"), QStringLiteral("Time Band"),
      QStringLiteral("Audience"), QStringLiteral("Platform"),    QStringLiteral("AGE")};
  for (const QString &name : dimensions) {
    chooseText("CBBreakDown", name);
    EXPECT_FALSE(lastAnswer().isEmpty())
        << name.toStdString() << ": "
        << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(grid().rowCount(), 1) << name.toStdString() << " as Down";
  }
  for (const QString &name : dimensions) {
    chooseText("CBBreakDown", QStringLiteral("Sex"));
    const int at = list("CBBreakAcross")->findText(name);
    if (at < 0)
      continue; // left out of the Across list by the settings ("Age" by default)
    choose("CBBreakAcross", at);
    EXPECT_GT(grid().columnCount(), 2) << name.toStdString() << " as Across";
    EXPECT_TRUE(grid().Heading().value(1).contains(QStringLiteral(" - "))) << name.toStdString();
    // Across breakdowns have a sort button on the label column only.
    EXPECT_FALSE(main->Page().SortButton(1)->isVisibleTo(main.get())) << name.toStdString();
  }
  // Station as a breakdown disables "Reporting Station"; Survey disables "Survey".
  chooseText("CBBreakDown", QStringLiteral("Station"));
  EXPECT_FALSE(list("CBStation")->isEnabled());
  chooseText("CBBreakDown", QStringLiteral("Survey"));
  EXPECT_FALSE(list("CBSurvey")->isEnabled());
  EXPECT_TRUE(box("CKSortSurvAscending")->isVisibleTo(main.get()));
  // Day of week as first Down disables the second Down but keeps its choice.
  chooseText("CBBreakDown", QStringLiteral("Day of Week"));
  EXPECT_FALSE(list("CBBreakDown1")->isEnabled());
  // Choosing "- None -" as first Down resets Across and the second Down.
  chooseText("CBBreakAcross", QStringLiteral("Where Listened"));
  choose("CBBreakDown", 0);
  EXPECT_EQ(list("CBBreakAcross")->currentIndex(), 0);
  EXPECT_FALSE(list("CBBreakDown1")->isEnabled());
  screenshot(QStringLiteral("breakdowns"));
}

TEST_F(WorkflowTest, SecondDownRunsOneCallPerAnswerAndJoinsThem) {
  tickMeasures({0});
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  auto *sex = Chosen<TLocalTAVROQuestion>(list("CBBreakDown"));
  ASSERT_NE(sex, nullptr);
  const int before = requestsSent();
  chooseText("CBBreakDown1", QStringLiteral("Day of Week"));
  EXPECT_EQ(requestsSent() - before, sex->answers.Count());
  EXPECT_TRUE(lastAnswer().startsWith(QStringLiteral("Sex~")));
  EXPECT_EQ(grid().LabelColumns(), 2);
  const QStringList firstColumn = column(0);
  for (int i = 0; i < sex->answers.Count(); ++i)
    EXPECT_TRUE(firstColumn.contains(sex->answers.Items(i)->name)) << i;
}

TEST_F(WorkflowTest, SuppressRefreshAndRefreshReport) {
  box("CKSupressRefresh")->setChecked(true);
  const int before = requestsSent();
  tickMeasures({0, 1});
  EXPECT_EQ(requestsSent(), before);
  EXPECT_EQ(grid().rowCount(), 0);
  main->RefreshReportActionExecute();
  EXPECT_EQ(requestsSent(), before + 1);
  EXPECT_TRUE(box("CKSupressRefresh")->isChecked());
  EXPECT_GT(grid().rowCount(), 0);
  box("CKSupressRefresh")->setChecked(false);
  EXPECT_EQ(requestsSent(), before + 2);
}

TEST_F(WorkflowTest, TotalsOnAndOff) {
  tickMeasures({0});
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  const int withTotals = grid().rowCount();
  EXPECT_TRUE(column(0).last().startsWith(QStringLiteral("Total (")));
  main->DisableTotal1Click();
  EXPECT_EQ(grid().rowCount(), withTotals - 1);
  EXPECT_FALSE(column(0).last().startsWith(QStringLiteral("Total (")));
  main->EnableTotal1Click();
  EXPECT_EQ(grid().rowCount(), withTotals);
}

TEST_F(WorkflowTest, SortButtonsOrderTheRowsWithoutANewRequest) {
  tickMeasures({0});
  ASSERT_GT(grid().rowCount(), 3);
  QToolButton *reach = main->Page().SortButton(1);
  ASSERT_TRUE(reach->isVisibleTo(main.get()));
  const int before = requestsSent();
  main->SortButtonClick(reach); // ascending
  EXPECT_EQ(main->Report().sortColumn, 1);
  EXPECT_EQ(main->Report().sortDirection, 0);
  auto values = [&] {
    std::vector<double> v;
    const QList<QStringList> lines = SplitAnswer(SortResult(lastAnswer(), {1, 0}, {true}));
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
      v.push_back(QLocale::c().toDouble(lines[i].value(1)));
    return v;
  };
  const std::vector<double> ascending = values();
  EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
  // The grid shows the rows in that order, totals last.
  const QStringList labels = column(0);
  const QList<QStringList> lines = SplitAnswer(SortResult(lastAnswer(), {1, 0}, {true}));
  EXPECT_EQ(labels.first(), lines[1].value(0));
  EXPECT_TRUE(labels.last().startsWith(QStringLiteral("Total (")));
  main->SortButtonClick(reach); // descending
  EXPECT_EQ(main->Report().sortDirection, 1);
  EXPECT_EQ(column(0).first(), lines[lines.size() - 2].value(0));
  EXPECT_EQ(requestsSent(), before);
  EXPECT_EQ(reach->property("tag").toInt(), 2);
  EXPECT_EQ(main->Page().SortButton(0)->property("tag").toInt(), 0);

  // A click on the heading's text does what its button does: the next
  // state, no order.
  auto *grid = main->findChild<QTableView *>(QStringLiteral("StringGrid1"));
  ASSERT_NE(grid, nullptr);
  emit grid->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(reach->property("tag").toInt(), 0);
  EXPECT_EQ(main->Report().sortDirection, 2);
  emit grid->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(main->Report().sortDirection, 0);
  EXPECT_EQ(requestsSent(), before);
}

TEST_F(WorkflowTest, SaveNewReportLoadGivesTheSameGrid) {
  tickMeasures({0, 2, 6});
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  chooseText("CBDayOfWeek", QStringLiteral("Saturday"));
  const QStringList labels = column(0);
  const QStringList reach = column(1);
  ASSERT_FALSE(labels.isEmpty());

  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("weekend.rep"));
  dialogs.AnswerFileNames({path});
  main->SaveReportActionExecute();
  ASSERT_TRUE(QFileInfo::exists(path));

  main->BrandNewReportACtionExecute();
  EXPECT_EQ(list("CBBreakDown")->currentIndex(), 0);
  EXPECT_EQ(list("CBDayOfWeek")->currentIndex(), 0);
  EXPECT_LE(grid().columnCount(), 1); // no measure ticked: labels only

  dialogs.AnswerFileNames({path});
  main->LoadReportActionExecute();
  EXPECT_EQ(list("CBBreakDown")->currentText(), QStringLiteral("Sex"));
  EXPECT_EQ(list("CBDayOfWeek")->currentText(), QStringLiteral("Saturday"));
  EXPECT_EQ(column(0), labels);
  EXPECT_EQ(column(1), reach);
  screenshot(QStringLiteral("loaded-report"));
}

TEST_F(WorkflowTest, SecondDownWithoutAFirstFromAFileIsDroppedAndSaidSo) {
  auto *sex = dynamic_cast<TLocalTAVROQuestion *>(
      EntryObject(list("CBBreakDown1"), list("CBBreakDown1")->findText(QStringLiteral("Sex"))));
  ASSERT_NE(sex, nullptr);
  TTavroReport written;
  written.downQuestionId = TTavroReport::NoQuestion;
  written.down2QuestionId = sex->ID;
  written.bGetReach = true;
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("second-only.rep"));
  written.SaveToFile(path);

  dialogs.AnswerFileNames({path});
  main->LoadReportActionExecute();
  // "Then down" follows the first Down: none there, none here, and the
  // user is told what of the file was left out.
  EXPECT_EQ(list("CBBreakDown1")->currentIndex(), 0);
  EXPECT_FALSE(list("CBBreakDown1")->isEnabled());
  const QString said = dialogs.MessageTexts().join(QLatin1Char('\n'));
  EXPECT_TRUE(said.contains(QStringLiteral("Then down \"Sex\""))) << said.toStdString();
  EXPECT_GT(grid().rowCount(), 0) << "the report is built without it";
}

TEST_F(WorkflowTest, ChoicesHeldAcrossReloadsOfTheCubeListsReadAsNone) {
  // An audience, a reporting station and a day part, held by the lists,
  // the selectors and the report definition.
  tickMeasures({0});
  const int audience = list("CBAudience")->count() - 1;
  ASSERT_GT(audience, 1);
  choose("CBAudience", audience);
  choose("CBStation", 1);
  ASSERT_GT(list("CBDaypartGroup")->currentIndex(), 0);
  ASSERT_GT(list("CBDayPart")->count(), 1);
  choose("CBDayPart", 1);
  ASSERT_NE(main->Report().audience.Get(), nullptr);
  ASSERT_NE(main->Report().dayPartGroup.Get(), nullptr);
  main->AudiencesSelector().Audiences().SetAllTicked(true);
  const TCubeHandle oldAudience = main->Report().audience.Handle();

  // Every list reloaded through the service: audiences and day-part
  // groups are new objects now, the old ones are freed.
  TLocalRadioCube &cube = *main->Cube();
  cube.ReloadAudiences();
  cube.LoadDayPartGroups();
  cube.ReloadStations();
  EXPECT_EQ(ResolveCubeHandle(oldAudience), nullptr);
  EXPECT_EQ(main->Report().audience.Get(), nullptr);
  EXPECT_EQ(main->Report().dayPartGroup.Get(), nullptr);
  EXPECT_EQ(main->AudiencesSelector().TickedAudiences().size(), 0u);

  // Building falls back to the placeholders of the lists whose entries
  // are gone; the station is still there.
  const int messages = int(dialogs.MessageTexts().size());
  main->BuildReport();
  EXPECT_EQ(int(dialogs.MessageTexts().size()), messages)
      << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(list("CBAudience")->currentIndex(), 0);
  EXPECT_EQ(list("CBDayPart")->currentIndex(), 0);
  EXPECT_EQ(list("CBStation")->currentIndex(), 1);
  EXPECT_GT(grid().rowCount(), 0);

  // Saving writes no handle of a freed object.
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("after-reload.rep"));
  main->Report().SaveToFile(path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  auto int32At = [&](int offset) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.constData() + offset, 4);
    return v;
  };
  EXPECT_EQ(int32At(32), 0); // audience
  EXPECT_EQ(int32At(56), 0); // day-part group
  EXPECT_NE(int32At(16), 0); // reporting station
}

namespace {

// A colleague deletes a shared combination this user has ticked and chosen
// as the TSA station: the next refresh takes it out of every list with one
// plain message, and the report is asked without it.
TEST_F(WorkflowTest, AColleaguesDeletedCombinationLeavesTheListsAtTheNextRefresh) {
  auto colleague = DemoService().Proxy();
  const QString colleagueGuid = colleague->login2(
      QStringLiteral("colleague"), QStringLiteral("colleague"), QStringLiteral("pc"));
  const QString name = QStringLiteral("Shared Combi %1").arg(QDateTime::currentMSecsSinceEpoch());
  std::vector<int> plain;
  for (const TLocalStation *s : main->Cube()->stations)
    if (s->makeUpString.isEmpty() && plain.size() < 2)
      plain.push_back(s->ID);
  ASSERT_EQ(plain.size(), 2u);
  colleague->addStation2(colleagueGuid, QStringLiteral("%1,%2,").arg(plain[0]).arg(plain[1]), name,
                         true, true, 1);
  restart(); // the lists as a start finds them, the colleague's combination in them
  tickMeasures({0, 2});
  TCheckListModel &ticks = main->StationsSelector().Stations();
  int row = -1;
  for (int r = 0; r < ticks.Count(); ++r)
    if (ticks.Text(r).contains(name))
      row = r;
  ASSERT_GE(row, 0) << "the colleague's combination is offered";
  ticks.SetTicked(row, true);
  ticks.SetTicked(row == 0 ? 1 : 0, true);
  chooseText("CBBreakDown", QStringLiteral("Station"));
  ASSERT_GE(list("CBStation")->count(), 1);

  const TLocalStation *combination = nullptr;
  for (const TLocalStation *s : main->Cube()->stations)
    if (s->name.startsWith(name))
      combination = s;
  ASSERT_NE(combination, nullptr);
  colleague->deleteStation2(combination->GUID);

  dialogs.messages.clear();
  main->RefreshReportActionExecute();
  settle();
  ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join('|').toStdString();
  EXPECT_TRUE(dialogs.messages[0].text.contains(name)) << dialogs.messages[0].text.toStdString();
  for (int r = 0; r < ticks.Count(); ++r)
    EXPECT_FALSE(ticks.Text(r).contains(name)) << "still in Select Stations";
  for (const char *l : {"CBTSAStation", "CBStation", "CBListenTo", "CBIndexStation"})
    EXPECT_LT(list(l)->findText(name, Qt::MatchContains), 0) << l;
  // The report is the other ticked station's, asked without the gone one.
  const TResultTable &t = resultTable();
  EXPECT_GE(t.RowCount(), 2);
  for (int r = 1; r < t.RowCount(); ++r)
    EXPECT_FALSE(t.Cell(r, 0).contains(name));
}

} // namespace
