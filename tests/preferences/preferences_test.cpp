// Decimal places and preferred sort orders without the main window: the
// stored values, the keys of each breakdown, merging a stored order with
// the report's rows, Clear, and the dialogs.

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "preferences/decimal_places.h"
#include "preferences/frm_decimal_places.h"
#include "preferences/frm_preferred_sort.h"
#include "preferences/preferred_sort.h"
#include "qt_gtest_printers.h"
#include "report/result_table.h"
#include "scoped_config_dir.h"
#include "scripted_dialogs.h"

#include <QFile>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// One SortOrderKey case: its name, the parts of the breakdown, and the key expected.
struct KeyCase {
  const char *name;
  TSortOrderKeyParts parts;
  const char *key;
};

// Lets gtest print a case by its name instead of the raw bytes of the struct.
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class SortOrderKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(SortOrderKeyTest, NamesTheBreakdownAndItsSet) {
  EXPECT_EQ(SortOrderKey(GetParam().parts), QString::fromUtf8(GetParam().key));
}

// A question with a number of 0 or more is keyed by its name alone, with the other parts ignored;
// Station (-1) always adds " - " and the fourth part, even when that part is empty; Audience (-9)
// adds the fifth part; Day Part (-4) adds the third part only when it is not empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortOrderKeyTest,
    testing::Values(
        KeyCase{"Question", {"Social Grade", 3, "Std", "North", "Young"}, "Social Grade"},
        KeyCase{"StationsWithASet", {"Station", -1, "", "North", ""}, "Station - North"},
        KeyCase{"StationsWithoutASet", {"Station", -1, "", "", ""}, "Station - "},
        KeyCase{"AudiencesWithASet", {"Audience", -9, "", "", "Young"}, "Audience - Young"},
        KeyCase{"DayPartsOfAGroup",
                {"Day Part", -4, "Std dayparts", "", ""},
                "Day Part - Std dayparts"},
        KeyCase{"DayPartsWithoutAGroup", {"Day Part", -4, "", "", ""}, "Day Part"}));

// Stored entries end with "~"; they come first in their stored order, followed by the report's
// rows that are not stored yet, in report order.
TEST(PreferredSort, StoredEntriesFirstThenTheReportsNewRows) {
  EXPECT_EQ(MergedSortEntries(QString(), {"A", "B"}), (QStringList{"A", "B"}));
  // "Old" is not in the report any more: it stays.
  EXPECT_EQ(MergedSortEntries(QStringLiteral("C~Old~A~"), {"A", "B", "C"}),
            (QStringList{"C", "Old", "A", "B"}));
  // A label inside another is still a label of its own.
  EXPECT_EQ(MergedSortEntries(QStringLiteral("News 24~"), {"News"}),
            (QStringList{"News 24", "News"}));
}

// The first argument holds the heading row followed by labelled rows; both "Total" and "Total (Q)"
// are left out, and the labels keep their report order.
TEST(PreferredSort, RowLabelsLeaveOutTheTotals) {
  const TResultTable t(
      {{"         Sex", "R"}, {"Female", "1"}, {"Total", "2"}, {"Male", "3"}, {"Total (Q)", "6"}},
      1, true);
  EXPECT_EQ(RowLabels(t), (QStringList{"Female", "Male"}));
}

TEST(PreferredSort, OkStoresClearRemovesExactlyTheKeyCancelLeavesIt) {
  ScopedConfigDir config;
  ScriptedDialogs dialogs;
  // A second station set's order lets the test show that Clear removes only the key being edited.
  WriteSortOrder(QStringLiteral("Station - Other"), {"Z"});
  const QString key = QStringLiteral("Station - North");
  // OK with the order changed by the keys.
  dialogs.OnModal(QStringLiteral("tavro::TfrmPreferredSort"), [](QDialog &d) {
    auto *list = d.findChild<QListWidget *>(QStringLiteral("LBPreferredSort"));
    d.show();
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    list->setFocus();
    // Row 2 is "C": Ctrl+Up gives A, C, B and MoveUpClick then gives C, A, B, which is stored as
    // "C~A~B~".
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier); // C above B
    static_cast<TfrmPreferredSort &>(d).MoveUpClick();      // and above A
    return int(QDialog::Accepted);
  });
  TfrmPreferredSort::EditSortOrder(dialogs, key, {"A", "B", "C"});
  EXPECT_EQ(ReadSortOrder(key), QStringLiteral("C~A~B~"));
  // Two station sets keep two orders.
  EXPECT_EQ(ReadSortOrder(QStringLiteral("Station - Other")), QStringLiteral("Z~"));
  // Cancel changes nothing; Clear removes this key only.
  dialogs.OnModal(QStringLiteral("tavro::TfrmPreferredSort"),
                  [](QDialog &) { return int(QDialog::Rejected); });
  // Cancel keeps the stored order even though the report rows passed in are different.
  TfrmPreferredSort::EditSortOrder(dialogs, key, {"A"});
  EXPECT_EQ(ReadSortOrder(key), QStringLiteral("C~A~B~"));
  dialogs.OnModal(QStringLiteral("tavro::TfrmPreferredSort"), [](QDialog &d) {
    // The result that Clear itself sets is returned unchanged, so no accept or reject is forced on
    // it.
    static_cast<TfrmPreferredSort &>(d).PBClearClick();
    return d.result();
  });
  TfrmPreferredSort::EditSortOrder(dialogs, key, {"A"});
  // The key is removed from the "Sort Orders" section, not just emptied.
  EXPECT_FALSE(TMyIniFile(AnalyserSettingsStore).ValueExists(QStringLiteral("Sort Orders"), key));
  EXPECT_EQ(ReadSortOrder(QStringLiteral("Station - Other")), QStringLiteral("Z~"));
}

