// The ticks of "Select Stations" and "Select Audiences" in the main window
// against the demo service: what loading a set, cancelling it, the
// "User"/"All" filters and deleting a ticked audience leave ticked.

#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_set_selector.h"
#include "audiences/frm_stations_selector.h"
#include "main_window_fixture.h"

#include <QAction>
#include <QDateTime>
#include <QListView>
#include <QRadioButton>

using namespace tavro;
using namespace tavro::test;

namespace {

class SelectorTicksTest : public MainWindowTest {
protected:
  // Sorted: a refilled list may keep another order.
  static QStringList tickedNames(const TCheckListModel &list) {
    QStringList names = list.TickedTexts();
    names.sort();
    return names;
  }
  // Ticks as the user does, each click counted in the tick order.
  static void userTicks(TCheckListModel &list, const std::vector<int> &rows) {
    for (int row : rows)
      list.setData(list.index(row), int(Qt::Checked), Qt::CheckStateRole);
  }
  static void userUnticksAll(TCheckListModel &list) {
    for (int row : list.TickedRows())
      list.setData(list.index(row), int(Qt::Unchecked), Qt::CheckStateRole);
  }
  void cancelNextSetChooser(const char *className) {
    dialogs.OnModal(QLatin1String(className), [](QDialog &) { return int(mrCancel); });
  }
  static QString uniqueName(const QString &stem) {
    return QStringLiteral("%1 %2").arg(stem).arg(QDateTime::currentMSecsSinceEpoch());
  }
  static void clickFilter(QDialog &selector, const char *button) {
    auto *radio = selector.findChild<QRadioButton *>(QLatin1String(button));
    ASSERT_NE(radio, nullptr) << button;
    radio->click();
  }
};

// The issue seen by users: Cancel in "Load set" unticked every entry, and
// after loading a station set a click on "User" or "All" dropped its ticks.
TEST_F(SelectorTicksTest, CancelledLoadAndFiltersKeepTheTicks) {
  TfrmStationsSelector &stationsForm = main->StationsSelector();
  TfrmAudiencesSelector &audiencesForm = main->AudiencesSelector();
  TCheckListModel &stations = stationsForm.Stations();
  TCheckListModel &audiences = audiencesForm.Audiences();
  ASSERT_GE(stations.Count(), 5);
  ASSERT_GE(audiences.Count(), 5);

  userUnticksAll(stations);
  userTicks(stations, {1, 2, 4});
  const QStringList threeStations = tickedNames(stations);
  userUnticksAll(audiences);
  userTicks(audiences, {0, 1, 2, 3});
  const QStringList fourAudiences = tickedNames(audiences);
  ASSERT_EQ(threeStations.size(), 3);
  ASSERT_EQ(fourAudiences.size(), 4);

  // Cancel changes nothing.
  cancelNextSetChooser("tavro::TfrmStationSetSelector");
  stationsForm.PBLoadStationSetClick();
  EXPECT_EQ(tickedNames(stations), threeStations);
  cancelNextSetChooser("tavro::TfrmAudienceSetSelector");
  audiencesForm.PBLoadAudienceSetClick();
  EXPECT_EQ(tickedNames(audiences), fourAudiences);

  // A saved station set, loaded after clearing: the filters only filter.
  const QString setName = uniqueName(QStringLiteral("Filter set"));
  dialogs.AnswerInput({setName});
  stationsForm.PBSaveStationSetClick();
  stationsForm.PBClearStationSetClick();
  ASSERT_TRUE(stations.TickedRows().empty());
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSetSelector"), [&](QDialog &d) {
    auto &chooser = static_cast<TfrmSetSelector &>(d);
    const int row = int(chooser.SetNames().indexOf(setName));
    EXPECT_GE(row, 0);
    auto *sets = d.findChild<QListView *>();
    sets->setCurrentIndex(sets->model()->index(row, 0));
    return int(mrOk);
  });
  stationsForm.PBLoadStationSetClick();
  ASSERT_EQ(tickedNames(stations), threeStations)
      << dialogs.MessageTexts().join('\n').toStdString();

  clickFilter(stationsForm, "RBUser");
  EXPECT_LT(stations.Count(), 5) << "the demo user made few stations";
  clickFilter(stationsForm, "RBAll");
  EXPECT_EQ(tickedNames(stations), threeStations);
  clickFilter(stationsForm, "RBReporting");
  clickFilter(stationsForm, "RBTradingAll");
  EXPECT_EQ(tickedNames(stations), threeStations);

  clickFilter(audiencesForm, "RBUser");
  clickFilter(audiencesForm, "RBAll");
  EXPECT_EQ(tickedNames(audiences), fourAudiences);
  EXPECT_TRUE(dialogs.MessageTexts().isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
}

// The issue seen by users: deleting one ticked audience while Down =
// Audience unticked the other three.
TEST_F(SelectorTicksTest, DeletingATickedAudienceKeepsTheOthersTicked) {
  TLocalRadioCube &cube = *main->Cube();
  const QString own = uniqueName(QStringLiteral("Own men"));
  cube.AddAudience(QStringLiteral("2,1,1,1,0,~"), own, true, true);
  main->RGUserAllClick(); // the lists refilled from the cube
  TfrmAudiencesSelector &form = main->AudiencesSelector();
  TCheckListModel &audiences = form.Audiences();
  int ownRow = -1;
  for (int row = 0; row < audiences.Count(); ++row)
    if (audiences.Text(row) == own)
      ownRow = row;
  ASSERT_GE(ownRow, 0);
  userUnticksAll(audiences);
  std::vector<int> rows{ownRow};
  for (int row = 0; rows.size() < 4; ++row)
    if (row != ownRow)
      rows.push_back(row);
  userTicks(audiences, rows);
  QStringList others = tickedNames(audiences);
  others.removeAll(own);
  ASSERT_EQ(others.size(), 3);
  chooseText("CBBreakDown", QStringLiteral("Audience"));
  EXPECT_TRUE(column(0).contains(own)) << column(0).join(',').toStdString();

  form.CKDisplayDemographicsMouseDown(ownRow);
  dialogs.messages.clear();
  dialogs.AnswerMessages({mrYes});
  main->findChild<QAction *>(QStringLiteral("deleteAudienceOption"))->trigger();
  settle();
  EXPECT_EQ(dialogs.MessageTexts(),
            QStringList{
                QStringLiteral("Are you sure you wish to delete the audience \"%1\" ?").arg(own)});
  EXPECT_EQ(tickedNames(audiences), others);
  const QStringList rowsShown = column(0);
  for (const QString &name : others)
    EXPECT_TRUE(rowsShown.contains(name)) << name.toStdString();
  EXPECT_FALSE(rowsShown.contains(own));
}

} // namespace
