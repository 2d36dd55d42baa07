#pragma once
// The table of process-wide services that a start path builds on its stack
// and hands to every module init and shutdown, and to the engine core.
//
// Each service type T names its type id with `static int32_t ServiceTypeId()`
// (an id taken once per process from AllocateTypeId). Service objects come
// from the engine allocator (NewService); the registry owns what it is given
// and destroys it with the type's deleter (the destructor, then EngineFree),
// so a polymorphic service needs a virtual destructor.
#include <cstdint>
#include <new>
#include <utility>

#include "engine/memory.h"

namespace engine {

using ServiceDeleter = void (*)(void* object);

// Creates a T with the engine allocator; null when memory runs out.
template <class T, class... Args>
T* NewService(Args&&... args) {
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  if (memory == nullptr) return nullptr;
  return ::new (memory) T(std::forward<Args>(args)...);
}

// Destroys an object made by NewService; null is ignored.
template <class T>
void DestroyService(void* object) {
  if (object == nullptr) return;
  T* typed = static_cast<T*>(object);
  typed->~T();
  EngineFree(typed);
}

// The type id of a service type, taken from AllocateTypeId by the first
// caller under the once-state `state` (0 not yet, 1 being taken, 2 done);
// other callers spin until it is there. Used by the type-id getters.
int32_t GetOnceTypeId(int32_t* state, int32_t* id);

struct ServiceRegistry {
  static constexpr int32_t Capacity = 128;

  struct Entry {
    int32_t typeId;
    ServiceDeleter deleter;
    void* object;
  };

  Entry entries[Capacity] = {};
  int32_t count = 0;  // used entries, in insertion order

  ServiceRegistry() = default;
  // Destroys what is still held (DestroyAll), so an early return of a start
  // path cannot leak its services.
  ~ServiceRegistry();
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;

  // The registry takes `object`. A type already present gets the new object
  // in its entry (the old one is destroyed; the entry keeps its position);
  // setting the object it already holds changes nothing. A new type is
  // appended. Null removes the type: its object is destroyed and the last
  // entry moves into the gap (null for a type that is absent does nothing).
  // When all 128 entries are in use a new type is refused: the object is
  // destroyed and false returned. True otherwise.
  bool SetEntry(int32_t typeId, ServiceDeleter deleter, void* object);
  // The object of the first entry with the type id, or null.
  void* GetEntry(int32_t typeId) const;
  // Destroys every object in entry order and empties the table. An entry is
  // cleared before its deleter runs, so a deleter that looks services up
  // does not find the object being destroyed.
  void DestroyAll();

  template <class T>
  bool Set(T* object) {
    return SetEntry(T::ServiceTypeId(), &DestroyService<T>, object);
  }
  template <class T>
  T* Get() const {
    return static_cast<T*>(GetEntry(T::ServiceTypeId()));
  }
};

// Get through a pointer that may be null (module inits may be called
// without a registry).
template <class T>
T* FindService(const ServiceRegistry* registry) {
  return registry != nullptr ? registry->Get<T>() : nullptr;
}

}  // namespace engine
