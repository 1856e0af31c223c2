/*
 * Edits the two server addresses kept in the standalone store. FormCreate fills the boxes from the
 * store when the dialog is built, and the caller may overwrite them with SetPrimary and
 * SetSecondary. Button1 writes both back before accepting, and Button2 rejects without writing.
 */
#include "startup/frm_servers.h"

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/user_dialogs.h"
#include "ui_frm_servers.h"

namespace tavro {

TfrmServers::TfrmServers(IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmServers>()), m_dialogs(dialogs) {
  ui->setupUi(this);
  connect(ui->Button1, &QPushButton::clicked, this, &TfrmServers::Button1Click);
  connect(ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

TfrmServers::~TfrmServers() = default;

void TfrmServers::FormCreate() {
  try {
    // Each address is read with its own store object and try block, so a failure on the primary
    // still lets the secondary be read.
    TMyIniFile store{StandaloneStore};
    ui->EBPrimary->setText(store.ReadString(ConfigurationSection, PrimaryAddressKey, QString()));
  } catch (const std::exception &) {
    // The primary address stays empty; the user can type it again.
  }
  try {
    TMyIniFile store{StandaloneStore};
    ui->EBSecondary->setText(
        store.ReadString(ConfigurationSection, SecondaryAddressKey, QString()));
  } catch (const std::exception &e) {
    m_dialogs.ShowMessage(QString::fromUtf8(e.what()));
  }
}

QString TfrmServers::Primary() const { return ui->EBPrimary->text(); }
QString TfrmServers::Secondary() const { return ui->EBSecondary->text(); }
void TfrmServers::SetPrimary(const QString &address) { ui->EBPrimary->setText(address); }
void TfrmServers::SetSecondary(const QString &address) { ui->EBSecondary->setText(address); }

// Both addresses are written before accept is called; if the second write throws, the first has
// already been stored.
void TfrmServers::Button1Click() {
  try {
    TMyIniFile store{StandaloneStore};
    store.WriteString(ConfigurationSection, PrimaryAddressKey, ui->EBPrimary->text());
    store.WriteString(ConfigurationSection, SecondaryAddressKey, ui->EBSecondary->text());
  } catch (const std::exception &e) {
    // The dialog stays open so that nothing typed is lost; say why.
    m_dialogs.MessageDlg(QStringLiteral("The server addresses could not be saved: %1")
                             .arg(QString::fromUtf8(e.what())),
                         TMsgDlgType::Error, mbOK);
    return;
  }
  accept();
}

} // namespace tavro
