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
//
// Handles are also how the program holds on to cube entities for longer
// than one command: reloading a cube list (audiences after the audience
// builder, day-part groups after the day-part dialogs) deletes the old
// entities, and a raw pointer kept by the report definition, a drop-down
// entry or a selector would then point at freed memory. TCubeRef keeps the
// handle instead and looks the entity up on every use; an entity that is
// gone reads as none, and a handle is never given to another entity within
// the run.
#pragma once

#include <QtCore/qnamespace.h>

#include <cstddef>
#include <cstdint>

namespace tavro {

using TCubeHandle = std::uint32_t;

/// The item-data role under which list entries of every kind (drop-down
/// lists, check lists, the selectors' models) carry their cube object's
/// TCubeHandle.
inline constexpr int CubeObjectRole = Qt::UserRole + 1;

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

// The live entity with this handle, or none (also for 0).
TLocalCubeObject *ResolveCubeHandle(TCubeHandle handle);

// The number of entities alive in the program (for checks in tests and
// diagnostics).
std::size_t LiveCubeObjectCount();

// A reference to a cube entity of type T that survives the entity: it
// holds the handle and answers the entity while it lives, none after.
// Used like a pointer; assigning a pointer takes that entity's handle.
template <class T>
class TCubeRef {
public:
  TCubeRef() = default;
  TCubeRef(T *object) : m_handle(object ? object->Handle() : 0) {} // NOLINT: like a pointer
  TCubeRef &operator=(T *object) {
    m_handle = object ? object->Handle() : 0;
    return *this;
  }

  T *Get() const { return dynamic_cast<T *>(ResolveCubeHandle(m_handle)); }
  operator T *() const { return Get(); } // NOLINT: like a pointer
  T *operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }

  // The handle as held, also when the entity is gone (0 for none).
  TCubeHandle Handle() const { return m_handle; }
  // Takes a handle as stored (a report file's); it resolves only to an
  // entity of this run.
  static TCubeRef FromHandle(TCubeHandle handle) {
    TCubeRef ref;
    ref.m_handle = handle;
    return ref;
  }

private:
  TCubeHandle m_handle = 0;
};

} // namespace tavro
