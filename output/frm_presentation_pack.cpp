/*
 * Builds two dialogs for making a presentation pack. TFormPresentationPack lets the user pick a
 * style, whose radio group switches a stacked widget between the template page (index 0) and the
 * HTML page (index 1). On the template page, the template folder combo refills the template list
 * whenever its text changes. On the HTML page, the keyword grid turns into "key=text" pairs, which
 * PreviewClick uses to fill header page 1 and open the result. TFormPresentationComplete follows
 * creation and offers a preview of the picture folder, a new mail, a send choice and an address.
 * Every button command of both dialogs runs inside RunCommand with the IUserDialogs given at
 * construction.
 */
#include "output/frm_presentation_pack.h"

#include "foundation/text_utils.h"
#include "output/output_files.h"
#include "output/presentation_pack.h"
#include "widgets/named_widgets.h"
#include "widgets/qt_user_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tavro {

namespace {

// Adds a radio button to `group` under `id`, which is what the group's checkedId() answers for the
// dialogs' style, embed and send choices.
QRadioButton *radio(QWidget *parent, const char *name, const QString &text, QButtonGroup *group,
                    int id) {
  auto *button = new QRadioButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(CaptionText(text));
  group->addButton(button, id);
  return button;
}

QLineEdit *edit(QWidget *parent, const char *name, const QString &text, const QString &accessible) {
  auto *e = new QLineEdit(text, parent);
  e->setObjectName(QLatin1String(name));
  e->setAccessibleName(accessible);
  return e;
}

// Every page's box starts checked, so each HTML page is included until the user unticks it.
QCheckBox *include(QWidget *parent, const char *name, const QString &page) {
  auto *box = new QCheckBox(QStringLiteral("Include this page"), parent);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(QStringLiteral("Include ") + page);
  box->setChecked(true);
  return box;
}

// Only five rows get a keyword; InitialKeywords.value(row) answers an empty string for rows 5 to
// 8, leaving them free for NewKeywordClick.
const QStringList InitialKeywords = {QStringLiteral("%COMPANY%"), QStringLiteral("%CONTACT%"),
                                     QStringLiteral("%BRAND%"), QStringLiteral("%TITLE%"),
                                     QStringLiteral("%YOURNAME%")};
// Rows below the heading row.
constexpr int KeywordRows = 9;

} // namespace

