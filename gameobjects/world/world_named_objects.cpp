/*
 * Lets the current manager's world types be created by name through the named-object factories.
 * One creation function is registered under every accepted type name; when called, it searches the
 * manager's list again, so no type pointer is held between calls. Accepted names go into one
 * static list, which unregistering walks and empties.
 */
#include "gameobjects/world/world_named_objects.h"

#include <string>
#include <vector>

#include "core/objects/named_object_factories.h"
#include "core/objects/object_registry.h"
#include "core/objects/spawn_record.h"
#include "gameobjects/game_object.h"
#include "gameobjects/object_type.h"
#include "gameobjects/world/world_manager.h"

namespace engine {

namespace {

// The names this module registered, so that unloading never removes a
// factory of another module.
std::vector<std::string>& RegisteredNames() {
  static std::vector<std::string> names;
  return names;
}

// The first type of that name wins. Without a manager or a match the result is null, so a factory
// called after the types are gone just fails.
ObjectType* FindLoadedType(std::string_view name) {
  const WorldManager* manager = GetWorldManager();
  if (manager == nullptr) return nullptr;
  for (ObjectType* type : manager->worldTypes) {
    if (type->name.View() == name) return type;
  }
  return nullptr;
}

bool CreateWorldTypeObject(std::string_view typeName, const NamedObjectParams& params, ScriptRef* out) {
  ObjectType* type = FindLoadedType(typeName);
  if (type == nullptr) return false;
  SpawnRecord record;
  record.name = params.name;
  record.type = EngineString(typeName);
  record.transform = params.placement;
  // The record points into itself: a copy would still refer to this one's transform.
  record.placement = &record.transform;
  ObjectCreateParams create;
  create.record = &record;
  GameObject* object = CreateObject(type, create);
  if (object == nullptr) return false;
  object->Initialize();
  ScriptObject* script = object->scriptObject.Get();
  // Checked after Initialize, so a script object destroyed during it counts as failure too; `*out`
  // then stays unwritten.
  if (script == nullptr || script->IsDestroyed()) {
    GetObjectRegistry().DestroyNow(object);
    return false;
  }
  *out = object->scriptObject;
  return true;
}

}  // namespace

void RegisterWorldTypeFactories(const WorldManager* manager) {
  // The factories make objects of the current manager's types only.
  if (manager == nullptr || manager != GetWorldManager()) return;
  std::vector<std::string>& names = RegisteredNames();
  for (const ObjectType* type : manager->worldTypes) {
    if (RegisterNamedObjectFactory(type->name.View(), &CreateWorldTypeObject)) names.emplace_back(type->name.View());
  }
}

void UnregisterWorldTypeFactories() {
  std::vector<std::string>& names = RegisteredNames();
  for (const std::string& name : names) UnregisterNamedObjectFactory(name);
  names.clear();
}

}  // namespace engine
