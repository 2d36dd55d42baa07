#pragma once
// Object spawners: counted natives (behind the ObjectSpawner script class)
// that make game objects of their descriptor's type, named from the
// descriptor's prefix (the type's class name when it is empty) and a
// process-wide counter. When a live edit replaces the descriptor, the
// objects spawned from the old type are replaced (another class), destroyed
// (no type) or re-typed (same class), unless the old descriptor said not to
// touch them.
//
// Spawned objects are ordinary registered objects found again through
// their type; they get no record in the scene. Driving thread only.
#include <cstdint>
#include <string_view>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

class GameObject;
class SpawnerDescriptor;

// The interface through which a spawner, like a component instance, holds
// its descriptor: the first operation applies one, the second replaces it
// after a live edit.
class SpawnerDescriptorHolder {
 public:
  virtual void ApplyDescriptor(CountedRef descriptor) = 0;
  virtual void ChangeDescriptor(CountedRef descriptor) = 0;

 protected:
  ~SpawnerDescriptorHolder() = default;
};

class ObjectSpawner final : public CountedObject, public SpawnerDescriptorHolder {
 public:
  // Count 1, no descriptor.
  static ObjectSpawner* Create() { return new ObjectSpawner; }

  // Takes the descriptor (a SpawnerDescriptor; anything else clears it).
  void ApplyDescriptor(CountedRef descriptor) override;
  void ChangeDescriptor(CountedRef descriptor) override;

  // A new object of the spawn type at the transform; null without a type
  // or when creation failed.
  GameObject* SpawnObject(const Matrix4& transform);
  // The new object's script object (one count), or null.
  ScriptRef Spawn();
  // At the matrix a boxed matrix object holds; a null, destroyed or
  // unboxed one spawns at the identity.
  ScriptRef SpawnAt(ScriptObject* transform);

  SpawnerDescriptor* Descriptor() const;

 private:
  ObjectSpawner() = default;
  CountedRef descriptor_;  // a SpawnerDescriptor
};

// The value the next spawn takes (then increments), and its reset for a
// fresh start.
uint32_t SpawnCounterValue();
void ResetSpawnCounter();
// "<prefix>_<counter>".
EngineString SpawnedObjectName(std::string_view prefix, uint32_t counter);

// The descriptor-holder interface of a spawner's native object, as the
// script class's descriptor callables reach it: the current descriptor
// (one count) and its replacement.
CountedRef SpawnerInterfaceGet(ObjectSpawner* spawner);
void SpawnerInterfaceSet(ObjectSpawner* spawner, CountedRef descriptor);

}  // namespace engine