TFormPresentationPack::TFormPresentationPack(IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs) {
  setObjectName(QStringLiteral("FormPresentationPack"));
  setWindowTitle(QStringLiteral("Presentation Pack details"));
  auto *layout = new QVBoxLayout(this);

  // Presentation style.
  auto *styleBox = new QGroupBox(QStringLiteral("Presentation style"), this);
  styleBox->setObjectName(QStringLiteral("rgStyle"));
  styleBox->setAccessibleName(QStringLiteral("Presentation style"));
  auto *styleLayout = new QHBoxLayout(styleBox);
  m_style = new QButtonGroup(this);
  styleLayout->addWidget(
      radio(styleBox, "rbPowerpoint", QStringLiteral("&Powerpoint"), m_style, StylePowerpoint));
  styleLayout->addWidget(
      radio(styleBox, "rbHTML", QStringLiteral("&HTML/Internet Explorer"), m_style, StyleHtml));
  styleLayout->addStretch();
  layout->addWidget(styleBox);

  m_pages = new QStackedWidget(this);
  m_pages->setObjectName(QStringLiteral("pgOptions"));
  layout->addWidget(m_pages, 1);

  // "Powerpoint options".
  auto *pp = new QGroupBox(QStringLiteral("Powerpoint options"), m_pages);
  pp->setObjectName(QStringLiteral("tsPowerpoint"));
  auto *ppForm = new QFormLayout(pp);
  m_templateDir = new QComboBox(pp);
  m_templateDir->setObjectName(QStringLiteral("editPPTemplateDir"));
  m_templateDir->setAccessibleName(QStringLiteral("Template directory"));
  m_templateDir->setEditable(true);
  // Typing a folder adds nothing to the list; SetTemplateDirectory adds a folder itself, and only
  // once.
  m_templateDir->setInsertPolicy(QComboBox::NoInsert);
  m_templateDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_templateDir->setMinimumContentsLength(30);
  for (const QString &folder : PresentationTemplateFolders())
    m_templateDir->addItem(QDir::toNativeSeparators(folder));
  auto *ppBrowse = new QToolButton(pp);
  ppBrowse->setObjectName(QStringLiteral("btnPPTemplateBrowse"));
  ppBrowse->setText(QStringLiteral("Browse..."));
  NameAfterCaption(ppBrowse, ppBrowse->text(), QStringLiteral("Browse for a template"));
  auto *dirRow = new QHBoxLayout;
  dirRow->addWidget(m_templateDir, 1);
  dirRow->addWidget(ppBrowse);
  auto *dirLabel = new QLabel(QStringLiteral("Template &directory"), pp);
  dirLabel->setBuddy(m_templateDir);
  ppForm->addRow(dirLabel, dirRow);
  m_templates = new QComboBox(pp);
  m_templates->setObjectName(QStringLiteral("cbPPTemplate"));
  m_templates->setAccessibleName(QStringLiteral("Template slide"));
  auto *templateLabel = new QLabel(QStringLiteral("Template &slide"), pp);
  templateLabel->setBuddy(m_templates);
  ppForm->addRow(templateLabel, m_templates);
  auto *embedBox = new QGroupBox(QStringLiteral("How graphs are to be added"), pp);
  embedBox->setObjectName(QStringLiteral("rgEmbedType"));
  embedBox->setAccessibleName(QStringLiteral("How graphs are to be added"));
  auto *embedLayout = new QVBoxLayout(embedBox);
  m_embed = new QButtonGroup(this);
  QRadioButton *bitmaps = radio(embedBox, "rbBitmaps", QStringLiteral("Embed graphs as &bitmaps"),
                                m_embed, EmbedBitmaps);
  bitmaps->setToolTip(QStringLiteral("Each chart becomes a picture on its slide"));
  QRadioButton *charts =
      radio(embedBox, "rbMSGraph", QStringLiteral("Use &MSGraph"), m_embed, EmbedCharts);
  charts->setToolTip(QStringLiteral("Each chart becomes a chart object with its figures, which "
                                    "your presentation program can edit"));
  embedLayout->addWidget(bitmaps);
  embedLayout->addWidget(charts);
  ppForm->addRow(embedBox);
  m_pages->addWidget(pp);

  // "HTML options".
  auto *html = new QGroupBox(QStringLiteral("HTML options"), m_pages);
  html->setObjectName(QStringLiteral("tsHTML"));
  auto *htmlForm = new QFormLayout(html);
  m_htmlDir = edit(html, "EditTemplateDir",
                   QDir::toNativeSeparators(TemplateFolder() + QStringLiteral("Templates")),
                   QStringLiteral("HTML template directory"));
  auto *htmlBrowse = new QPushButton(QStringLiteral("Bro&wse"), html);
  htmlBrowse->setObjectName(QStringLiteral("btnBrowse"));
  htmlBrowse->setAccessibleName(QStringLiteral("Browse for the HTML template directory"));
  htmlBrowse->setAutoDefault(false);
  auto *htmlDirRow = new QHBoxLayout;
  htmlDirRow->addWidget(m_htmlDir, 1);
  htmlDirRow->addWidget(htmlBrowse);
  htmlForm->addRow(QStringLiteral("Template directory"), htmlDirRow);
  const auto pageRow = [&](const char *editName, const char *boxName, const QString &caption,
                           const QString &file) {
    QLineEdit *e = edit(html, editName, file, caption);
    auto *row = new QHBoxLayout;
    row->addWidget(e, 1);
    row->addWidget(include(html, boxName, caption));
    htmlForm->addRow(caption, row);
    return e;
  };
  m_header1 = pageRow("EditHeader1", "CKHeader1", QStringLiteral("Header page 1"),
                      QStringLiteral("PRPACK1.HTM"));
  m_header2 = pageRow("EditHeader2", "CKHeader2", QStringLiteral("Header page 2"),
                      QStringLiteral("PRPACK2.HTM"));
  m_final = pageRow("EditFinalPage", "CKFinalPage", QStringLiteral("Final page"),
                    QStringLiteral("PRPACKX.HTM"));
  auto *keywordBox = new QGroupBox(QStringLiteral("Keyword options"), html);
  auto *keywordLayout = new QHBoxLayout(keywordBox);
  m_keywords = new QTableWidget(KeywordRows, 2, keywordBox);
  m_keywords->setObjectName(QStringLiteral("keyWordGrid"));
  m_keywords->setAccessibleName(QStringLiteral("Keyword options"));
  m_keywords->setHorizontalHeaderLabels(
      {QStringLiteral("Keyword"), QStringLiteral("Insert this text in the page")});
  m_keywords->horizontalHeader()->setStretchLastSection(true);
  m_keywords->verticalHeader()->hide();
  m_keywords->setColumnWidth(0, 140);
  // Every cell gets an item, so Keywords() and NewKeywordClick find real items in the nine
  // starting rows.
  for (int row = 0; row < KeywordRows; ++row)
    for (int column = 0; column < 2; ++column)
      m_keywords->setItem(
          row, column, new QTableWidgetItem(column == 0 ? InitialKeywords.value(row) : QString()));
  keywordLayout->addWidget(m_keywords, 1);
  auto *keywordButtons = new QVBoxLayout;
  auto *newKeyword = new QPushButton(QStringLiteral("&New keyword"), keywordBox);
  newKeyword->setObjectName(QStringLiteral("btnNewKeyword"));
  newKeyword->setAccessibleName(QStringLiteral("New keyword"));
  newKeyword->setAutoDefault(false);
  auto *preview = new QPushButton(QStringLiteral("Pre&view"), keywordBox);
  preview->setObjectName(QStringLiteral("btnPreview"));
  preview->setAccessibleName(QStringLiteral("Preview"));
  preview->setAutoDefault(false);
  keywordButtons->addWidget(newKeyword);
  keywordButtons->addWidget(preview);
  keywordButtons->addStretch();
  keywordLayout->addLayout(keywordButtons);
  htmlForm->addRow(keywordBox);
  m_pages->addWidget(html);

  auto *buttons = new QDialogButtonBox(this);
  QPushButton *start =
      buttons->addButton(QStringLiteral("&Start creating"), QDialogButtonBox::AcceptRole);
  start->setObjectName(QStringLiteral("btnOK"));
  start->setDefault(true);
  QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_style, &QButtonGroup::idClicked, this, [this] { rgStyleClick(); });
  // Connected only here, after m_templates exists, because fillTemplates writes to it; the items
  // added above raised their signals before anything listened.
  connect(m_templateDir, &QComboBox::currentTextChanged, this, [this] { fillTemplates(); });
  // Picking a template file sets its folder, which refills the list, and then selects that file
  // when an entry's data equals its absolute path. A file outside the known list leaves the choice
  // on "- None -".
  connect(ppBrowse, &QToolButton::clicked, this, [this] {
    RunCommand(m_dialogs, [&] {
      const QString file =
          m_dialogs.OpenFileName(QStringLiteral("Template slide"), TemplateDirectory(),
                                 QStringLiteral("Presentation templates (*.potx);;All files (*)"));
      if (file.isEmpty())
        return;
      SetTemplateDirectory(QFileInfo(file).absolutePath());
      const int at = m_templates->findData(QFileInfo(file).absoluteFilePath());
      if (at >= 0)
        m_templates->setCurrentIndex(at);
    });
  });
  connect(htmlBrowse, &QPushButton::clicked, this, [this] { browse(m_htmlDir); });
  connect(newKeyword, &QPushButton::clicked, this, [this] { NewKeywordClick(); });
  connect(preview, &QPushButton::clicked, this, [this] { PreviewClick(); });

  // These run after both pages and all connections exist: setStyle picks the page index, and
  // SetTemplateDirectory fills the template list.
  setStyle(StylePowerpoint);
  SetEmbedType(EmbedBitmaps);
  SetTemplateDirectory(DefaultTemplateFolder());
  resize(780, 540); // room for a whole template folder's path
  KeepTitleVisible(*this);
}

