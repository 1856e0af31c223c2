#pragma once
// The rules of the audience builder that need no window: the question tabs
// read from the service's question settings, where the boxes of a tab go,
// how a range edit's text is read, the extras a finished audience carries,
// what a loaded audience's extras choose, and when OK may be pressed.
// TfrmAudienceDefinition (audiences/frm_audience_definition.h) shows them.

#include "audiences/temp_demo.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavro {

class TLocalRadioCube;

/// Question numbers 0 to 499 can stand on a tab.
inline constexpr int MaxTabQuestion = 499;

/// One tab of the builder: its caption and its questions in layout order.
struct TQuestionTab {
  QString caption;
  std::vector<TLocalTAVROQuestion *> questions;
};

/// The tabs of a question settings text (the service's questionIniContents,
/// or the organizer's store): the text is decoded (%xx escapes, then
/// character entities) and read as ini text; every key of section
/// "QuestionTabs", in the text's order, is a tab whose value lists question
/// numbers separated by ",". Empty items and numbers the cube has no
/// question 0..499 for are skipped; the first cube question of a number
/// counts.
std::vector<TQuestionTab> ReadQuestionTabs(const QString &settingsText, const TLocalRadioCube &cube,
                                           bool decode = true);

/// The size of every box on a tab listing `listed` numbers: 160 wide, or
/// 230 for fewer than 15; 140 high, or 100 for more than 24.
QSize QuestionBoxSize(int listed);

/// Where `count` boxes of `size` go on a tab `tabWidth` wide: rows from
/// (10, 4), each box `size.width() + 2` right of the one before, a new row
/// (`size.height() + 4` lower) when the next box would pass the tab's right
/// edge. At least one box stands in every row.
std::vector<QRect> FlowQuestionBoxes(int count, QSize size, int tabWidth);

/// The caption of a question's box: its name, from the 12th character on
/// (at most 99 characters) for a name holding "Newspapers:".
QString QuestionBoxCaption(const TLocalTAVROQuestion &question);

/// The text of a range edit as the builder keeps it: the number its
/// leading digits form ("12abc" -> "12"); "0" for an empty text or one
/// without leading digits.
QString RangeEditValue(const QString &text);

/// The choices of the builder's bottom row. Positions as in the radio
/// groups: listening place 0 "Any", 1 "At Home", 2 "At Work/Elsewhere",
/// 3 "In Car/Van/Lorry"; platform 0 "Any" .. 7 "Any Digital". GUIDs empty
/// for no choice.
struct TBuilderExtras {
  int listeningPlace = 0;
  int platform = 0;
  QString listenToGuid;
  QString dontListenToGuid;
  QString dayPartGuid;
  bool operator==(const TBuilderExtras &) const = default;
};

/// The listening place codes of the radio group's positions: none, 1, 8, 2.
int ListeningPlaceCode(int position);
/// The position of a listening place code; 0 ("Any") for any other code.
int ListeningPlacePosition(int code);

/// The extras appended to FinalText on OK, in this order: listening place
/// "-5,n,n,n,0,~", platform "-11,n,n,n,0,~", "-1,GUID,0,0,~",
/// "-101,GUID,0,0,~", "-102,GUID,0,0,~"; nothing for a choice not made.
QString ExtrasText(const TBuilderExtras &extras);

/// What a loaded audience chooses in the bottom row: its listening place
/// and platform conditions and its station and day-part entries, wherever
/// they stand (in the one part, or after the parts). The station and
/// day-part entries are taken out of the model: from now on the bottom
/// row holds them, and OK writes them back as extras. (The listening place
/// and platform conditions stay: the cube string shows them, FinalText
/// leaves them out.)
TBuilderExtras TakeExtras(TTempDemo &demo);

/// The selection string the builder stores: FinalText with the extras.
QString BuilderSelection(const TTempDemo &demo, const TBuilderExtras &extras);

/// The name rule: taken when an audience of the cube has it by
/// SameItemName (blanks around it and letter case ignored). OK needs a
/// name, a cube string, and for a new name (a new audience's, or an edited
/// audience's other than its own) a name not taken.
bool CanAcceptAudience(const QString &name, const QString &cubeString, bool newName,
                       bool nameTaken);

} // namespace tavro
