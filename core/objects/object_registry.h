#pragma once
// The global registry of world objects: every registered object in
// registration order (name lookups walk it from index 0), destruction
// requested while a world runs deferred to the next flush, and the purge
// that deletes torn-down objects.
//
// The registry knows its objects through RegisteredObject: the lifecycle
// bits of their flag word, their teardown and their name. Driving thread
// only.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/string.h"

namespace engine {

// The world-running bit of EngineStateFlags (set while a world runs).
inline constexpr uint32_t EngineStateWorldRunning = 0x2000u;

class RegisteredObject {
 public:
  static constexpr uint32_t TornDown = 0x1;
  static constexpr uint32_t DestroyRequested = 0x2;
  static constexpr uint32_t TearingDown = 0x4;
  static constexpr uint32_t Registered = 0x8;

  RegisteredObject() noexcept = default;
  RegisteredObject(const RegisteredObject&) = delete;
  RegisteredObject& operator=(const RegisteredObject&) = delete;
  virtual ~RegisteredObject() = default;

  virtual void Teardown() = 0;
  virtual const EngineString& RegisteredName() const = 0;

  uint32_t objectFlags = 0;
  // The object's context flags: Persistent keeps it through a world unload.
  static constexpr uint32_t Persistent = 0x100;
  uint32_t contextFlags = 0;
};

class GameObjectRegistry {
 public:
  GameObjectRegistry() = default;
  GameObjectRegistry(const GameObjectRegistry&) = delete;
  GameObjectRegistry& operator=(const GameObjectRegistry&) = delete;
  ~GameObjectRegistry();

  // At index 0 when `first`, else at the end; sets Registered.
  bool Add(RegisteredObject* object, bool first);
  // Deferred while a world runs (the list grows as needed, so no request
  // is lost between two flushes), else at once.
  void RequestDestruction(RegisteredObject* object);
  // Nothing for null, torn-down, tearing-down or unregistered objects.
  void DestroyNow(RegisteredObject* object);
  void FlushDeferred();
  // Deletes the torn-down objects, last index first.
  void PurgeDestroyed();

  int32_t Count() const { return objects_.count; }
  RegisteredObject* At(int32_t index) const { return ArrayAt<RegisteredObject*>(objects_, index); }
  int32_t DeferredCount() const { return deferred_.count; }
  // The first registered object of that name, or null.
  RegisteredObject* FindByName(std::string_view name) const;

 private:
  EngineArray objects_;   // RegisteredObject*
  EngineArray deferred_;  // RegisteredObject*
  bool dirty_ = false;
};

GameObjectRegistry& GetObjectRegistry();

}  // namespace engine
