#pragma once
// TfrmSurveysSelector, "Select Surveys": the check list of surveys for
// reports over many surveys, one survey a line with its check box. The
// main window fills and reads the list; "OK" closes the dialog.
//
// The dialog opens tall enough to show every survey (a service has a dozen
// or so) and wide enough for the longest name; only a list taller than the
// screen scrolls, and only downwards.

#include "audiences/check_list_model.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmSurveysSelector;
}

namespace tavro {

class TLocalSurvey;

class TfrmSurveysSelector : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSurveysSelector(QWidget *parent = nullptr);
  ~TfrmSurveysSelector() override;

  // The list of CKLBSurveys.
  TCheckListModel &Surveys() { return m_list; }
  int AddSurvey(TLocalSurvey *survey);
  std::vector<TLocalSurvey *> TickedSurveys() const;
  // Ticks exactly the surveys with these IDs.
  void TickSurveys(const std::vector<int> &ids);

protected:
  void showEvent(QShowEvent *event) override;

private:
  void fitList();

  std::unique_ptr<Ui::TfrmSurveysSelector> ui;
  TCheckListModel m_list;
};

} // namespace tavro
