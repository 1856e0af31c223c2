#pragma once
// The small progress window shown while the service is reached and the
// cube is loaded: a line of dots that grows every second, a progress bar
// that appears once loading takes more than a few seconds, and Cancel
// (also Escape and closing the window), which emits CancelClicked once.

#include <QDialog>
#include <QTimer>
#include <memory>

class QProgressBar;
class QPushButton;

namespace Ui {
class TFrmConnectServer;
}

namespace tavro {

class TFrmConnectServer : public QDialog {
  Q_OBJECT
public:
  explicit TFrmConnectServer(QWidget *parent = nullptr);
  ~TFrmConnectServer() override;

  QProgressBar *ProgressBar() const;
  QString InfoText() const;
  int Ticks() const { return m_ticks; }

signals:
  void CancelClicked();

public slots:
  void TimerTimer();

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void FormCreate();

  std::unique_ptr<Ui::TFrmConnectServer> ui;
  QTimer m_timer;
  QPushButton *m_cancel = nullptr;
  int m_ticks = 0;
};

} // namespace tavro
