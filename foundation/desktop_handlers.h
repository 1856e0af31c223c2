#pragma once
// Whether the desktop has a program for an address, asked before it is
// opened: QDesktopServices hands the address to xdg-open, which starts in
// the background and reports nothing when no program takes it, so without
// this question a failed "open" would look like success.
//
// The answer comes from xdg-mime (the desktop's default for the file's
// type or the address's scheme) and, for web addresses, $BROWSER and the
// browsers xdg-open falls back to. Where xdg-mime is missing the answer
// is yes: the desktop is left to try. Used by TQtUserDialogs::OpenDocument.

#include <QString>

namespace tavro {

/// True when some program on this desktop is expected to open `address`
/// (a local path, a file:// address, or a web or mail address).
bool HasDesktopHandler(const QString &address);

} // namespace tavro
