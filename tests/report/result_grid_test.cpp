// Filling the result grid from an answer, and the heading's word-wrap.

#include "qt_gtest_printers.h"
#include "report/result_grid.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTableView>
#include <gtest/gtest.h>

using namespace tavro;

namespace {

// The answer as the service sends it: fields split by "~", each line ended by the two characters
// backslash and "n" rather than a newline, a heading line, two data rows and a totals line whose
// "zz(2)" marker the grid shows as "Total (H)".
const QString FourLines =
    QStringLiteral("Station~Reach~Hours\\nA~10~20\\nB~5~7\\nzz(2)Total~15~27\\n");

// Two places for every measure and one for index 2, so the Reach column shows "10.00" and the
// Hours column shows "20.0".
TGridOptions options() {
  TGridOptions o;
  o.decimals.fill(2);
  o.decimals[2] = 1;
  return o;
}

// Reads through the model's data(), so row 0 here is the first data row: the heading is not a
// model row.
QStringList column(const TResultGridModel &m, int c) {
  QStringList cells;
  for (int r = 0; r < m.rowCount(); ++r)
    cells << m.data(m.index(r, c)).toString();
  return cells;
}

} // namespace

// PopulateGrid moves the heading into Heading() with nine leading spaces, formats values with the
// default locale, sets the label column to 180 and right-aligns the values.
TEST(PopulateGrid, HeadingRowsTotalsAndDecimals) {
  QTableView view;
  TResultGridModel model;
  view.setModel(&model);
  PopulateGrid(view, model, FourLines, options());
  EXPECT_EQ(model.Heading(),
            (QStringList{QStringLiteral("         Station"), QStringLiteral("         Reach"),
                         QStringLiteral("         Hours")}));
  EXPECT_EQ(column(model, 0), (QStringList{"A", "B", "Total (H)"}));
  // Expected texts come from the same default QLocale, so the test passes whatever the machine's
  // separators are.
  const QLocale locale;
  EXPECT_EQ(column(model, 1),
            (QStringList{locale.toString(10.0, 'f', 2), locale.toString(5.0, 'f', 2),
                         locale.toString(15.0, 'f', 2)}));
  EXPECT_EQ(column(model, 2).first(), locale.toString(20.0, 'f', 1));
  EXPECT_EQ(view.columnWidth(0), 180);
  EXPECT_LE(view.columnWidth(1), 90);
  EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
            int(Qt::AlignRight));
}

// With totals off the "zz(2)" line is dropped and only A and B remain; a second call with empty
// text leaves those rows in place rather than clearing them.
TEST(PopulateGrid, TotalsOffHidesTheTotalsRowAndEmptyTextChangesNothing) {
  QTableView view;
  TResultGridModel model;
  view.setModel(&model);
  TGridOptions o = options();
  o.totalsEnabled = false;
  PopulateGrid(view, model, FourLines, o);
  EXPECT_EQ(column(model, 0), (QStringList{"A", "B"}));
  PopulateGrid(view, model, QString(), o);
  EXPECT_EQ(column(model, 0), (QStringList{"A", "B"}));
}

// With a second Down in use the answer has no totals line, so "Female", the last row, is kept, and
// both "Sex" and "Age" count as label columns.
TEST(PopulateGrid, JoinedAnswerKeepsItsLastRowAndLabelsTwoColumns) {
  QTableView view;
  TResultGridModel model;
  view.setModel(&model);
  TGridOptions o = options();
  o.secondDownInUse = true;
  PopulateGrid(view, model, QStringLiteral("Sex~Age~Reach\\nMale~15-24~3\\nFemale~15-24~4\\n"), o);
  EXPECT_EQ(column(model, 0), (QStringList{"Male", "Female"}));
  EXPECT_EQ(model.LabelColumns(), 2);
}

// The tester checks the model's invariants fatally on every change, including the repopulate and
// clear below.
TEST(ResultGridModel, StaysConsistentAndShowsTheTableItHolds) {
  QTableView view;
  TResultGridModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  view.setModel(&model);
  PopulateGrid(view, model, FourLines, options());
  // Table row 0 is the heading, so the model has one row fewer than the table.
  EXPECT_EQ(model.rowCount(), model.Table().RowCount() - 1);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), model.Table().Cell(0, 1));
  // Screen readers hear the heading without the sort button's room.
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
            model.Table().Cell(0, 1).trimmed());
  EXPECT_FALSE(model.headerData(1, Qt::Horizontal, Qt::AccessibleTextRole)
                   .toString()
                   .startsWith(QLatin1Char(' ')));
  // Model row 2 is table row 3, the totals row "Total (H)".
  EXPECT_EQ(model.data(model.index(2, 0)).toString(), model.Table().Cell(3, 0));
  // A smaller answer shrinks the model to one row while the tester watches the removal.
  PopulateGrid(view, model, QStringLiteral("Q~Reach\\nx~1\\n"), options());
  EXPECT_EQ(model.rowCount(), 1);
  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
}

