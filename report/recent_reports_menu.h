#pragma once
// TRecentReportsMenu: the report files used last, at the end of the
// "Reports" menu ("&1 weekly.rep"; the digit is the key in the open menu,
// the whole path in the tool tip), kept between runs by TFileHistory. The
// main window opens the file when one is chosen (Chosen) and notes every
// file saved or loaded (Note).
//
// A file that is no longer there is named in a message and leaves the list
// (Forget); one the window refuses for its contents stays, so the user can
// see it again after mending the cube or the file.

#include <QList>
#include <QObject>

class QAction;
class QMenu;

namespace tavro {

class TRecentReportsMenu : public QObject {
  Q_OBJECT
public:
  TRecentReportsMenu(QMenu &menu, QObject *parent);

  /// Puts `path` at the head of the list.
  void Note(const QString &path);
  /// Takes `path` off the list.
  void Forget(const QString &path);

signals:
  void Chosen(const QString &path);

private:
  void refill();

  QMenu &m_menu;
  QAction *m_separator = nullptr;
  QList<QAction *> m_entries;
};

} // namespace tavro
