#pragma once
// TFormPresentationPack, "Presentation Pack details": what a new
// presentation is to be. TQELPresentation::ConfigurePresentation runs it
// once per presentation through IUserDialogs::ExecModal.
//
// "Presentation style" (`rgStyle`) switches between two pages:
// - "Powerpoint options": "Template directory" (`editPPTemplateDir`, an
//   editable list of the template folders with "Browse..."), "Template
//   slide" (`cbPPTemplate`, the folder's ".potx" files by name, "- None -"
//   first) and "How graphs are to be added" (`rgEmbedType`).
// - "HTML options": "Template directory" (`EditTemplateDir`) with
//   "Browse", the header and final pages with their "Include this page"
//   boxes, the "Keyword options" grid (`keyWordGrid`: the heading row is
//   the grid's header, so grid row k of the keyword table is table row
//   k - 1) and the buttons "New keyword" and "Preview".
// "Start creating" confirms, "Cancel" cancels.
//
// "Preview" takes the private temporary folder as the picture folder and
// opens there the header page 1 of the template directory with the
// keywords filled in; a missing page is reported.

#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace tavro {

class IUserDialogs;

class TFormPresentationPack : public QDialog {
  Q_OBJECT
public:
  enum TStyle { StylePowerpoint = 0, StyleHtml = 1 };
  enum TEmbed { EmbedBitmaps = 0, EmbedCharts = 1 };

  explicit TFormPresentationPack(IUserDialogs &dialogs, QWidget *parent = nullptr);

  int style() const;
  void setStyle(int style);
  int EmbedType() const;
  void SetEmbedType(int embedType);
  QString TemplateDirectory() const;
  void SetTemplateDirectory(const QString &folder);
  /// The chosen template's file; empty for "- None -".
  QString TemplatePath() const;
  /// Every row of the keyword grid: keyword "=" text.
  QStringList Keywords() const;
  /// The picture folder "Preview" chose; empty when it was not used.
  const QString &PictureFolder() const { return m_pictureFolder; }

  QTableWidget *KeywordGrid() const { return m_keywords; }
  QComboBox *TemplateList() const { return m_templates; }

  // Handlers.
  void NewKeywordClick();
  void PreviewClick();
  void rgStyleClick();

private:
  void fillTemplates();
  void browse(QLineEdit *edit);

  IUserDialogs &m_dialogs;
  QButtonGroup *m_style = nullptr;
  QButtonGroup *m_embed = nullptr;
  QStackedWidget *m_pages = nullptr;
  QComboBox *m_templateDir = nullptr;
  QComboBox *m_templates = nullptr;
  QLineEdit *m_htmlDir = nullptr;
  QLineEdit *m_header1 = nullptr;
  QLineEdit *m_header2 = nullptr;
  QLineEdit *m_final = nullptr;
  QTableWidget *m_keywords = nullptr;
  QString m_pictureFolder;
};

/// TFormPresentationComplete, "Complete Presentation": shown when an HTML
/// style presentation is closed. "Preview Presentation" opens the folder
/// of the chart pictures (when there are any), "Mail" the desktop's new
/// mail window for the address typed; the "Send presentation" choice and
/// the address are kept but nothing else uses them.
class TFormPresentationComplete : public QDialog {
  Q_OBJECT
public:
  TFormPresentationComplete(IUserDialogs &dialogs, QString pictureFolder, int pictures,
                            QWidget *parent = nullptr);

  QString EmailAddress() const;
  void SetEmailAddress(const QString &address);
  int SendChoice() const;

  void PreviewPresentationClick();
  void MailClick();

private:
  IUserDialogs &m_dialogs;
  QString m_pictureFolder;
  QButtonGroup *m_send = nullptr;
  QLineEdit *m_email = nullptr;
};

} // namespace tavro
