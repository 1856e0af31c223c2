#pragma once
// The question organizer's layout without its window: named tabs, each
// with an ordered list of questions, and the questions on no tab, kept in
// the local store "questionsettings.ini", section "QuestionTabs" (the
// format the service's question settings use: one key per tab in tab
// order, its value the question numbers each followed by ",").
//
// Used by TfrmQuestionOrganizer. Questions numbered 0 to 499 take part;
// a question stands on one tab at most.

#include <QString>
#include <QStringList>

#include <vector>

namespace tavro {

class TLocalRadioCube;
class TLocalTAVROQuestion;

class TQuestionOrganizer {
public:
  struct TTab {
    QString caption;
    std::vector<TLocalTAVROQuestion *> questions;
  };

  /// Reads the store's tabs; a number without a question 0..499, or
  /// already on an earlier tab, adds nothing. The other questions are
  /// available, in number order.
  explicit TQuestionOrganizer(const TLocalRadioCube &cube);

  const std::vector<TTab> &Tabs() const { return m_tabs; }
  const std::vector<TLocalTAVROQuestion *> &Available() const { return m_available; }

  /// Appends a tab without questions.
  void AddTab(const QString &caption);
  /// Moves the available questions at `rows` onto the tab, the last row
  /// first (so several arrive in reverse order). Nothing without a tab.
  void MoveToTab(int tab, std::vector<int> rows);
  /// Moves the tab's questions at `rows` back to the available ones, the
  /// last row first, each appended to the end.
  void MoveToAvailable(int tab, std::vector<int> rows);
  /// Writes every tab's key; keys of tabs not listed stay as they are.
  void Save() const;

  /// The value a tab is saved with: each question number followed by ",".
  static QString TabValue(const TTab &tab);

private:
  std::vector<TTab> m_tabs;
  std::vector<TLocalTAVROQuestion *> m_available;
};

} // namespace tavro
