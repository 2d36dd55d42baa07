#include "gameobjects/named_objects.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/objects/models/object_creation.h"
#include "core/jobs/frame_tick.h"
#include "core/objects/object_registry.h"
#include "core/objects/spawn_record.h"
#include "core/scene/scene.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/document/member_document.h"
#include "gameobjects/game_object.h"
#include "gameobjects/object_type.h"
#include "gameobjects/registration.h"
#include "gameobjects/script/game_object_classes.h"
#include "gameobjects/world/world_manager.h"
#include "platform/scriptvm/module_registry.h"

namespace engine {

namespace {

// Shorter axes have no usable direction.
constexpr float kMinAxisLengthSquared = 1e-12f;

Float3 NormalisedAxis(const Float3& axis) {
  const float lengthSquared = LengthSquared(axis);
  if (!(lengthSquared >= kMinAxisLengthSquared)) return Float3{0, 1, 0};
  const float length = std::sqrt(lengthSquared);
  return Float3{axis.x / length, axis.y / length, axis.z / length};
}

}  // namespace

void GiveGameObjectClass(ObjectType* type) {
  if (type == nullptr || type->scriptClass) return;
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  type->scriptClass = environment->BuildClass(GameObjectClassHash);
  if (type->scriptClass) type->Resolve();
}

namespace {

bool HasMembers(const MemberDocument* values) {
  return values != nullptr && MemberDocument::GetType(values) == MemberType::Object && MemberDocument::GetSize(values) > 0;
}

// The type a spawn makes its object of, one count the caller's: read from
// the values when they hold any, else the world's type of that name, else
// one read from the scene's entry of that name.
ObjectType* SpawnType(const Scene* scene, const EngineString& name, const MemberDocument* values) {
  RegisterGameObjectTypes();  // as the world build does: the readers need the object type's class
  if (HasMembers(values)) return NewObjectTypeFromMember(name.View(), values);
  if (WorldManager* manager = GetWorldManager()) {
    for (ObjectType* type : manager->worldTypes) {
      if (type->name.View() == name.View()) {
        GiveGameObjectClass(type);
        type->AddRef();
        return type;
      }
    }
  }
  for (const SceneDescriptorEntry& entry : scene->descriptors) {
    if (entry.name.View() == name.View()) return NewObjectTypeFromMember(name.View(), &entry.document);
  }
  return nullptr;
}

SpawnedObjectListener g_spawnListener = nullptr;

}  // namespace

void SetSpawnedObjectListener(SpawnedObjectListener listener) { g_spawnListener = listener; }

Matrix4 SpawnPlacement(const Float3& position, const Float3& axisA, const Float3& axisB, const Float3& scale) {
  const Float3 up = NormalisedAxis(axisA);
  const Float3 direction = NormalisedAxis(axisB);
  const Float3 side = Cross(direction, up);
  Matrix4 m;
  const Float3 rows[3] = {side, direction, up};
  const float factors[3] = {scale.x, scale.y, scale.z};
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x * factors[r];
    m.m[r][1] = rows[r].y * factors[r];
    m.m[r][2] = rows[r].z * factors[r];
    m.m[r][3] = 0;
  }
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1;
  return m;
}

ScriptRef SpawnNamedObject(Scene* scene, const EngineString& name, const MemberDocument* values,
                           const EngineString& moduleText, const Float3& position, const Float3& axisA,
                           const Float3& axisB, const Float3& scale) {
  return SpawnNamedObjectAs(scene, name, name, values, moduleText, position, axisA, axisB, scale, nullptr);
}

