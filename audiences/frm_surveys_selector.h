#pragma once
// TfrmSurveysSelector, "Select Surveys": the check list of surveys, in five
// columns, for reports over many surveys. The main window fills and reads
// the list; "OK" closes the dialog.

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
  static constexpr int Columns = 5;
  static constexpr int MaxRowsShown = 20;

  explicit TfrmSurveysSelector(QWidget *parent = nullptr);
  ~TfrmSurveysSelector() override;

  // The list of CKLBSurveys.
  TCheckListModel &Surveys() { return m_list; }
  int AddSurvey(TLocalSurvey *survey);
  std::vector<TLocalSurvey *> TickedSurveys() const;
  // Ticks exactly the surveys with these IDs.
  void TickSurveys(const std::vector<int> &ids);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void layOutColumns();

  std::unique_ptr<Ui::TfrmSurveysSelector> ui;
  TCheckListModel m_list;
};

} // namespace tavro
