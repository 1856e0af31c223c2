// Small factories for the controls our dialogs build in code: each control
// gets its object name (tests find it by that) and an accessible name in one
// call. Buttons are made without auto-default, so Enter in a list or an edit
// box goes to the dialog's own default button rather than to whichever button
// last had the focus. Used by the station, day part and preference dialogs.
#pragma once

#include <QAbstractItemView>
#include <QListWidget>
#include <QPushButton>
#include <QString>

inline QPushButton *NamedButton(QWidget *owner, const char *name, const QString &text,
                                const QString &accessible) {
  auto *b = new QPushButton(text, owner);
  b->setObjectName(QLatin1String(name));
  b->setAccessibleName(accessible);
  b->setAutoDefault(false);
  return b;
}

inline QListWidget *
NamedListWidget(QWidget *owner, const char *name, const QString &accessible,
                QAbstractItemView::SelectionMode mode = QAbstractItemView::SingleSelection) {
  auto *list = new QListWidget(owner);
  list->setObjectName(QLatin1String(name));
  list->setAccessibleName(accessible);
  list->setSelectionMode(mode);
  list->setUniformItemSizes(true);
  return list;
}