ScriptRef SpawnNamedObjectAs(Scene* scene, const EngineString& typeName, const EngineString& name,
                             const MemberDocument* values, const EngineString& moduleText, const Float3& position,
                             const Float3& axisA, const Float3& axisB, const Float3& scale, bool* typeFound) {
  if (scene == nullptr) scene = GetGlobalScene();
  GameObjectRegistry& registry = GetObjectRegistry();
  // Torn-down objects stay listed until the purge: the live one of the name
  // is the one replaced, not an earlier replaced one.
  for (int32_t i = 0; i < registry.Count(); ++i) {
    RegisteredObject* old = registry.At(i);
    if ((old->objectFlags & RegisteredObject::TornDown) == 0 && old->RegisteredName().View() == name.View()) {
      registry.DestroyNow(old);
      break;
    }
  }
  const int32_t previous = scene->FindTemplate(name.View());
  if (previous >= 0) scene->spawnRecords.erase(scene->spawnRecords.begin() + previous);

  SpawnRecord record;
  record.name = name;
  record.transform = SpawnPlacement(position, axisA, axisB, scale);
  if (values != nullptr) record.fields = *values;
  // The name starts afresh on the script side too.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->DropNamedState(name.View());
  // The type follows the values as given; the module's names go into the
  // record's values only.
  ObjectType* type = SpawnType(scene, typeName, values);
  if (typeFound != nullptr) *typeFound = type != nullptr;
  if (!moduleText.Empty()) {
    ScriptModuleRegistry::Get().SetModuleText(name.View(), moduleText.View());
    if (MemberDocument::GetType(&record.fields) != MemberType::Object) record.fields = MemberDocument::NewObject();
    MemberDocument::SetMember(&record.fields, ScriptObjectNameKey, MemberDocument::FromString(name.View()));
    MemberDocument::SetMember(&record.fields, ScriptModuleNameKey,
                              MemberDocument::FromString(ScriptModuleRegistry::ModuleNameFor(name.View()).View()));
  }
  GameObject* object = nullptr;
  if (type != nullptr) {
    record.placement = &record.transform;
    ObjectCreateParams params;
    params.record = &record;
    // Started here, once it is initialised, rather than at its creation:
    // started at both it would raise its start twice.
    params.noStart = 1;
    object = CreateObject(type, params);
    if (object != nullptr) {
      object->Initialize();
      // The world started its own objects as it loaded (their models,
      // bodies and scripts come up then); one spawned into a running
      // world starts now, else it would hold no model until a reload.
      if ((LoadFlags(&EngineStateFlags) & EngineStateWorldRunning) != 0 && !AutoStartSuppressed()) object->Start();
      if (g_spawnListener != nullptr) g_spawnListener(typeName.View(), record);
    }
    CountedObject::Release(type);
    record.placement = nullptr;
  }
  // The record stays whether or not the object was made: the name is the
  // scene's from now on.
  scene->spawnRecords.push_back(std::move(record));
  return object != nullptr ? object->scriptObject : ScriptRef();
}

ScriptRef SpawnObjectFromTemplate(const EngineString& name, const MemberDocument* payload, const EngineString& text,
                                  const Float3* position, const Float3* axisA, const Float3* axisB,
                                  const Float3* scale) {
  return SpawnNamedObject(nullptr, name, payload, text, position != nullptr ? *position : TemplateSpawnDefaults::Position,
                          axisA != nullptr ? *axisA : TemplateSpawnDefaults::AxisA,
                          axisB != nullptr ? *axisB : TemplateSpawnDefaults::AxisB,
                          scale != nullptr ? *scale : TemplateSpawnDefaults::Scale);
}

GameObject* FindObjectByName(const EngineString& name) { return FindObjectByCName(name.CStr()); }

GameObject* FindObjectByCName(const char* name) {
  const std::string_view wanted(name != nullptr ? name : "");
  const GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    RegisteredObject* object = registry.At(i);
    if (object->RegisteredName().View() == wanted) return dynamic_cast<GameObject*>(object);
  }
  return nullptr;
}

bool ReloadObjectClass(ModuleClassDesc* registry, const EngineString& name, const MemberDocument* document) {
  const std::string_view full = name.View();
  const std::string_view className = full.substr(0, full.find('.'));
  // Collected before the reload: the objects of the class's old default.
  std::vector<GameObject*> retyped;
  const GameObjectRegistry& objects = GetObjectRegistry();
  for (int32_t i = 0; i < objects.Count(); ++i) {
    auto* object = dynamic_cast<GameObject*>(objects.At(i));
    if (object == nullptr || (object->objectFlags & RegisteredObject::TornDown) != 0) continue;
    const ObjectType* type = object->Type();
    if (type == nullptr || type->typeRecord == nullptr || type->typeRecord->defaultDescriptor.Get() != type) continue;
    if (type->typeRecord->name.View() == className) retyped.push_back(object);
  }
  if (!ReloadClassDefinition(registry, className, document)) return false;
  PropertyDesc* property = retyped.empty() ? nullptr : registry->FindProperty(className);
  if (property == nullptr) return true;
  auto* fresh = property->defaultDescriptor.GetAs<ObjectType>();
  for (GameObject* object : retyped) {
    LogDirect(0, 3, "GameObjects", __func__, "%s takes the reloaded class %.*s", object->GetName().CStr(),
              static_cast<int>(className.size()), className.data());
    object->ChangeType(fresh);
  }
  return true;
}

bool ReloadObjectFromDocument(const EngineString& name, const MemberDocument* values, const EngineString* moduleText) {
  if (values == nullptr) return false;
  GameObject* object = FindObjectByName(name);
  if (object == nullptr) return false;
  LogDirect(0, 3, "GameObjects", __func__, "%s reloaded as %s", object->GetName().CStr(), name.CStr());
  if (moduleText != nullptr && !moduleText->Empty()) {
    ScriptModuleRegistry::Get().SetModuleText(object->GetName().View(), moduleText->View());
  }
  RegisterGameObjectTypes();
  // An entry that reads no type leaves the object as it was.
  ObjectType* type = MemberDocument::GetType(values) == MemberType::Object
                         ? NewObjectTypeFromMember(object->GetName().View(), values)
                         : nullptr;
  if (type != nullptr) {
    object->ChangeType(type);
    CountedObject::Release(type);
  }
  return true;
}

}  // namespace engine