// Answers -1 when no style button is checked; rgStyleClick then shows page 0.
int TFormPresentationPack::style() const { return m_style->checkedId(); }

void TFormPresentationPack::setStyle(int style) {
  if (QAbstractButton *button = m_style->button(style))
    button->setChecked(true);
  // idClicked fires only on user clicks, not on setChecked, so the page is switched here by hand.
  // An unknown `style` changes no button but still refreshes the page.
  rgStyleClick();
}

// Any style other than StyleHtml shows page 0.
void TFormPresentationPack::rgStyleClick() {
  m_pages->setCurrentIndex(style() == StyleHtml ? 1 : 0);
}

int TFormPresentationPack::EmbedType() const { return m_embed->checkedId(); }

// An id without a button leaves the current choice as it is.
void TFormPresentationPack::SetEmbedType(int embedType) {
  if (QAbstractButton *button = m_embed->button(embedType))
    button->setChecked(true);
}

QString TFormPresentationPack::TemplateDirectory() const {
  // The combo shows native separators; these are turned back to '/' and the ends trimmed before
  // the folder is used.
  return QDir::fromNativeSeparators(m_templateDir->currentText().trimmed());
}

void TFormPresentationPack::SetTemplateDirectory(const QString &folder) {
  const QString shown = QDir::toNativeSeparators(folder);
  // findText keeps repeated browsing to the same folder from listing it twice.
  if (m_templateDir->findText(shown) < 0)
    m_templateDir->addItem(shown);
  m_templateDir->setCurrentText(shown);
  // Called directly as well, so the list is filled even when the text did not change and no signal
  // came.
  fillTemplates();
}

