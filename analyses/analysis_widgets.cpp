/*
 * Builds a titled box of radio buttons and registers each one in a QButtonGroup under its caption
 * position, so reading, setting and clicking all work by that index, and the group's idClicked is
 * re-emitted as clicked.
 */
#include "analyses/analysis_widgets.h"

#include "foundation/text_utils.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace tavro {

TRadioGroup::TRadioGroup(QWidget *owner, const char *name, const QString &title,
                         const QStringList &captions, int columns)
    : QGroupBox(title, owner), m_group(new QButtonGroup(this)) {
  setObjectName(QLatin1String(name));
  setAccessibleName(CaptionText(title));
  auto *grid = new QGridLayout(this);
  // Buttons fill the grid column by column: 5 captions in 2 columns give 3 rows, with buttons 0 to
  // 2 in column 0 and 3 and 4 in column 1.
  const int rows = int((captions.size() + columns - 1) / columns);
  for (int i = 0; i < captions.size(); ++i) {
    auto *button = new QRadioButton(captions[i], this);
    button->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
    button->setAccessibleName(CaptionText(captions[i]));
    m_group->addButton(button, i);
    grid->addWidget(button, i % rows, i / rows);
  }
  // The first entry starts checked, so ItemIndex gives 0 rather than -1 until another is picked;
  // with no captions it stays -1.
  if (!captions.isEmpty())
    m_group->button(0)->setChecked(true);
  connect(m_group, &QButtonGroup::idClicked, this, &TRadioGroup::clicked);
}

int TRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton *b = m_group->button(index))
    b->setChecked(true);
}

void TRadioGroup::Click(int index) {
  if (QAbstractButton *b = m_group->button(index))
    b->click();
}

int TRadioGroup::Count() const { return int(m_group->buttons().size()); }

} // namespace tavro
