/*
 * Makes game objects from a spawner descriptor and keeps them in step when that descriptor is
 * replaced. The script entry points all go through SpawnObject, which builds a spawn record with a
 * numbered name, creates the object and then initialises it. ChangeDescriptor swaps the descriptor
 * first, then finds the objects of the old type in the object registry and destroys, replaces or
 * re-types them. The spawn counter is shared by all spawners and is a plain integer, so the code
 * must stay on one thread.
 */
#include "gameobjects/framework/object_spawner.h"

#include <vector>

#include "core/objects/object_registry.h"
#include "core/objects/script/part_script.h"
#include "core/objects/spawn_record.h"
#include "core/objects/transform_holder.h"
#include "gameobjects/game_object.h"
#include "gameobjects/object_type.h"
#include "gameobjects/spawner_descriptor.h"

namespace engine {

namespace {

uint32_t g_spawnCounter = 0;

// The class a type makes its objects of: its script class, else its
// descriptor class, else its own name.
std::string_view ClassNameOf(const ObjectType* type) {
  if (type == nullptr) return {};
  if (type->scriptClass) return type->scriptClass->Name().View();
  return type->typeRecord != nullptr ? type->typeRecord->name.View() : type->name.View();
}

// The placement an object's transform component reports; the identity
// without one or when it reports none.
Matrix4 CurrentTransform(const GameObject* object) {
  // Only the first transform holder is asked. When it reports nothing, a new identity is returned
  // instead of m, which the refused call may have written to.
  Matrix4 m;
  for (int32_t i = 0; i < object->ComponentCount(); ++i) {
    if (const auto* holder = dynamic_cast<const TransformHolder*>(object->ComponentAt(i))) {
      if (holder->GetTransform(&m)) return m;
      break;
    }
  }
  return Matrix4();
}

}  // namespace

uint32_t SpawnCounterValue() { return g_spawnCounter; }
void ResetSpawnCounter() { g_spawnCounter = 0; }

EngineString SpawnedObjectName(std::string_view prefix, uint32_t counter) {
  // The length is passed with the text because a view need not end in a zero byte. Prefix "Crate"
  // with counter 7 gives "Crate_7".
  return EngineString::Format("%.*s_%u", static_cast<int>(prefix.size()), prefix.data(), counter);
}

SpawnerDescriptor* ObjectSpawner::Descriptor() const { return descriptor_.GetAs<SpawnerDescriptor>(); }

void ObjectSpawner::ApplyDescriptor(CountedRef descriptor) {
  if (descriptor.GetAs<SpawnerDescriptor>() == nullptr) descriptor.Reset();
  descriptor_ = static_cast<CountedRef&&>(descriptor);
}

GameObject* ObjectSpawner::SpawnObject(const Matrix4& transform) {
  const SpawnerDescriptor* descriptor = Descriptor();
  // This count of its own keeps the type alive through creation, whose script events could replace
  // the spawner's descriptor.
  CountedRef keep = descriptor != nullptr ? descriptor->spawnType : CountedRef();
  auto* type = keep.GetAs<ObjectType>();
  if (type == nullptr) return nullptr;
  SpawnRecord record;
  record.transform = transform;
  // The record points at its own transform, so a copy of it would still point into this one. It
  // has to stay in place until CreateObject returns.
  record.placement = &record.transform;
  const std::string_view prefix = descriptor->namePrefix.Empty() ? ClassNameOf(type) : descriptor->namePrefix.View();
  // The number is used up even when creation then fails, so names can have gaps. A spawner without
  // a type returned earlier and uses none.
  record.name = SpawnedObjectName(prefix, g_spawnCounter++);
  ObjectCreateParams params;
  params.record = &record;
  GameObject* object = CreateObject(type, params);
  // As every spawn: the object is initialised once it exists.
  if (object != nullptr) object->Initialize();
  return object;
}

ScriptRef ObjectSpawner::Spawn() {
  GameObject* object = SpawnObject(Matrix4());
  return object != nullptr ? object->scriptObject : ScriptRef();
}

ScriptRef ObjectSpawner::SpawnAt(ScriptObject* transform) {
  const Matrix4* boxed = transform != nullptr && !transform->IsDestroyed() ? GetBoxedMatrixOf(transform) : nullptr;
  GameObject* object = SpawnObject(boxed != nullptr ? *boxed : Matrix4());
  return object != nullptr ? object->scriptObject : ScriptRef();
}

void ObjectSpawner::ChangeDescriptor(CountedRef descriptor) {
  // ApplyDescriptor drops the spawner's count on the old descriptor, and this one keeps it
  // readable for the comparison below.
  const CountedRef old = descriptor_;
  const SpawnerDescriptor* before = old.GetAs<SpawnerDescriptor>();
  const bool replaceSpawned = before == nullptr || before->replaceSpawned;
  ApplyDescriptor(static_cast<CountedRef&&>(descriptor));
  if (!replaceSpawned || before == nullptr) return;
  const CountedRef oldTypeRef = before->spawnType;
  const auto* oldType = oldTypeRef.GetAs<ObjectType>();
  if (oldType == nullptr) return;  // nothing was spawned from no type
  const SpawnerDescriptor* after = Descriptor();
  const CountedRef newTypeRef = after != nullptr ? after->spawnType : CountedRef();
  auto* newType = newTypeRef.GetAs<ObjectType>();

  // The objects are collected before any is touched, because destroying and spawning change the
  // registry that the loop walks by index.
  std::vector<GameObject*> spawned;
  GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    // The match is by type alone: an object of the old type counts whichever spawner, or other
    // code, made it.
    auto* object = dynamic_cast<GameObject*>(registry.At(i));
    // Torn-down objects wait for the purge; they are not spawned again.
    if (object != nullptr && (object->objectFlags & RegisteredObject::TornDown) == 0 && object->Type() == oldType) {
      spawned.push_back(object);
    }
  }
  // Classes are compared by name, not by type. Going from a type of class "Crate" to another of
  // class "Crate" keeps the objects and calls ChangeType; going to one of class "Barrel" makes new
  // ones. An edit that keeps the same type also ends in ChangeType, which rebinds the components.
  const bool replace = newType != nullptr && ClassNameOf(newType) != ClassNameOf(oldType);
  for (GameObject* object : spawned) {
    if (newType == nullptr) {
      registry.DestroyNow(object);
    } else if (replace) {
      // The placement is read first because the object is gone after DestroyNow. The replacement
      // takes a new number, so its name differs from the old one.
      const Matrix4 at = CurrentTransform(object);
      registry.DestroyNow(object);
      SpawnObject(at);
    } else {
      object->ChangeType(newType);
    }
  }
}

CountedRef SpawnerInterfaceGet(ObjectSpawner* spawner) {
  return spawner != nullptr ? CountedRef(spawner->Descriptor()) : CountedRef();
}

void SpawnerInterfaceSet(ObjectSpawner* spawner, CountedRef descriptor) {
  // Goes through ChangeDescriptor and not ApplyDescriptor, so that objects already spawned follow
  // the edit.
  if (spawner != nullptr) spawner->ChangeDescriptor(static_cast<CountedRef&&>(descriptor));
}

}  // namespace engine
