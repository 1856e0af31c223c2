// Decimal places and preferred sort orders through the main window
// against the demo service: the grid follows them, also after a restart.

#include "audiences/frm_audiences_selector.h"
#include "main_window_fixture.h"
#include "preferences/frm_decimal_places.h"
#include "preferences/frm_preferred_sort.h"

#include <QAction>
#include <QListWidget>
#include <QSpinBox>

using namespace tavro;
using namespace tavro::test;

namespace {

class PreferencesCommandsTest : public MainWindowTest {
protected:
  // Unticks every audience before ticking the named ones, so the selection is exactly those names;
  // a name the list lacks is skipped without error.
  void tickAudiences(const QStringList &names) {
    TCheckListModel &list = main->audiencesSelector().Audiences();
    list.SetAllTicked(false);
    for (int row = 0; row < list.Count(); ++row)
      if (names.contains(list.Text(row)))
        list.SetTicked(row, true);
  }
};

TEST_F(PreferencesCommandsTest, DecimalsOfReachAndSampleSizeChangeTheGrid) {
  tickMeasures({0, 6}); // Reach, Sample Size
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  // Measures 0 and 6 fill grid columns 1 and 2, with column 0 holding the breakdown labels; the
  // first row's sample size is kept to compare after the change.
  const QString sample = column(2).first();
  EXPECT_FALSE(sample.contains(QLocale().decimalPoint())) << "sample sizes start without decimals";
  EXPECT_TRUE(column(1).first().contains(QLocale().decimalPoint()));

  // The answer is registered before the action runs, because triggering the action opens the
  // dialog modally and the test cannot reach it afterwards.
  dialogs.onModal(QStringLiteral("tavro::TfrmDecimalPlaces"), [](QDialog &d) {
    auto &dialog = static_cast<TfrmDecimalPlaces &>(d);
    dialog.SpinOf(0)->setValue(0); // Reach
    dialog.SpinOf(6)->setValue(3); // Sample Size
    screenshotOf(d, QStringLiteral("decimal-places"));
    return int(QDialog::Accepted);
  });
  main->findChild<QAction *>(QStringLiteral("DecimalsAction"))->trigger();
  EXPECT_FALSE(column(1).first().contains(QLocale().decimalPoint()))
      << column(1).first().toStdString();
  // Three decimals turn a whole sample size such as 812 into 812, the locale's decimal point and
  // 000, so the text before the point must stay the same.
  EXPECT_EQ(column(2).first(), sample + QLocale().decimalPoint() + QStringLiteral("000"));
}

TEST_F(PreferencesCommandsTest, AReorderedAudienceBreakdownIsFollowedAlsoAfterARestart) {
  tickMeasures({0});
  const QStringList audiences{QStringLiteral("Adults 15-24"), QStringLiteral("Adults 25-34"),
                              QStringLiteral("Adults 35-44")};
  tickAudiences(audiences);
  chooseText("CBBreakDown", QStringLiteral("Audience"));
  QStringList shown = column(0);
  shown.removeLast(); // the totals
  ASSERT_EQ(shown, audiences);

  // The dialog holds the entries in their current order, so reversing them makes the expected rows
  // differ from the ticking order 15-24, 25-34, 35-44.
  dialogs.onModal(QStringLiteral("tavro::TfrmPreferredSort"), [](QDialog &d) {
    auto &dialog = static_cast<TfrmPreferredSort &>(d);
    QStringList reversed = dialog.Entries();
    std::reverse(reversed.begin(), reversed.end());
    dialog.SetEntries(reversed);
    screenshotOf(d, QStringLiteral("preferred-sort-order"));
    return int(QDialog::Accepted);
  });
  main->findChild<QAction *>(QStringLiteral("PreferredSortOrder1"))->trigger();
  QStringList reversed = audiences;
  std::reverse(reversed.begin(), reversed.end());
  shown = column(0);
  shown.removeLast();
  EXPECT_EQ(shown, reversed);

  // After the restart the same measure, audiences and breakdown are chosen again, so only the kept
  // sort preference can make the rows come out reversed.
  restart();
  tickMeasures({0});
  tickAudiences(audiences);
  chooseText("CBBreakDown", QStringLiteral("Audience"));
  shown = column(0);
  shown.removeLast();
  EXPECT_EQ(shown, reversed);
}

} // namespace
