#pragma once
// One station offered to a station dialog: the text the list shows and the
// cube station behind it. Callers build the offers from their lists (a
// main-window drop-down, the stations selector, the builder's "Available"
// list); the dialogs keep the station by handle.
//
// TStationSearch is how a dialog reaches the station search the main
// window keeps: it shows the offers and answers true with the chosen
// station's number, or false when the user cancels.

#include <QString>

#include <functional>
#include <vector>

namespace tavro {

class TLocalStation;

struct TStationOffer {
  QString text;
  TLocalStation *station = nullptr;
};

using TStationSearch = std::function<bool(const std::vector<TStationOffer> &, int &stationID)>;

} // namespace tavro
