#pragma once
// The login dialog: user name and password, shown before anything else.

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmLogin;
}

namespace tavro {

class TfrmLogin : public QDialog {
  Q_OBJECT
public:
  explicit TfrmLogin(QWidget *parent = nullptr);
  ~TfrmLogin() override;

  QString UserName() const;
  QString Password() const;
  void SetUserName(const QString &name);
  void SetPassword(const QString &password);

private slots:
  void EBUserNameChange(const QString &text);
  void LogonButtonClick();

private:
  void FormCreate();

  std::unique_ptr<Ui::TfrmLogin> ui;
};

} // namespace tavro
