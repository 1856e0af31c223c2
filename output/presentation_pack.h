#pragma once
// The rules of the presentation pack that need no window: where the
// presentation templates are looked for, how they are listed, the keyword
// tokens of the HTML style and the names of its chart pictures. Used by
// the details dialog (TFormPresentationPack) and TQELPresentation.
//
// Templates are Office Open XML presentation templates (".potx"). They are
// looked for in the user's own folder (<data>/tavro/templates, where the
// desktop keeps the user's data, normally ~/.local/share) and in the
// program's shared folders (tavro/templates under every shared data folder
// of the desktop, and share/tavro/templates beside the program's folder).

#include <QList>
#include <QString>
#include <QStringList>

namespace tavro {

/// The user's own templates folder (not created here).
QString UserTemplateFolder();
/// The user's folder, then the program's shared folders that exist; each
/// once.
QStringList PresentationTemplateFolders();
/// The folder "Template directory" starts with: the first of the folders
/// that holds a template, else the user's folder.
QString DefaultTemplateFolder();

struct TTemplateFile {
  /// As the list shows it: the file name up to its first ".".
  QString name;
  QString path;
};
/// The ".potx" files of a folder, by name (empty for a missing folder).
QList<TTemplateFile> TemplateFiles(const QString &folder);

/// "company" -> "%COMPANY%" (the answer trimmed and upper-cased); empty
/// for an empty answer.
QString KeywordToken(const QString &answer);

/// The page with every keyword of `keywords` ("%TOKEN%=text") replaced by
/// its text.
QString FillKeywords(QString page, const QStringList &keywords);

/// The name of the HTML style's picture `counter` in `folder` (which ends
/// in a separator): the format "%sx%d.bmp", e.g. <folder>x1.bmp.
QString HtmlPictureName(const QString &folder, int counter);

} // namespace tavro
