#pragma once
// The two postcode lookups of the main window's menu "Postcodes", each
// created for one use:
//   - TfrmStationPostCodeLookup, "Station Postcode Lookup": the postcodes
//     where a station is heard;
//   - TfrmPostCodeStationLookup, "Post Code Station Lookup": the stations
//     heard in a postcode, and those heard somewhere in its larger area.
//
// A lookup that fails part way (the service fails, or its list holds
// something the cube cannot place) shows what it collected up to then, as
// the lookups always have, without a message box; a line under the lists
// says that the answer is incomplete and why, so an empty or short list is
// never mistaken for the whole answer.
//
// Choosing an entry with the keyboard looks it up as a click does.

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace tavro {

class TLocalRadioCube;

class TfrmStationPostCodeLookup : public QDialog {
  Q_OBJECT
public:
  /// Lists every cube station by name, in cube order.
  explicit TfrmStationPostCodeLookup(TLocalRadioCube &cube, QWidget *parent = nullptr);

  /// Looks up the postcodes of the station at `row`.
  void LBStationsClick(int row);

  QStringList PostCodes() const;
  QString Problem() const;

private:
  TLocalRadioCube &m_cube;
  QListWidget *LBStations = nullptr;
  QPlainTextEdit *LBPostCodes = nullptr;
  QLabel *lblStatus = nullptr;
};

class TfrmPostCodeStationLookup : public QDialog {
  Q_OBJECT
public:
  /// Lists the answers of the postcode question, sorted (none when the
  /// cube has no such question).
  explicit TfrmPostCodeStationLookup(TLocalRadioCube &cube, QWidget *parent = nullptr);

  /// Looks up the stations of the postcode at `row`.
  void listBoxPostCodesClick(int row);

  QStringList ExactMatches() const;
  QStringList PartMatches() const;
  QString OverlapCaption() const;
  QString Problem() const;

private:
  // Captions the part-match list, and names it the same, for a postcode
  // area ("????" before one is chosen).
  void showOverlapCaption(const QString &majorCode);

  TLocalRadioCube &m_cube;
  QListWidget *listBoxPostCodes = nullptr;
  QPlainTextEdit *LBExactMatch = nullptr;
  QPlainTextEdit *LBPartMatch = nullptr;
  QLabel *lblOverLap = nullptr;
  QLabel *lblStatus = nullptr;
};

} // namespace tavro
