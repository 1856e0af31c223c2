#pragma once
// TBusyCursor: the hourglass for the life of the object, restored however
// the work ends (failures included). Used by the output commands, the
// chart panel and the presentation while they build and write files;
// never held while a dialog waits for the user.

#include <QCursor>
#include <QGuiApplication>

namespace tavro {

class TBusyCursor {
public:
  TBusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor &) = delete;
  TBusyCursor &operator=(const TBusyCursor &) = delete;
};

} // namespace tavro
