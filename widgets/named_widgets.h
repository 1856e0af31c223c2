// Small factories for the controls our dialogs build in code: each control
// gets its object name (tests find it by that) and its accessible name and
// description in one call. The accessible name is the caption as it reads
// on screen, so that screen readers and voice control use what sighted
// users see; the longer text goes to the description. A caption of
// symbols only (">", "...") says nothing aloud: the longer text is then
// the name. Buttons are made without auto-default, so Enter in a list or an edit
// box goes to the dialog's own default button rather than to whichever button
// last had the focus. Used by the station, day part and preference dialogs.
#pragma once

#include <QAbstractItemView>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <algorithm>

#include "foundation/text_utils.h"

/// Names `w` after its caption (see the file comment).
inline void NameAfterCaption(QWidget *w, const QString &caption, const QString &description) {
  const QString shown = tavro::CaptionText(caption).trimmed();
  const bool speaks =
      std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.isLetterOrNumber(); });
  w->setAccessibleName(speaks ? shown : description);
  w->setAccessibleDescription(speaks && description != shown ? description : QString());
}

inline QPushButton *NamedButton(QWidget *owner, const char *name, const QString &text,
                                const QString &accessible) {
  auto *b = new QPushButton(text, owner);
  b->setObjectName(QLatin1String(name));
  NameAfterCaption(b, text, accessible);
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
