#pragma once
// The widths the user gave the result grid's columns by dragging, kept
// between runs. The grid's columns change with every report, so a width
// belongs to a column's heading ("Station", "Cume %", a survey's name...):
// a later report with a column of that heading shows it as wide again.
//
// Used by the main window, which stores the text form in
// "AnalyserSettings.ini" ([Window] ColumnWidths). The newest widths come
// first and only the newest `Limit` are kept, so the setting cannot grow
// without end. A text that cannot be read gives an empty set.

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tavro {

class TColumnWidths {
public:
  static constexpr int Limit = 100;

  void Set(const QString &heading, int width);
  std::optional<int> Find(const QString &heading) const;
  bool IsEmpty() const { return m_widths.isEmpty(); }

  /// Percent-encoded "heading=width" pairs joined by "&".
  QString ToText() const;
  static TColumnWidths FromText(const QString &text);

private:
  QList<QPair<QString, int>> m_widths; // newest first
};

} // namespace tavro
