// The station and survey dialogs of the main window against the demo
// service, as a user sees and hears them: "Select Surveys" shows every
// survey without scrolling, and every list is called (by a screen reader)
// at least what its caption or its entries show.

#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "cube/local_cube_entities.h"
#include "main_window_fixture.h"
#include "stations/frm_postcode_lookups.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <functional>
#include <map>

using namespace tavro;
using namespace tavro::test;

namespace {

// The text a styled delegate draws for an entry (its initStyleOption is
// protected; a pointer to it, named through this class, may be called).
struct TDelegateText : QStyledItemDelegate {
  using QStyledItemDelegate::initStyleOption;
};

QString shownText(const QAbstractItemView &view, const QModelIndex &index) {
  QStyleOptionViewItem option;
  if (auto *styled = qobject_cast<QStyledItemDelegate *>(view.itemDelegateForIndex(index))) {
    const auto init = &TDelegateText::initStyleOption;
    (styled->*init)(&option, index);
    return option.text;
  }
  return index.data(Qt::DisplayRole).toString();
}

QString plain(QString caption) { return caption.remove(QLatin1Char('&')); }

// Where a control's accessible name leaves out what the window shows on
// it: a label's text for the control the label is for, and each entry's
// text for the entries of a list (the first 60).
QStringList namesHidingCaptions(QWidget &window) {
  QStringList faults;
  for (const QLabel *label : window.findChildren<QLabel *>()) {
    QWidget *control = label->buddy();
    const QString caption = plain(label->text());
    if (control && !control->accessibleName().contains(caption, Qt::CaseInsensitive))
      faults << QStringLiteral("%1 shows \"%2\", named \"%3\"")
                    .arg(control->objectName(), caption, control->accessibleName());
  }
  for (QAbstractItemView *view : window.findChildren<QAbstractItemView *>()) {
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    if (!table || !view->model())
      continue;
    const int rows = std::min(view->model()->rowCount(), 60);
    for (int row = 0; row < rows; ++row) {
      const QString shown = shownText(*view, view->model()->index(row, 0));
      QAccessibleInterface *cell = table->cellAt(row, 0);
      const QString name = cell ? cell->text(QAccessible::Name) : QString();
      if (!name.contains(shown))
        faults << QStringLiteral("%1 row %2 shows \"%3\", named \"%4\"")
                      .arg(view->objectName())
                      .arg(row)
                      .arg(shown, name);
    }
  }
  return faults;
}

class SelectorDialogsTest : public MainWindowTest {
protected:
  QAction *action(const char *name) {
    auto *a = main->findChild<QAction *>(QLatin1String(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
};

// The issue seen by users: the dialog was 779 x 100 pixels, one row with a
// sideways scroll bar, 5 of 8 surveys in view.
TEST_F(SelectorDialogsTest, SelectSurveysShowsEverySurveyWithoutScrolling) {
  ASSERT_GE(main->SurveysSelector().Surveys().Count(), 2);
  bool checked = false;
  dialogs.OnModal(QStringLiteral("tavro::TfrmSurveysSelector"), [&](QDialog &d) {
    d.show();
    QApplication::processEvents();
    auto *list = d.findChild<QListView *>(QStringLiteral("CKLBSurveys"));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    const QRect inView = list->viewport()->rect();
    int shown = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QRect r = list->visualRect(list->model()->index(row, 0));
      SCOPED_TRACE(list->model()->index(row, 0).data().toString().toStdString());
      EXPECT_TRUE(inView.contains(r)) << "entry outside the list's view";
      // One entry a line, each below the one before.
      if (row > 0) {
        EXPECT_GT(r.top(), list->visualRect(list->model()->index(row - 1, 0)).top());
      }
      EXPECT_GE(r.width(), list->fontMetrics().horizontalAdvance(
                               list->model()->index(row, 0).data().toString()));
      ++shown;
    }
    EXPECT_EQ(shown, main->SurveysSelector().Surveys().Count());
    screenshotOf(d, QStringLiteral("select-surveys"));
    checked = true;
    d.hide();
    return int(QDialog::Accepted);
  });
  main->findChild<QPushButton *>(QStringLiteral("PBSurveySelector"))->click();
  EXPECT_TRUE(checked);
}

// Twelve surveys, a typical service's most, fit as well (without a
// service: the selector filled by hand, at the window's screen size).
TEST(SelectSurveys, TwelveSurveysFitWithoutScrolling) {
  TfrmSurveysSelector selector;
  std::vector<std::unique_ptr<TLocalSurvey>> surveys;
  for (int i = 1; i <= 12; ++i) {
    surveys.push_back(std::make_unique<TLocalSurvey>());
    surveys.back()->ID = i;
    surveys.back()->name =
        QStringLiteral("Survey %1 - Quarter %2 2026 (Wave %1)").arg(i).arg(i % 4);
    selector.AddSurvey(surveys.back().get());
  }
  selector.show();
  QApplication::processEvents();
  auto *list = selector.findChild<QListView *>(QStringLiteral("CKLBSurveys"));
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(list->verticalScrollBar()->isVisible());
  for (int row = 0; row < 12; ++row)
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0))))
        << row;
  KeepScreenshot(selector, QStringLiteral("select-surveys-twelve"));
}

