/*
 * Lists world objects and takes them through destruction in two stages: teardown, then deletion. A
 * request made while the world runs waits in the deferred list until FlushDeferred tears the
 * object down, and PurgeDestroyed later unlists and deletes it. The flag word guards each step
 * against running twice.
 */
#include "core/objects/object_registry.h"

#include "core/jobs/frame_tick.h"

namespace engine {

namespace {
constexpr uint32_t PointerWord = 0x8000008u;
}  // namespace

// ---- the registry ---------------------------------------------------------------

GameObjectRegistry& GetObjectRegistry() {
  static GameObjectRegistry registry;
  return registry;
}

GameObjectRegistry::~GameObjectRegistry() {
  objects_.Free();
  deferred_.Free();
}

bool GameObjectRegistry::Add(RegisteredObject* object, bool first) {
  void* slot = first ? objects_.InsertAt(0, 1, &object, PointerWord) : objects_.Grow(PointerWord, &object);
  if (slot == nullptr) return false;
  // Set only once the object is stored, since DestroyNow ignores objects without this bit.
  object->objectFlags |= RegisteredObject::Registered;
  return true;
}

void GameObjectRegistry::RequestDestruction(RegisteredObject* object) {
  if (object == nullptr || (object->objectFlags & RegisteredObject::DestroyRequested) != 0) return;
  if ((LoadFlags(&EngineStateFlags) & EngineStateWorldRunning) != 0) {
    // The list grows as needed: no request is dropped between two flushes.
    if (deferred_.Grow(PointerWord, &object) == nullptr) {
      // With no room to queue it, the object is torn down at once rather than forgotten.
      DestroyNow(object);
      return;
    }
    object->objectFlags |= RegisteredObject::DestroyRequested;
    return;
  }
  DestroyNow(object);
}

void GameObjectRegistry::DestroyNow(RegisteredObject* object) {
  if (object == nullptr) return;
  const uint32_t f = object->objectFlags;
  if ((f & (RegisteredObject::TornDown | RegisteredObject::TearingDown)) != 0 || (f & RegisteredObject::Registered) == 0) return;
  // Set before Teardown so that a nested DestroyNow on the same object returns early. It stays
  // set, and the purge looks for it.
  object->objectFlags |= RegisteredObject::TearingDown;
  object->Teardown();
  object->objectFlags |= RegisteredObject::TornDown | RegisteredObject::DestroyRequested;
  dirty_ = true;
}

void GameObjectRegistry::FlushDeferred() {
  // Teardowns may request more destructions: walk by index.
  for (int32_t i = 0; i < deferred_.count; ++i) DestroyNow(ArrayAt<RegisteredObject*>(deferred_, i));
  deferred_.count = 0;
}

void GameObjectRegistry::PurgeDestroyed() {
  if (!dirty_) return;
  // Walking down keeps the index right: removing 3 of 0 to 4 moves 4 into 3, already visited.
  for (int32_t i = objects_.count - 1; i >= 0; --i) {
    RegisteredObject* object = At(i);
    if ((object->objectFlags & RegisteredObject::TearingDown) == 0) continue;
    objects_.RemoveAt(i, 1, PointerWord);
    object->objectFlags &= ~RegisteredObject::Registered;
    delete object;
  }
  dirty_ = false;
}

RegisteredObject* GameObjectRegistry::FindByName(std::string_view name) const {
  for (int32_t i = 0; i < objects_.count; ++i) {
    RegisteredObject* object = At(i);
    // Torn-down objects still match until they are purged.
    if (object->RegisteredName().View() == name) return object;
  }
  return nullptr;
}

}  // namespace engine
