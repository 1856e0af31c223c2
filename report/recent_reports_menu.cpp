/*
 * Keeps the recent-report entries at the end of a menu in step with the stored file history. The
 * constructor, Note and Forget each rebuild every entry from scratch. When the history cannot be
 * read, the failure is logged and the menu is left with no entries. Each entry emits Chosen with
 * its full path.
 */
#include "report/recent_reports_menu.h"

#include "foundation/file_history.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace tavro {

TRecentReportsMenu::TRecentReportsMenu(QMenu &menu, QObject *parent)
    : QObject(parent), m_menu(menu) {
  // The separator is added once, so the entries appended on each refill always sit below it. It is
  // hidden while the list is empty.
  m_separator = m_menu.addSeparator();
  refill();
}

void TRecentReportsMenu::refill() {
  for (QAction *old : std::as_const(m_entries)) {
    m_menu.removeAction(old);
    delete old;
  }
  m_entries.clear();
  QStringList files;
  try {
    files = TFileHistory::RecentReports();
  } catch (const std::exception &e) {
    qWarning().noquote() << "The recent reports could not be read:" << e.what();
  }
  // The first file, "weekly.rep", gets the caption "&1 weekly.rep", so the digit is its key. The
  // tenth entry's caption begins "&10", so only the "1" becomes its key.
  for (int i = 0; i < files.size(); ++i) {
    const QString file = files[i];
    auto *item =
        new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(file).fileName()), &m_menu);
    item->setObjectName(QStringLiteral("RecentReport%1").arg(i + 1));
    item->setToolTip(QDir::toNativeSeparators(file));
    item->setStatusTip(QDir::toNativeSeparators(file));
    connect(item, &QAction::triggered, this, [this, file] { emit Chosen(file); });
    m_menu.addAction(item);
    m_entries << item;
  }
  m_separator->setVisible(!files.isEmpty());
}

void TRecentReportsMenu::Note(const QString &path) {
  try {
    TFileHistory::AddRecentReport(path);
  } catch (const std::exception &e) {
    qWarning().noquote() << "The recent reports could not be kept:" << e.what();
  }
  refill();
}

void TRecentReportsMenu::Forget(const QString &path) {
  TFileHistory::RemoveRecentReport(path);
  refill();
}

} // namespace tavro
