// Reading the service's list answers.
//
// The answers are XML-like texts that the cube reads by plain text search,
// not with an XML parser: an answer is cut to the inside of its container
// element, items are found by searching for their opening tags, and each
// attribute of an item is read with one rule:
//
//   the value of NAME in an element's text is found at the first
//   occurrence of a space, the name, "=" and a double quote, the name
//   matched without regard to letter case; it runs to the next double
//   quote (or to the end of the text) and is taken as written, without
//   decoding entities. Without such an occurrence the value is empty.
//
// So the first occurrence wins, even when it belongs to a later element of
// the text the reader is given; the loaders rely on giving the right
// stretch of text.
#pragma once

#include <QString>
#include <QStringView>

namespace tavro {

// Position of `needle` in `text` at or after `from`, letters a-z and A-Z
// compared without regard to case and every other character exactly; -1
// when absent.
qsizetype IndexOfIgnoringAsciiCase(QStringView text, QStringView needle, qsizetype from = 0);

QString ReadAttribute(QStringView element, QStringView name);

// The attribute as a decimal integer; an empty or invalid text gives 0.
int ReadIntAttribute(QStringView element, QStringView name);

// An integer attribute, true when it is not 0.
bool ReadBoolAttribute(QStringView element, QStringView name);

// The attribute as a decimal number in the user's number format (the
// default QLocale). A text that is not a number, the empty text included,
// raises ECubeError "'<text>' is not a valid floating point value".
double ReadFloatAttribute(QStringView element, QStringView name);

// The inside of a list answer: everything after the first ">" (the
// container's opening tag, with which the answer is expected to start) up
// to the container's closing tag, e.g. "</STATIONLIST>". Without the
// closing tag nothing is left.
QString CutAnswer(const QString &answer, QStringView closingTag);

} // namespace tavro
