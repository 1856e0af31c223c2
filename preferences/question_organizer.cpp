/*
 * Builds the question organizer's layout from the cube's questions and the tabs stored in
 * "questionsettings.ini", lets the window move questions between the available list and a tab, and
 * writes each tab back as a comma-separated list of numbers. The constructor must run first;
 * MoveToTab and MoveToAvailable change the same two vectors the window shows, and Save writes only
 * what m_tabs holds at that moment.
 */
#include "preferences/question_organizer.h"

#include "cube/local_radio_cube.h"
#include "foundation/settings_store.h"

#include <algorithm>
#include <map>

namespace tavro {

namespace {
const QString Store = QStringLiteral("questionsettings.ini");
const QString Section = QStringLiteral("QuestionTabs");
constexpr int MaxQuestion = 499;

// Rows in descending order, each once, within 0..count-1.
std::vector<int> lastFirst(std::vector<int> rows, size_t count) {
  // Descending order lets the callers erase by index without shifting rows still to come; for rows
  // {1,3,1,7} and count 5 the result is {3,1}.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::erase_if(rows, [count](int r) { return r < 0 || size_t(r) >= count; });
  return rows;
}
} // namespace

TQuestionOrganizer::TQuestionOrganizer(const TLocalRadioCube &cube) {
  // The map keeps questions in number order, so what is left over becomes the available list
  // sorted by number.
  std::map<int, TLocalTAVROQuestion *> table; // number -> question, in number order
  for (TLocalTAVROQuestion *q : cube.questions)
    if (q->ID >= 0 && q->ID <= MaxQuestion)
      table.emplace(q->ID, q); // the first question of a number counts
  const TMyIniFile store(Store);
  QStringList captions;
  store.ReadSection(Section, captions);
  for (const QString &caption : captions) {
    TTab tab{caption, {}};
    for (const QString &item :
         store.ReadString(Section, caption, QString()).split(QLatin1Char(','))) {
      bool ok = false;
      const int id = item.trimmed().toInt(&ok);
      // Skips pieces that are not numbers, including the empty piece after the value's trailing
      // ",".
      if (!ok)
        continue;
      const auto it = table.find(id);
      if (it == table.end())
        continue;
      tab.questions.push_back(it->second);
      // Erasing the found question means a number listed on a second tab, or twice on one tab,
      // adds nothing there.
      table.erase(it);
    }
    m_tabs.push_back(std::move(tab));
  }
  for (const auto &[id, q] : table)
    m_available.push_back(q);
}

void TQuestionOrganizer::AddTab(const QString &caption) { m_tabs.push_back({caption, {}}); }

void TQuestionOrganizer::MoveToTab(int tab, std::vector<int> rows) {
  if (tab < 0 || size_t(tab) >= m_tabs.size())
    return;
  for (int row : lastFirst(std::move(rows), m_available.size())) {
    m_tabs[size_t(tab)].questions.push_back(m_available[size_t(row)]);
    // Each taken question is appended to the tab, so rows 1 and 3 arrive as row 3's question, then
    // row 1's.
    m_available.erase(m_available.begin() + row);
  }
}

void TQuestionOrganizer::MoveToAvailable(int tab, std::vector<int> rows) {
  if (tab < 0 || size_t(tab) >= m_tabs.size())
    return;
  auto &questions = m_tabs[size_t(tab)].questions;
  for (int row : lastFirst(std::move(rows), questions.size())) {
    m_available.push_back(questions[size_t(row)]);
    questions.erase(questions.begin() + row);
  }
}

QString TQuestionOrganizer::TabValue(const TTab &tab) {
  QString value;
  for (const TLocalTAVROQuestion *q : tab.questions)
    value += QString::number(q->ID) + QLatin1Char(',');
  return value;
}

void TQuestionOrganizer::Save() const {
  TMyIniFile store(Store);
  // Keys of tabs no longer present are not deleted, so they remain in the store.
  for (const TTab &tab : m_tabs)
    store.WriteString(Section, tab.caption, TabValue(tab));
}

} // namespace tavro
