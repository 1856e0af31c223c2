/*
 * Shows a web page from the service in the main window's strip and moves on to the next banner
 * number every minute. The timer starts in the constructor but only calls Next; the first fetch
 * happens when Show is called, and until a web root exists fetches are skipped. A failed or
 * timed-out reply leaves the strip's current page.
 */
#include "report/banner_strip.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBrowser>
#include <QTimer>

namespace tavro {

TBannerStrip::TBannerStrip(QTextBrowser &strip, std::function<QString()> webRoot, QObject *parent)
    : QObject(parent), m_strip(strip), m_webRoot(std::move(webRoot)) {
  m_network = new QNetworkAccessManager(this);
  m_timer = new QTimer(this);
  // Sixty thousand milliseconds: one banner per minute.
  m_timer->setInterval(60000);
  connect(m_timer, &QTimer::timeout, this, &TBannerStrip::Next);
  m_timer->start();
}

QString TBannerStrip::Address() const {
  return m_webRoot() + QStringLiteral("/analyserclientpage.asp?bannerid=%1").arg(m_counter);
}

void TBannerStrip::Show() {
  if (m_webRoot().isEmpty())
    return; // not logged in yet
  QNetworkRequest request{QUrl(Address())};
  // A fetch giving no data for 20 seconds is aborted and ends as an error.
  request.setTransferTimeout(20000);
  QNetworkReply *reply = m_network->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    // The reply is freed once this handler returns, whether it succeeded or not.
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
      m_strip.setHtml(QString::fromUtf8(reply->readAll()));
  });
}

void TBannerStrip::Next() {
  // The counter starts at 0 and grows before fetching, so the first tick asks for banner 1.
  ++m_counter;
  Show();
}

} // namespace tavro