// For each title and width, the words read back from the wrapped lines must match the title's
// words in order; at width 10 every word is wider than the line, so this checks that words are
// never split.
TEST(WrapHeading, NeverCutsAWordWhateverTheWidth) {
  const QFontMetrics metrics{QFont()};
  for (const char *title : {"         Commercial Share", "         Social Grade",
                            "         TSA Average Hours", "15-24 - Reach %", "Unique Reach %"})
    for (int width : {10, 30, 60, 90, 200}) {
      SCOPED_TRACE(std::string(title) + " at " + std::to_string(width));
      const QString text = QString::fromLatin1(title);
      QStringList words;
      // HeadingWords keeps blank pieces such as the leading spaces, so only non-blank words are
      // compared.
      for (const QString &w : HeadingWords(text))
        if (!w.trimmed().isEmpty())
          words << w.trimmed();
      // Every line is made of whole words, in order.
      QStringList seen;
      for (const QString &line : WrapHeading(text, width, metrics))
        for (const QString &w : HeadingWords(line.trimmed()))
          if (!w.trimmed().isEmpty())
            seen << w.trimmed();
      EXPECT_EQ(seen, words);
    }
  // A column at its least width keeps every word on a line of its own.
  const QString title = QStringLiteral("         Commercial Share");
  // At HeadingMinimumWidth every wrapped line must be strictly narrower than that width.
  const int least = HeadingMinimumWidth(title, metrics);
  for (const QString &line : WrapHeading(title, least, metrics))
    EXPECT_LT(metrics.horizontalAdvance(line.trimmed()), least) << line.toStdString();
}

// The model keeps the 400,000-character cell whole while column sizing and drawing must still
// complete.
TEST(PopulateGrid, HugeAnswersAndCellsAreShownWhole) {
  QTableView view;
  TResultGridModel model;
  view.setModel(&model);
  // One cell of 400,000 characters and 20,000 rows: sizing looks at a
  // sample, drawing at a cut text; the table keeps every character.
  QString text = QStringLiteral("Station~Reach\\n");
  text += QString(400000, QLatin1Char('x')) + QStringLiteral("~1\\n");
  for (int i = 0; i < 20000; ++i)
    text += QStringLiteral("S%1~%2\\n").arg(i).arg(i);
  PopulateGrid(view, model, text, options());
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();
  // One huge row plus 20,000 numbered rows gives 20001; the heading is not counted.
  EXPECT_EQ(model.rowCount(), 20001);
  EXPECT_EQ(model.Table().Cell(1, 0).size(), 400000);
  // The 400,000-character label does not widen column 0 past 320.
  EXPECT_LE(view.columnWidth(0), 320);
  // The heading and the cell are drawn from a cut text.
  view.horizontalHeader()->sizeHint();
  view.grab();
}

TEST(WrapHeading, BreaksAtBreakCharactersWithinTheWidth) {
  const QFontMetrics metrics{QFont()};
  // Twenty pixels more than the whole title needs, so it stays on one line.
  const int wide = metrics.horizontalAdvance(QStringLiteral("TSA Average Hours")) + 20;
  EXPECT_EQ(WrapHeading(QStringLiteral("TSA Average Hours"), wide, metrics),
            QStringList{QStringLiteral("TSA Average Hours")});
  // Four pixels wider than "Average", the widest word, so no two words fit together and each gets
  // its own line.
  const int narrow = metrics.horizontalAdvance(QStringLiteral("Average")) + 4;
  const QStringList lines = WrapHeading(QStringLiteral("TSA Average Hours"), narrow, metrics);
  EXPECT_EQ(lines, (QStringList{QStringLiteral("TSA"), QStringLiteral("Average"),
                                QStringLiteral("Hours")}));
  // A piece wider than the cell is still placed, one per line.
  EXPECT_FALSE(WrapHeading(QStringLiteral("Supercalifragilistic"), 10, metrics).isEmpty());
}
