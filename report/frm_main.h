#pragma once
// TfrmMain, "Standard Report": the main window. Creating it runs the
// start-up of the program (settings, login, connecting and loading the
// cube on a worker thread, logging in); it then holds the cube for the
// rest of the program's life.

#include "cube/local_radio_cube.h"
#include "report/measures.h"

#include <QMainWindow>
#include <QPixmap>
#include <QStringList>
#include <array>
#include <memory>

class QLabel;
class QNetworkAccessManager;
class QTimer;
class QProgressBar;
class QToolButton;

namespace Ui {
class TfrmMain;
}

namespace tavro {

class IUserDialogs;

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int SortButtonCount = 33;

  /// `connectOptions` lets tests shorten the readiness wait.
  explicit TfrmMain(IUserDialogs &dialogs, TCubeConnectOptions connectOptions = {},
                    QWidget *parent = nullptr);
  ~TfrmMain() override;

  /// The start-up. Answers false when the program must end (login
  /// cancelled, the service could not be reached or loaded, the login was
  /// refused); the messages have been shown by then.
  bool FormCreate();

  TLocalRadioCube *cube() const { return m_cube.get(); }
  const TDecimalsTable &decimals() const { return m_decimals; }
  const QStringList &excludedDownQuestions() const { return m_excludedDown; }
  const QStringList &excludedAcrossQuestions() const { return m_excludedAcross; }
  QToolButton *sortButton(int index) const { return m_sortButtons.at(size_t(index)); }
  const QPixmap &sortGlyph(int state) const { return m_glyphs.at(size_t(state)); }
  /// Whether "Export Combo Areas etc" is offered ("IAmZenbo").
  bool exportComboAreasVisible() const { return m_exportComboAreasVisible; }
  /// True while the main window must not start report requests.
  bool loading() const { return m_loading; }

  /// The address the banner strip shows now.
  QString bannerAddress() const;
  int bannerCounter() const { return m_bannerCounter; }

public slots:
  void ConnecttoServer1Click();
  void Exit1Click();
  void Servers1Click();
  void HelpAction1Execute();
  void About2Click();
  void Server1Click();
  void ApplicationPath1Click();
  void bannerTimerTimer();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void readSettings();
  void createSortButtons();
  void fillFixedLists();
  bool showLogin();
  void showServersDialog();
  void StartSession();
  void enableBuiltCommands();
  void showBanner();

  IUserDialogs &m_dialogs;
  std::unique_ptr<Ui::TfrmMain> ui;
  TCubeConnectOptions m_connectOptions;
  QLabel *m_executionTime = nullptr;
  QLabel *m_progressLabel = nullptr;
  QProgressBar *m_progressBar = nullptr;

  QString m_userName;
  QString m_password;
  std::unique_ptr<TLocalRadioCube> m_cube;
  QStringList m_excludedDown;
  QStringList m_excludedAcross;
  std::array<QPixmap, 3> m_glyphs; // SORTNONE, SORTUP, SORTDOWN (the button states)
  std::array<QToolButton *, SortButtonCount> m_sortButtons{};
  TDecimalsTable m_decimals{};
  bool m_exportComboAreasVisible = false;
  bool m_loading = false;
  bool m_busy = false;
  bool m_firstShow = true;
  int m_bannerCounter = 0;
  QNetworkAccessManager *m_network = nullptr;
  QTimer *m_bannerTimer = nullptr;
};

} // namespace tavro