void TFormPresentationPack::fillTemplates() {
  // The chosen path is read before the clear, so a template stays selected when it is still in the
  // refilled list.
  const QString chosen = TemplatePath();
  m_templates->clear();
  m_templates->addItem(QStringLiteral("- None -"));
  for (const TTemplateFile &file : TemplateFiles(TemplateDirectory()))
    m_templates->addItem(file.name, file.path);
  const int at = m_templates->findData(chosen);
  // The test `at > 0` also rules out entry 0, "- None -", which carries no path. Example: if the
  // chosen file comes back as entry 2, entry 2 is selected; if the new folder lacks it, findData
  // gives -1 and "- None -" is shown.
  m_templates->setCurrentIndex(at > 0 ? at : 0);
}

QString TFormPresentationPack::TemplatePath() const {
  // Entry 0 stands for no template and answers an empty path.
  return m_templates->currentIndex() > 0 ? m_templates->currentData().toString() : QString();
}

QStringList TFormPresentationPack::Keywords() const {
  QStringList pairs;
  for (int row = 0; row < m_keywords->rowCount(); ++row) {
    const QTableWidgetItem *key = m_keywords->item(row, 0);
    const QTableWidgetItem *text = m_keywords->item(row, 1);
    // Every row gives a pair, even an empty one, and a missing item counts as empty text. Example:
    // a row with "%TITLE%" and "Spring survey" gives "%TITLE%=Spring survey", and a blank row
    // gives "=".
    pairs << (key ? key->text() : QString()) + QLatin1Char('=') + (text ? text->text() : QString());
  }
  return pairs;
}

void TFormPresentationPack::NewKeywordClick() {
  RunCommand(m_dialogs, [&] {
    QString answer;
    if (!m_dialogs.InputQuery(QStringLiteral("Enter a new keyword token"), QStringLiteral("Token"),
                              answer))
      return;
    // The typed answer is passed through KeywordToken; an empty token adds nothing.
    const QString token = KeywordToken(answer);
    if (token.isEmpty())
      return;
    int row = 0;
    // Looks for the first row whose keyword cell is missing or empty. With the five starting
    // keywords, the first new token lands in row 5.
    while (row < m_keywords->rowCount() && m_keywords->item(row, 0) &&
           !m_keywords->item(row, 0)->text().isEmpty())
      ++row;
    // All rows hold a keyword, so one row is added, with an empty text cell so it matches the
    // other rows.
    if (row == m_keywords->rowCount()) {
      m_keywords->insertRow(row);
      m_keywords->setItem(row, 1, new QTableWidgetItem);
    }
    // A reused row keeps any text already in its second column; only the keyword is set.
    m_keywords->setItem(row, 0, new QTableWidgetItem(token));
    // Puts the cursor in the text cell, ready for the words the keyword stands for.
    m_keywords->setCurrentCell(row, 1);
  });
}

void TFormPresentationPack::PreviewClick() {
  RunCommand(m_dialogs, [&] {
    // The preview is written into a private temporary folder, which is kept in m_pictureFolder.
    m_pictureFolder = PrivateTempFolder();
    const QString name = m_header1->text().trimmed();
    // The header name is resolved against the HTML template folder, with native separators turned
    // back to '/'.
    const QString source =
        QDir(QDir::fromNativeSeparators(m_htmlDir->text().trimmed())).filePath(name);
    QFile page(source);
    // An empty name, or a file that cannot be opened, gives an information message and no preview.
    if (name.isEmpty() || !page.open(QIODevice::ReadOnly)) {
      m_dialogs.MessageDlg(QStringLiteral("There is no header page \"%1\" in the template "
                                          "directory \"%2\".")
                               .arg(name, m_htmlDir->text().trimmed()),
                           TMsgDlgType::Information, mbOK);
      return;
    }
    // The page is read as UTF-8, and every keyword pair is filled in before the page is written
    // back as UTF-8.
    const QString filled = FillKeywords(QString::fromUtf8(page.readAll()), Keywords());
    // Only the file name is kept, so any folder part typed in the header edit does not change
    // where the preview goes.
    const QString shown = m_pictureFolder + QFileInfo(name).fileName();
    WriteFileWhole(shown, filled.toUtf8());
    m_dialogs.OpenDocument(QUrl::fromLocalFile(shown).toString());
  });
}

