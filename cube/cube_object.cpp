#include "cube/cube_object.h"

#include <QRandomGenerator>

#include <mutex>
#include <unordered_set>

namespace tavro {

namespace {

struct HandleRegistry {
  std::mutex mutex;
  std::unordered_set<TCubeHandle> live;
  TCubeHandle next = QRandomGenerator::system()->generate();

  TCubeHandle acquire() {
    std::lock_guard lock(mutex);
    // The counter wraps around after 2^32 handles; a value still in
    // use (or 0) is skipped, so a handle is never shared.
    for (;;) {
      const TCubeHandle candidate = next++;
      if (candidate != 0 && live.insert(candidate).second)
        return candidate;
    }
  }

  void release(TCubeHandle handle) {
    std::lock_guard lock(mutex);
    live.erase(handle);
  }
};

HandleRegistry &registry() {
  // Never destroyed: entities held by static objects may outlive it.
  static HandleRegistry *r = new HandleRegistry;
  return *r;
}

} // namespace

TLocalCubeObject::TLocalCubeObject() : m_handle(registry().acquire()) {}

TLocalCubeObject::TLocalCubeObject(const TLocalCubeObject &) : m_handle(registry().acquire()) {}

TLocalCubeObject &TLocalCubeObject::operator=(const TLocalCubeObject &) {
  // The object keeps its own handle; only the fields are copied.
  return *this;
}

TLocalCubeObject::~TLocalCubeObject() { registry().release(m_handle); }

std::size_t LiveCubeObjectCount() {
  HandleRegistry &r = registry();
  std::lock_guard lock(r.mutex);
  return r.live.size();
}

} // namespace tavro
