#pragma once
// Game objects: the native half of a scripted world object, made from an
// ObjectType. An object owns one component instance (an object part) per
// entry of its type's component table, an instance of the type's script
// class, and lives in the object registry from creation until the
// registry's purge deletes it. Derived classes override the virtual
// operations and call the base forms.
//
// Script events (members the script classes declare, raised without
// arguments) run on the components' script objects first, in component
// order (Destroyed: in reverse), then on the object's.
#include <cstdint>

#include "core/objects/object_part.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_removal.h"
#include "engine/array.h"
#include "engine/string.h"
#include "gameobjects/object_type.h"

namespace engine {

struct SpawnRecord;

namespace script_events {
inline constexpr uint32_t Created = 0x1b1776b6u;
inline constexpr uint32_t Initialized = 0x663653dcu;
inline constexpr uint32_t Destroyed = 0x607c82f2u;
inline constexpr uint32_t Started = 0x3cce2b5eu;
inline constexpr uint32_t TypeChanged = 0xa6a43f12u;
}  // namespace script_events

// The engine mode word of world loads: bit 2 while objects are built in a
// batch.
inline constexpr uint32_t EngineModeBatchCreation = 0x2u;
extern uint32_t EngineModeFlags;

struct ObjectCreateParams {
  const SpawnRecord* record = nullptr;
  EngineString strings[4];
  int32_t value0 = 0;
  int32_t value1 = -1;
  uint8_t noStart = 0;
};

// Writes configured values into a script object: every data member of the
// object's class declared as an int, enum, bool, float or text receives the
// value under its name, converted to that type. Members without a value,
// values that do not convert and object members are left alone. The count
// of members written.
int32_t WriteConfiguredFields(const DocumentTable& values, ScriptObject* object);

// Moves a script object to another class, its field values carried by
// member name where the new class declares a data member of that name and
// value type; the other fields start empty. False (nothing changed) for a
// null or destroyed object or no class.
bool MigrateScriptObject(ScriptObject* object, const ClassRef& newClass);

class GameObject : public CompositeObject, public RegisteredObject {
 public:
  // Lifecycle bits of objectFlags after the registry's four; higher bits
  // come from NewObjectFlagBit.
  static constexpr uint32_t ScriptsReleased = 0x10;
  static constexpr uint32_t FieldsPending = 0x20;
  static constexpr uint32_t ScriptEventsOff = 0x40;

  GameObject() noexcept = default;
  ~GameObject() override;

  // The common creation step after the type is set: flags, Init, Created,
  // the start when a world runs, registration.
  bool Create(const ObjectCreateParams& params);

  virtual bool Init(const ObjectCreateParams& params);
  // The base takes the record's name (when it has one).
  virtual void ApplySpawnRecord(const SpawnRecord* record);
  virtual void ChangeType(ObjectType* newType);
  void Teardown() override;
  const EngineString& RegisteredName() const override { return GetName(); }
  virtual void Shutdown();
  virtual void Start();
  virtual bool CreateScripts() { return CreateScriptObject(); }
  virtual bool RegistersFirst() const { return false; }
  virtual void OnWorldUnload() {}
  virtual const char* GetDisplayName() const;

  bool CreateScriptObject();
  // Links, pending fields, the initialize hooks and Initialized.
  int32_t Initialize();
  void ApplyPendingFields();
  // The configured field values of the type into the object's script
  // object, then those of each component's descriptor into the component's.
  void AssignScriptFields();
  // Releases the script side (Destroyed raised once).
  void ReleaseScripts();
  // The script-facing destroy. Between frames a registered object is torn
  // down at once. While frame jobs run in a running world the whole of it
  // waits for the registry's flush at the frame's end (the script side
  // stays until then); while they run with no world to defer to, the
  // registry's request and the script side go at once, reported as a
  // script error.
  void Destroy();

  // Raises a script event on the components' script objects, then on the
  // object's (nothing with ScriptEventsOff).
  void RaiseEvent(uint32_t event);

  ObjectType* Type() const { return type.GetAs<ObjectType>(); }
  int32_t ComponentCount() const { return parts.count; }
  RefHolderBase* ComponentAt(int32_t index) const { return PartAt(index); }
  // The component providing a type index, through the table's slot map.
  RefHolderBase* FindComponent(int32_t typeIndex) const;

  CountedRef type;  // ObjectType
  const ComponentTable* componentTable = nullptr;

 private:
  void InstantiateComponents();
  void RebindComponents(const ComponentTable& newTable, EngineArray* created);
  void ReleaseComponents();
};

// The owner's component instances for `entries`, as an object makes them:
// `instances` (empty, or released by the caller) resized to the entry
// count, slot i made from entry i (null where none could be made). False,
// nothing made, when the array cannot grow.
bool CreateComponentInstances(const ComponentTable& entries, EngineArray* instances, GameObject* owner);

// Creates an object of the type: the factory (null: a plain GameObject),
// the type set, GameObject::Create; on failure the object is torn down and
// deleted and null returned.
using GameObjectFactory = GameObject* (*)();
GameObject* CreateObject(ObjectType* type, const ObjectCreateParams& params, GameObjectFactory factory = nullptr);

// Hook kinds of the object lifecycle (drawn once each).
int32_t InitHookKind();
int32_t PostScriptHookKind();
int32_t InitializeHookKind();
int32_t TeardownHookKind();

// Global switches: new objects raise no script events; objects created
// while a world runs are not started; type changes raise no TypeChanged.
extern uint8_t SuppressScriptEvents;
void SetSuppressAutoStart(uint8_t value);
bool AutoStartSuppressed();
void SetSuppressTypeChangeEvent(uint8_t value);

// The script objects being assembled or run, innermost last.
void PushScriptContext(ScriptObject* object);
void PopScriptContext();
GameObject* CurrentContextObject();
// The stack's depth and its entries, 0 the outermost; null past the depth.
int32_t ScriptContextDepth();
ScriptObject* ScriptContextAt(int32_t index);
// The game object behind a script object of a game object, or null (none,
// destroyed, or the object is gone).
GameObject* GameObjectOfScript(ScriptObject* object);

// The object model's removal listeners (core/objects/object_removal.h) under
// the names the game objects used; a teardown tells them first.
using ObjectRemovalListener = ObjectRemovalListeners::Listener;
inline bool AddObjectRemovalListener(ObjectRemovalListener listener) { return ObjectRemovalListeners::Add(listener); }
inline void RemoveObjectRemovalListener(ObjectRemovalListener listener) { ObjectRemovalListeners::Remove(listener); }

// A new flag bit for objectFlags (0x80, 0x100, ...); 0, with a fatal log,
// once bit 31 has been handed out.
uint32_t NewObjectFlagBit();
// Hands the bits out again from the first. Only once every holder of a bit
// has shut down and no object carries one (modules brought down before
// they start again).
void ResetObjectFlagBits();


}  // namespace engine
