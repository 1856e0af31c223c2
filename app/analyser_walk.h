#pragma once
// The analyser's own steps of the smoke walk (app/smoke_walk.h), taken
// before the walk goes through every command of the main window: a report
// built so that the outputs are offered, stations chosen through their
// selector, a station set saved and loaded, and a combination station
// built, chosen, annotated, edited, copied and deleted. The steps find the
// main window's controls by their object names.

namespace tavro {

class TSmokeWalk;
class TfrmMain;

void AddAnalyserWalkSteps(TSmokeWalk &walk, TfrmMain &window);

} // namespace tavro
