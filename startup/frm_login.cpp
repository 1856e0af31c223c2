/*
 * Shows the login dialog and hands back what was typed. The constructor wires the controls and
 * runs FormCreate, and the caller reads UserName and Password after the dialog is accepted. Logon
 * stays disabled while the user name is empty.
 */
#include "startup/frm_login.h"

#include "foundation/text_utils.h"
#include "ui_frm_login.h"

#include <QImageReader>
#include <QPixmap>

namespace tavro {

TfrmLogin::TfrmLogin(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmLogin>()) {
  ui->setupUi(this);
  connect(ui->EBUserName, &QLineEdit::textChanged, this, &TfrmLogin::EBUserNameChange);
  connect(ui->logonButton, &QPushButton::clicked, this, &TfrmLogin::LogonButtonClick);
  connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

TfrmLogin::~TfrmLogin() = default;

// When the banner image cannot be read, the program's name is shown as text in its place.
void TfrmLogin::FormCreate() {
  // The banner is a JPEG in the program's resources.
  QImageReader reader(QStringLiteral(":/app/banner.jpg"), "jpeg");
  const QImage banner = reader.read();
  if (!banner.isNull())
    ui->banner->setPixmap(QPixmap::fromImage(banner));
  else
    ui->banner->setText(QStringLiteral("TAVRO Analyser"));
  ui->labelVersion->setText(QStringLiteral("Version ") + VersionText());
  ui->logonButton->setEnabled(false);
  ui->EBUserName->setFocus();
}

QString TfrmLogin::UserName() const { return ui->EBUserName->text(); }
QString TfrmLogin::Password() const { return ui->EBPassword->text(); }
void TfrmLogin::SetUserName(const QString &name) { ui->EBUserName->setText(name); }
void TfrmLogin::SetPassword(const QString &password) { ui->EBPassword->setText(password); }

// This also runs on SetUserName, since setText emits textChanged, so a name filled in by the
// caller enables Logon. A name made only of blanks still counts as given.
void TfrmLogin::EBUserNameChange(const QString &text) {
  ui->logonButton->setEnabled(!text.isEmpty());
}

void TfrmLogin::LogonButtonClick() { accept(); }

} // namespace tavro
