// Conversion between QString and Windows-1252, the 8-bit code page of the
// files exchanged with Windows users (text exports, report files) and of
// the %xx escapes in texts the analysis service sends.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

namespace tavro {

// The character of one Windows-1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) give the control
// characters of the same number, as Windows itself does.
QChar Cp1252ToChar(unsigned char byte);

// Every byte becomes exactly one character.
QString FromCp1252(const QByteArray &bytes);

// Every character (code point) becomes one byte; characters the code page
// cannot show become '?'.
QByteArray ToCp1252(const QString &text);

} // namespace tavro
