// Small text functions shared across the client: the program's version
// text, temporary files, replace-all, decoding of texts received from the
// analysis service, and fields of delimited texts.
//
// Where a text stands for single bytes of the Windows "ANSI" code page
// (the %xx escapes of service texts) the bytes are read as Windows-1252.
#pragma once

#include <QString>

class QCollator;

#include <stdexcept>

namespace tavro {

// "major.minor.release.build", followed by " (PSX)" style markers when
// the build is private (P, flag 0x8), special (S, 0x20) or a pre-release
// (X, 0x2); e.g. "3.1.0.12 (PX)". The first form uses this build's
// numbers and flags.
/// The order names are listed in: the user's locale, letter case ignored.
/// One for the process; use it from the user-interface thread.
const QCollator &TextOrder();

/// Compares two texts as people read them: runs of digits by their value
/// ("AA2" before "AA10", "5-9" before "10-14"), the rest by `collator`.
/// Negative, 0 or positive as a before, equal to or after b. (QCollator's
/// own numeric mode needs ICU, which a build may lack.)
int NaturalCompare(const QString &a, const QString &b, const QCollator &collator);

/// Whether two names of the user's own items (audiences, combination
/// stations, day part groups, saved sets) name the same item: blanks
/// before and after are not part of a name, and letter case is ignored,
/// as the sorted lists show them side by side. "students " and "Students"
/// are the same name.
bool SameItemName(const QString &a, const QString &b);

QString VersionText();
QString VersionText(unsigned major, unsigned minor, unsigned release, unsigned build,
                    unsigned fileFlags);

// The system's temporary folder, ending in the path separator.
QString TempFolder();

// Failure of TempFileName; what() is
// "Error <errno>, cannot access folder <folder>, prefix <prefix>".
class ETempFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Creates a new, empty file in `folder` named from the first three
// characters of `prefix`, a unique hexadecimal number and ".tmp", and
// returns its full name. The file is created exclusively, so two callers
// never get the same name. Throws ETempFileError.
QString TempFileName(const QString &folder, const QString &prefix);

// `path` with the path separator ("/" here) appended, unless it is empty
// or already ends in one.
QString WithTrailingBackslash(const QString &path);

// Replaces the leftmost occurrence of `pattern` again and again, each
// search starting over at the beginning of the text, until none is left.
// A replacement that forms a new occurrence with the text around it is
// therefore replaced in turn ("&amp;amp;" with "&amp;" -> "&" gives "&").
// An empty pattern changes nothing. A replacement that contains the
// pattern would never finish; such a call replaces each occurrence of the
// original text once, from left to right.
QString ReplaceAll(const QString &text, const QString &pattern, const QString &replacement);

// Decodes a text from the analysis service: every "%" followed by two
// hexadecimal digits becomes the Windows-1252 character of that byte
// ("%A3" -> pound sign, "%80" -> euro sign); a "%" without two hex digits
// after it stays as it is. Then DecodeEntities is applied.
QString DecodeServiceText(const QString &text);

// Decodes, in this order and each with ReplaceAll, "&amp;", "&lt;", "&gt;",
// "&#163;", "&#34;", "&#39;" and "&#37;". No other entity is known.
QString DecodeEntities(const QString &text);

// The value of a hexadecimal digit ("0"-"9", "A"-"F", "a"-"f"), or -1.
int HexDigitValue(QChar c);

// Field n (counting from 1) of `text` split at `delimiter`, which may be
// longer than one character. Empty when n < 1, the text is empty or the
// text has fewer than n - 1 delimiters. An empty delimiter never occurs.
/// A control's caption as it reads on screen: the mnemonic markers gone
/// ("&Save" -> "Save", "R&&D" -> "R&D"). For accessible names.
QString CaptionText(const QString &caption);

QString FieldOf(const QString &text, const QString &delimiter, int n);

} // namespace tavro