// Used for folder fields: the user picks a file, and only its folder is written back into
// `target`.
void TFormPresentationPack::browse(QLineEdit *target) {
  RunCommand(m_dialogs, [&] {
    // The dialog starts from the folder the field already names.
    const QString file = m_dialogs.OpenFileName(
        QStringLiteral("Template directory"), QDir::fromNativeSeparators(target->text()),
        QStringLiteral("HTML pages (*.htm *.html);;All files (*)"));
    // A cancelled dialog gives an empty name and leaves the field as it was.
    if (!file.isEmpty())
      target->setText(QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
  });
}

TFormPresentationComplete::TFormPresentationComplete(IUserDialogs &dialogs, QString pictureFolder,
                                                     int pictures, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs), m_pictureFolder(std::move(pictureFolder)) {
  setObjectName(QStringLiteral("FormPresentationComplete"));
  setWindowTitle(QStringLiteral("Complete Presentation"));
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  auto *preview = new QPushButton(QStringLiteral("&Preview Presentation"), this);
  preview->setObjectName(QStringLiteral("btnPreviewPresentation"));
  preview->setAccessibleName(QStringLiteral("Preview Presentation"));
  preview->setAutoDefault(false);
  // Preview needs at least one saved picture and a folder to open; the tooltip depends only on the
  // picture count.
  preview->setEnabled(pictures > 0 && !m_pictureFolder.isEmpty());
  preview->setToolTip(pictures > 0 ? QStringLiteral("Open the folder of the chart pictures")
                                   : QStringLiteral("No chart pictures were saved"));
  auto *mail = new QPushButton(QStringLiteral("&Mail"), this);
  mail->setObjectName(QStringLiteral("btnMail"));
  mail->setAccessibleName(QStringLiteral("Mail"));
  mail->setAutoDefault(false);
  mail->setToolTip(QStringLiteral("Write a new mail with your mail program"));
  top->addWidget(preview);
  top->addWidget(mail);
  top->addStretch();
  layout->addLayout(top);

  auto *sendBox = new QGroupBox(QStringLiteral("Send presentation"), this);
  sendBox->setObjectName(QStringLiteral("rgSend"));
  sendBox->setAccessibleName(QStringLiteral("Send presentation"));
  auto *sendLayout = new QVBoxLayout(sendBox);
  m_send = new QButtonGroup(this);
  sendLayout->addWidget(radio(sendBox, "rbEmail", QStringLiteral("&Email to client"), m_send, 0));
  sendLayout->addWidget(radio(sendBox, "rbCopyDisk", QStringLiteral("&Copy to disk"), m_send, 1));
  sendLayout->addWidget(
      radio(sendBox, "rbCopyLocal", QStringLiteral("Copy to my &local disk"), m_send, 2));
  // One button is always checked from the start, so SendChoice answers 0, 1 or 2 (email, copy to
  // disk, copy to the local disk).
  m_send->button(0)->setChecked(true);
  layout->addWidget(sendBox);

  auto *form = new QFormLayout;
  m_email = edit(this, "editEmail", QString(), QStringLiteral("Email address"));
  form->addRow(QStringLiteral("Email &address"), m_email);
  layout->addLayout(form);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(preview, &QPushButton::clicked, this, [this] { PreviewPresentationClick(); });
  connect(mail, &QPushButton::clicked, this, [this] { MailClick(); });
  // Keeps the height the layout asks for and fixes only the width.
  resize(420, sizeHint().height());
  KeepTitleVisible(*this);
}

// Trimmed, so stray spaces never reach the mail address.
QString TFormPresentationComplete::EmailAddress() const { return m_email->text().trimmed(); }

void TFormPresentationComplete::SetEmailAddress(const QString &address) {
  m_email->setText(address);
}

int TFormPresentationComplete::SendChoice() const { return m_send->checkedId(); }

void TFormPresentationComplete::PreviewPresentationClick() {
  // Opens the picture folder itself as a local file URL, through the same dialogs interface that
  // tests answer.
  RunCommand(m_dialogs,
             [&] { m_dialogs.OpenDocument(QUrl::fromLocalFile(m_pictureFolder).toString()); });
}

void TFormPresentationComplete::MailClick() {
  RunCommand(m_dialogs, [&] {
    // The desktop's new mail, to the address typed when there is one.
    QUrl mail(QStringLiteral("mailto:"));
    // The address goes in as the mailto path; an empty one gives "mailto:", a new mail with no
    // recipient.
    mail.setPath(EmailAddress());
    // FullyEncoded percent-encodes characters an address may hold that a URL cannot carry as they
    // are.
    m_dialogs.OpenDocument(mail.toString(QUrl::FullyEncoded));
  });
}

} // namespace tavro
