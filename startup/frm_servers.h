#pragma once
// The "Servers" dialog: the base addresses of the primary and secondary
// endpoint, kept in section "Configuration" of "standalone.ini". New
// addresses take effect the next time the service is connected.

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmServers;
}

namespace tavro {

class IUserDialogs;

class TfrmServers : public QDialog {
  Q_OBJECT
public:
  explicit TfrmServers(IUserDialogs &dialogs, QWidget *parent = nullptr);
  ~TfrmServers() override;

  QString Primary() const;
  QString Secondary() const;
  void SetPrimary(const QString &address);
  void SetSecondary(const QString &address);

public slots:
  void Button1Click();

private:
  void FormCreate();

  std::unique_ptr<Ui::TfrmServers> ui;
  IUserDialogs &m_dialogs;
};

} // namespace tavro
