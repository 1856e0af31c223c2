#include "cube/cube_object.h"

#include <QRandomGenerator>

#include <mutex>
#include <unordered_map>

namespace tavro {

namespace {

struct HandleRegistry {
  std::mutex mutex;
  std::unordered_map<TCubeHandle, TLocalCubeObject *> live;
  TCubeHandle next = QRandomGenerator::system()->generate();

  TCubeHandle Acquire(TLocalCubeObject *object) {
    std::lock_guard lock(mutex);
    // The counter wraps around after 2^32 handles; a value still in
    // use (or 0) is skipped, so a handle is never shared.
    for (;;) {
      const TCubeHandle candidate = next++;
      if (candidate != 0 && live.emplace(candidate, object).second)
        return candidate;
    }
  }

  void Release(TCubeHandle handle) {
    std::lock_guard lock(mutex);
    live.erase(handle);
  }

  TLocalCubeObject *Find(TCubeHandle handle) {
    std::lock_guard lock(mutex);
    const auto it = live.find(handle);
    return it == live.end() ? nullptr : it->second;
  }
};

HandleRegistry &registry() {
  // Never destroyed: entities held by static objects may outlive it.
  static HandleRegistry *r = new HandleRegistry;
  return *r;
}

} // namespace

TLocalCubeObject::TLocalCubeObject() : m_handle(registry().Acquire(this)) {}

TLocalCubeObject::TLocalCubeObject(const TLocalCubeObject &) : m_handle(registry().Acquire(this)) {}

TLocalCubeObject &TLocalCubeObject::operator=(const TLocalCubeObject &) {
  // The object keeps its own handle; only the fields are copied.
  return *this;
}

TLocalCubeObject::~TLocalCubeObject() { registry().Release(m_handle); }

TLocalCubeObject *ResolveCubeHandle(TCubeHandle handle) {
  return handle == 0 ? nullptr : registry().Find(handle);
}

std::size_t LiveCubeObjectCount() {
  HandleRegistry &r = registry();
  std::lock_guard lock(r.mutex);
  return r.live.size();
}

} // namespace tavro
