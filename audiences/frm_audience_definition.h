#pragma once
// TfrmAudienceDefinition, "Audience Definition": the audience builder. The
// survey's questions stand on tabs as the service's question settings lay
// them out, each in a box: a check list of its answers, or a range ("Between
// ... And ...") for a question without listed answers. "or" starts another
// alternative; the bottom row adds the listening place, the platform, a
// station listened or not listened to and a day part. The dialog edits a
// TTempDemo and answers a name and a selection string.
//
// Used by the main window (add and edit an audience) and the preference
// analysis. Created for one use: creating it asks the service for the
// question settings and builds every tab; Execute runs it.
//
// Choices of this dialog beyond the rules in audiences/audience_builder.h:
//   - every range box edits its own question's range;
//   - a loaded condition whose question has no box stays in the string
//     (and in the English text); only the boxes shown are edited;
//   - a loaded string's station and day-part entries choose their entries
//     in the bottom row (an entry the lists lack is added, so that editing
//     never loses it);
//   - the boxes show one or-part at a time, the one "Part" chooses (the
//     last after loading and after "or"); checks and ranges edit that part
//     only.

#include "audiences/audience_builder.h"

#include <QDialog>

#include <map>
#include <memory>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QWidget;

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;

class TfrmAudienceDefinition : public QDialog {
  Q_OBJECT
public:
  /// Asks the service for the question settings (`questionIniContents`)
  /// and builds the tabs; the service's errors are let through.
  TfrmAudienceDefinition(TLocalRadioCube &cube, IUserDialogs &dialogs, QWidget *parent = nullptr);
  /// The same with the question settings text given (as the service
  /// sends it: %xx-escaped).
  TfrmAudienceDefinition(TLocalRadioCube &cube, IUserDialogs &dialogs,
                         const QString &questionSettings, QWidget *parent = nullptr);
  ~TfrmAudienceDefinition() override;

  /// Runs the dialog on an audience (an empty name for a new one; the
  /// default selection is "6,15,15,99,5,~"). On OK the name and the
  /// selection string (with its extras) are given back, the string is also
  /// put on the clipboard, and true is answered.
  bool Execute(QString &name, QString &selection);

  /// What the dialog would give back now (tests read it before OK).
  QString SelectionText() const;
  const TTempDemo &Demo() const { return *m_demo; }
  /// The box of a question number; none when the question has none.
  QGroupBox *BoxOf(int questionId) const;

  // Named after the controls they belong to.
  void Button1Click(); // "or"
  void PBClearClick();
  /// Shows and edits or-part `index` (0-based), as choosing it in "Part".
  void CBPartChange(int index);
  /// The or-part the boxes show and edit.
  int CurrentPart() const { return m_part; }
  void EBDescriptionChange();

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  struct TBox {
    TLocalTAVROQuestion *question = nullptr;
    QGroupBox *box = nullptr;
    QListWidget *answers = nullptr; // a check list, or
    QLineEdit *low = nullptr;       // a range
    QLineEdit *high = nullptr;
  };
  struct TTab {
    QScrollArea *scroll = nullptr;
    QWidget *page = nullptr;
    QSize boxSize;
    std::vector<TBox *> boxes;
  };

  void buildControls();
  void buildTabs(const std::vector<TQuestionTab> &tabs);
  void layOutTab(TTab &tab);
  void fillStationsAndDayParts();
  void CBDaypartSetsChange();
  void answerChanged(TBox &box);
  void rangeChanged(TBox &box);
  void refresh();
  void showPart(int index);
  void loadString(const QString &selection);
  TBuilderExtras extras() const;
  void selectGuid(QComboBox *list, const QString &guid, const QString &unknownCaption);

  TLocalRadioCube &m_cube;
  IUserDialogs &m_dialogs;
  std::unique_ptr<TTempDemo> m_demo;
  bool m_newAudience = true;
  QString m_originalName; // the edited audience's name when the dialog opened
  bool m_loading = false;
  int m_part = 0; // the or-part the boxes show
  std::vector<std::unique_ptr<TBox>> m_boxes;
  std::map<int, TBox *> m_boxOf; // question number -> box
  std::vector<TTab> m_tabs;

  QLineEdit *EBDescription = nullptr;
  QLabel *pnlWarning = nullptr;
  QPushButton *Button1 = nullptr;
  QComboBox *CBPart = nullptr;
  QComboBox *CBSurveys = nullptr;
  QLineEdit *memoEnglish = nullptr;
  QTabWidget *PCGroups = nullptr;
  QComboBox *CBListenTo = nullptr;
  QComboBox *CBDontListenTo = nullptr;
  QComboBox *CBDaypartSets = nullptr;
  QComboBox *CBDaypart = nullptr;
  QLineEdit *EBCubeString = nullptr;
  QButtonGroup *RGWhereListened = nullptr;
  QButtonGroup *RGListeningPlatform = nullptr;
  QPushButton *PBOK = nullptr;
  QPushButton *PBClear = nullptr;
  QPushButton *PBCancel = nullptr;
  QLabel *lblVersion = nullptr;
};

} // namespace tavro
