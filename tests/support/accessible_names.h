#pragma once
// Every control of a window a user reaches has a name a screen reader can
// say: buttons, lists and views, text boxes, drop-down lists and titled
// groups that the window shows carry an accessible name (a button's own
// text serves, as Qt reads it out). The program's smoke walk checks the
// same of the running analyser, and that the name holds the caption.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

namespace tavro::test {

inline void ExpectAccessibleNames(const QWidget &window) {
  for (const QWidget *w : window.findChildren<QWidget *>()) {
    const auto *button = qobject_cast<const QAbstractButton *>(w);
    const bool control = button || qobject_cast<const QAbstractItemView *>(w) ||
                         qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
                         qobject_cast<const QGroupBox *>(w);
    // A combo box's own line edit is named through its box.
    if (!control || !w->isVisibleTo(&window) || qobject_cast<const QComboBox *>(w->parentWidget()))
      continue;
    const bool named = !w->accessibleName().isEmpty() || (button && !button->text().isEmpty());
    EXPECT_TRUE(named) << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

} // namespace tavro::test
