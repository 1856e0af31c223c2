#pragma once
// The Standard Report the service benches ask for again and again: what a
// planner typically composes (twenty stations down, four measures, the
// newest survey), from the cube as the analyser loads it.

#include "cube/local_radio_cube.h"
#include "report/data_request.h"

namespace tavro::bench {

inline TGetDataV5Params TypicalReport(const TLocalRadioCube &cube) {
  TReportSelection s;
  s.survey = cube.surveys.Items(0);
  for (int i = 0; i < 20 && i < cube.stations.Count(); ++i)
    s.collectedStations.push_back(cube.stations.Items(i));
  s.downQuestionId = DimStations;
  s.measures[0] = s.measures[1] = s.measures[2] = s.measures[3] = true;
  return ComposeRequest(s);
}

} // namespace tavro::bench
