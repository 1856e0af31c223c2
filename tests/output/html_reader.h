#pragma once
// Reads an HTML page back as a browser would lay it out: the texts of the
// cells of each table, by Qt's HTML reader (QTextDocument). Needs a
// QGuiApplication.

#include "output/html_page.h"

#include <QList>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace tavro::test {

/// The tables of the page, each as rows of cell texts.
inline QList<QList<QStringList>> HtmlTables(const QByteArray &page) {
  QTextDocument document;
  document.setHtml(DecodeHtmlPage(page));
  QList<QList<QStringList>> tables;
  for (QTextFrame *frame : document.rootFrame()->childFrames()) {
    auto *table = qobject_cast<QTextTable *>(frame);
    if (!table)
      continue;
    QList<QStringList> rows;
    for (int r = 0; r < table->rows(); ++r) {
      QStringList cells;
      for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(r, c);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        cells << cursor.selectedText();
      }
      rows << cells;
    }
    tables << rows;
  }
  return tables;
}

} // namespace tavro::test
