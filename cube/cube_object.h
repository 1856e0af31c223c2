// Object handles of the cube's entities.
//
// Report files refer to the stations, audiences and day-part groups chosen
// in the main window by a 32-bit handle. Every entity of the cube gets one
// when it is created: never 0 (0 stands for "no object" in a report file),
// unique among the entities alive in the program, and unchanged for the
// entity's life. A copy of an entity is a new object with a handle of its
// own.
//
// The first handle of a run is drawn at random, so that a report file
// written in an earlier run does not select this run's objects by chance
// of equal numbering; a handle is only meaningful within the run that gave
// it. Handles are handed out under a lock: the loader thread creates the
// entities of the first load while the user-interface thread may create
// others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavro {

using TCubeHandle = std::uint32_t;

class TLocalCubeObject {
public:
  TLocalCubeObject();
  TLocalCubeObject(const TLocalCubeObject &other);
  TLocalCubeObject &operator=(const TLocalCubeObject &other);
  virtual ~TLocalCubeObject();

  TCubeHandle Handle() const { return m_handle; }

private:
  TCubeHandle m_handle;
};

// The number of entities alive in the program (for checks in tests and
// diagnostics).
std::size_t LiveCubeObjectCount();

} // namespace tavro
