// The selectors' check list model: consistent for views through every
// change, and entries whose cube object is gone read as none.

#include "audiences/check_list_model.h"
#include "cube/local_cube_entities.h"
#include "qt_gtest_printers.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tavro;

TEST(CheckListModel, StaysConsistentThroughEveryChange) {
  for (const bool sorted : {false, true}) {
    TCheckListModel model(sorted);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TLocalStation a, b, c;
    model.Add(QStringLiteral("charlie"), &c);
    model.Add(QStringLiteral("Alpha"), &a);
    model.Add(QStringLiteral("bravo"), &b);
    EXPECT_EQ(model.Text(0), sorted ? QStringLiteral("Alpha") : QStringLiteral("charlie"));
    QSignalSpy clicked(&model, &TCheckListModel::CheckClicked);
    ASSERT_TRUE(model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(clicked.count(), 1);
    model.SetTicked(2, true); // from code: no click
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(model.TickedRows(), (std::vector<int>{1, 2}));
    model.SetText(0, QStringLiteral("Zulu"));
    model.SetAllTicked(false);
    EXPECT_TRUE(model.TickedRows().empty());
    // Removing an entry keeps the others' ticks; a row outside is ignored.
    model.SetTicked(2, true);
    const QString last = model.Text(2);
    model.Remove(1);
    model.Remove(7);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.Text(1), last);
    EXPECT_EQ(model.TickedRows(), (std::vector<int>{1}));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
  }
}

TEST(CheckListModel, AnEntryWhoseObjectIsDeletedReadsAsNone) {
  TCheckListModel model;
  auto station = std::make_unique<TLocalStation>();
  const int row = model.Add(QStringLiteral("Gone FM"), station.get());
  EXPECT_EQ(model.ObjectAs<TLocalStation>(row), station.get());
  EXPECT_EQ(model.data(model.index(row), TCheckListModel::ObjectRole).value<TCubeHandle>(),
            station->Handle());
  const TLocalStation *old = station.get();
  station.reset(); // a reload of the station list deletes it
  EXPECT_EQ(model.Object(row), nullptr);
  EXPECT_EQ(model.RowOf(old), -1);
  EXPECT_EQ(model.Text(row), QStringLiteral("Gone FM"));
}