TEST(PreferredSort, ABreakdownFallsBackToItsQuestionsOrderAndDaysToTheCalendar) {
  ScopedConfigDir config;
  WriteSortOrder(QStringLiteral("Station"), {"B", "A"});
  // With no "Station - North" key stored, the breakdown falls back to the order stored under the
  // plain question name.
  EXPECT_EQ(PreferredOrderFor({"Station", -1, "", "North", ""}), QStringLiteral("B~A~"));
  WriteSortOrder(QStringLiteral("Station - North"), {"A", "B"});
  // Once the set's own key is stored, it wins over the question's order.
  EXPECT_EQ(PreferredOrderFor({"Station", -1, "", "North", ""}), QStringLiteral("A~B~"));
  // Day of Week (-7) with nothing stored falls back to calendar order, starting with Monday.
  EXPECT_TRUE(PreferredOrderFor({"Day of Week", -7, "", "", ""}).startsWith("Monday~"));
  // A question with no stored order and no fallback gives an empty order.
  EXPECT_TRUE(PreferredOrderFor({"Sex", 2, "", "", ""}).isEmpty());
}

TEST(DecimalPlaces, DialogShowsTheDefaultsWhereNothingIsStoredOkWritesAllCancelNothing) {
  ScopedConfigDir config;
  ScriptedDialogs dialogs;
  // Measure 6 defaults to 0 places and every other measure to 2, which the loop below checks spin
  // box by spin box.
  EXPECT_EQ(ReadDecimalsTable()[6], 0) << "a sample size is a count";
  dialogs.OnModal(QStringLiteral("tavro::TfrmDecimalPlaces"), [](QDialog &d) {
    auto &dialog = static_cast<TfrmDecimalPlaces &>(d);
    for (int i = 0; i < MeasureCount; ++i)
      EXPECT_EQ(dialog.SpinOf(i)->value(), i == 6 ? 0 : 2) << i;
    // The spin boxes keep to 0..100.
    dialog.SpinOf(0)->setValue(150);
    EXPECT_EQ(dialog.SpinOf(0)->value(), 100);
    dialog.SpinOf(6)->setValue(-3);
    EXPECT_EQ(dialog.SpinOf(6)->value(), 0);
    dialog.SpinOf(1)->setValue(4);
    EXPECT_NE(d.findChild<QSpinBox *>(QStringLiteral("EBReachPctPlaces")), nullptr);
    return int(QDialog::Accepted);
  });
  // EditDecimalPlaces returns true only when the dialog was accepted.
  EXPECT_TRUE(TfrmDecimalPlaces::EditDecimalPlaces(dialogs));
  const TDecimalsTable stored = ReadDecimalsTable();
  EXPECT_EQ(stored[0], 100);
  EXPECT_EQ(stored[1], 4);
  EXPECT_EQ(stored[6], 0);
  // Measure 24, the last of 25 and never touched in the dialog, is stored too, so OK writes every
  // value and not just the changed ones.
  EXPECT_EQ(stored[24], 2) << "all 25 written";

  dialogs.OnModal(QStringLiteral("tavro::TfrmDecimalPlaces"), [](QDialog &d) {
    static_cast<TfrmDecimalPlaces &>(d).SpinOf(0)->setValue(1);
    return int(QDialog::Rejected);
  });
  // Cancel returns false and leaves the stored 100 in place.
  EXPECT_FALSE(TfrmDecimalPlaces::EditDecimalPlaces(dialogs));
  EXPECT_EQ(ReadDecimalsTable()[0], 100);
  // Cancelled with nothing stored: the sample size keeps no decimals.
  ASSERT_TRUE(QFile::remove(config.Path() + QStringLiteral("/qel/AnalyserSettings.ini")));
  EXPECT_FALSE(TfrmDecimalPlaces::EditDecimalPlaces(dialogs));
  EXPECT_EQ(ReadDecimalsTable()[6], 0);
}

} // namespace
