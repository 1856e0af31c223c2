#pragma once
// A small cube without a service for the station tests, in a settings
// folder of its own (the station list writes the categories when it goes):
//
//   ID  name               trading sponsorship airtime industry  make-up
//    1  Radio One            0       0          0      5001
//   11  Kestria FM           1       1          1      5011
//   12  Gold FM              1       0          1      5012
//   15  kestria fm           1       0          0      5015     (same text, other case)
//   20  Talk Kestria         0       0          1      5020
//   21  News Kestria         1       1          0      5021
//  900  North (Q)            0       0          0      0        "12,15,-20"
//  901  South Hits (Y)       0       0          0      0        "11,21,"

#include "cube/local_radio_cube.h"
#include "scoped_config_dir.h"
#include "stations/station_offer.h"

#include <memory>
#include <vector>

namespace tavro::test {

struct StationCube {
  ScopedConfigDir config;
  TLocalRadioCube cube{TCubeConnection{}};

  StationCube() {
    Add(1, "Radio One", 0, 0, 0, "5001");
    Add(11, "Kestria FM", 1, 1, 1, "5011");
    Add(12, "Gold FM", 1, 0, 1, "5012");
    Add(15, "kestria fm", 1, 0, 0, "5015");
    Add(20, "Talk Kestria", 0, 0, 1, "5020");
    Add(21, "News Kestria", 1, 1, 0, "5021");
    Add(900, "North (Q)", 0, 0, 0, "0", "12,15,-20", 1);
    Add(901, "South Hits (Y)", 0, 0, 0, "0", "11,21,", 4);
  }

  TLocalStation *Station(int id) const { return cube.stations.StationByID(id); }

  /// Every station, shown by name (or by its display name).
  std::vector<TStationOffer> Offers(bool displayNames = false) const {
    std::vector<TStationOffer> all;
    for (TLocalStation *s : cube.stations)
      all.push_back({displayNames ? s->DisplayName() : s->name, s});
    return all;
  }

  TLocalStation *Add(int id, const char *name, int trading, int sponsorship, int airtime,
                     const char *industryCode, const char *makeUp = "", int periodicity = 1) {
    auto s = std::make_unique<TLocalStation>();
    s->ID = id;
    s->GUID = QStringLiteral("{S-%1}").arg(id);
    s->name = QString::fromUtf8(name);
    s->trading = trading;
    s->sponsorship = sponsorship;
    s->airtime = airtime;
    s->industryCode = QString::fromLatin1(industryCode);
    s->makeUpString = QString::fromLatin1(makeUp);
    s->periodicity = periodicity;
    return cube.stations.Add(std::move(s));
  }
};

} // namespace tavro::test
