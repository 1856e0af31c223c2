#include "startup/frm_connect_server.h"

#include "ui_frm_connect_server.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace tavro {

TFrmConnectServer::TFrmConnectServer(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TFrmConnectServer>()) {
  ui->setupUi(this);
  // The bar's place is kept while it is hidden, so that showing it later
  // does not squeeze the labels of this fixed-size window.
  QSizePolicy barPolicy = ui->ProgressBar->sizePolicy();
  barPolicy.setRetainSizeWhenHidden(true);
  ui->ProgressBar->setSizePolicy(barPolicy);
  ui->ProgressBar->setVisible(false);
  // Cancel gives up connecting: the program then ends without a message.
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_cancel->setObjectName(QStringLiteral("PBCancel"));
  m_cancel->setAutoDefault(false);
  ui->mainLayout->addWidget(m_cancel, 0, Qt::AlignRight);
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    m_cancel->setEnabled(false);
    ui->labelInfo->setText(QStringLiteral("Cancelling"));
    emit CancelClicked();
  });
  m_timer.setInterval(1000);
  connect(&m_timer, &QTimer::timeout, this, &TFrmConnectServer::TimerTimer);
  setFixedSize(sizeHint().expandedTo(minimumSize()));
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  FormCreate();
}

TFrmConnectServer::~TFrmConnectServer() = default;

void TFrmConnectServer::FormCreate() {
  ui->labelInfo->clear();
  m_ticks = 0;
  m_timer.start();
}

QProgressBar *TFrmConnectServer::ProgressBar() const { return ui->ProgressBar; }

QString TFrmConnectServer::InfoText() const { return ui->labelInfo->text(); }

void TFrmConnectServer::TimerTimer() {
  ++m_ticks;
  // The dots cycle through none, one, ... five and back.
  if (ui->labelInfo->text().length() > 4)
    ui->labelInfo->clear();
  else
    ui->labelInfo->setText(ui->labelInfo->text() + QLatin1Char('.'));
  if (m_ticks > 5)
    ui->ProgressBar->setVisible(true);
  if (!m_cancel->isEnabled())
    ui->labelInfo->setText(QStringLiteral("Cancelling"));
}

// The window has no system buttons: closing it or Escape is its Cancel.
void TFrmConnectServer::closeEvent(QCloseEvent *event) {
  event->ignore();
  if (m_cancel->isEnabled())
    m_cancel->click();
}

void TFrmConnectServer::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    if (m_cancel->isEnabled())
      m_cancel->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

} // namespace tavro