// The issue seen by users: "Available" and "Selected" were read out as
// "Stations not in the category" and "Stations in the category", the
// postcode lists without their captions, and "(T) Ashminster Hits" in
// Select Stations as "Ashminster Hits".
TEST_F(SelectorDialogsTest, AccessibleNamesHoldWhatIsShown) {
  struct TCase {
    const char *dialog;
    std::function<void()> open;
  };
  std::map<QString, QStringList> faults;
  std::map<QString, bool> seen;
  auto inspect = [&](const char *dialog, const std::function<void(QDialog &)> &before = {}) {
    dialogs.OnModal(QLatin1String(dialog), [&, dialog, before](QDialog &d) {
      d.show();
      QApplication::processEvents();
      if (before)
        before(d);
      faults[QLatin1String(dialog)] << namesHidingCaptions(d);
      seen[QLatin1String(dialog)] = true;
      d.hide();
      return int(QDialog::Rejected);
    });
  };
  const TCase cases[] = {
      {"tavro::TfrmStationsSelector",
       [&] {
         inspect("tavro::TfrmStationsSelector");
         main->findChild<QPushButton *>(QStringLiteral("PBStationSelector"))->click();
       }},
      {"tavro::TfrmCategorizeStations",
       [&] {
         inspect("tavro::TfrmCategorizeStations");
         dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [](QDialog &d) {
           d.findChild<QPushButton *>(QStringLiteral("PBCategorise"))->click();
           return int(QDialog::Rejected);
         });
         main->StationsSelector().PBStationListSearchClick();
       }},
      {"tavro::TfrmPostCodeStationLookup",
       [&] {
         // Named before a postcode is chosen and after, when the caption
         // of the part-match list names the postcode's area.
         inspect("tavro::TfrmPostCodeStationLookup", [&](QDialog &d) {
           faults["tavro::TfrmPostCodeStationLookup"] << namesHidingCaptions(d);
           static_cast<TfrmPostCodeStationLookup &>(d).listBoxPostCodesClick(0);
         });
         action("LookupStationFromPostcodeAction")->trigger();
       }},
      {"tavro::TfrmStationPostCodeLookup",
       [&] {
         inspect("tavro::TfrmStationPostCodeLookup");
         action("LookupPostcodesFromStationAction")->trigger();
       }},
      {"tavro::TfrmAudiencesSelector",
       [&] {
         inspect("tavro::TfrmAudiencesSelector");
         main->findChild<QPushButton *>(QStringLiteral("PBAudienceSelector"))->click();
       }},
      {"tavro::TfrmSurveysSelector",
       [&] {
         inspect("tavro::TfrmSurveysSelector");
         main->PBSurveySelectorClick();
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.dialog);
    c.open();
    EXPECT_TRUE(seen[QLatin1String(c.dialog)])
        << dialogs.MessageTexts().join('\n').toStdString() << " / "
        << QStringList(dialogs.modalShown.begin(), dialogs.modalShown.end())
               .join(',')
               .toStdString();
    EXPECT_EQ(faults[QLatin1String(c.dialog)], QStringList{});
  }
}

} // namespace
