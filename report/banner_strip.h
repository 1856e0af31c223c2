#pragma once
// TBannerStrip: the strip of news across the top of the main window. Its
// page comes from the service's web root ("analyserclientpage.asp", with
// the banner's number) and changes every minute. The address carries no
// session token: proxies and web servers keep addresses in their logs, and
// the page is the same for every user.
// Fetched in the background; a page that cannot be had leaves the strip as
// it was, without a word to the user: it is decoration.

#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QTextBrowser;
class QTimer;

namespace tavro {

class TBannerStrip : public QObject {
  Q_OBJECT
public:
  /// `webRoot` answers the service's web root once the user is logged in
  /// (empty before).
  TBannerStrip(QTextBrowser &strip, std::function<QString()> webRoot, QObject *parent);

  /// The address of the page the strip shows now.
  QString Address() const;
  int Counter() const { return m_counter; }
  /// Fetches the page of the current banner.
  void Show();
  /// The next banner (the minute's tick).
  void Next();

private:
  QTextBrowser &m_strip;
  std::function<QString()> m_webRoot;
  QNetworkAccessManager *m_network = nullptr;
  QTimer *m_timer = nullptr;
  int m_counter = 0;
};

} // namespace tavro
