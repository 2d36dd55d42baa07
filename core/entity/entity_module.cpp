/*
 * Starts and stops the entity core, and gives the object model a descriptor type whose part on an
 * object hears that object's events. EntityCoreModule::Init registers the descriptor property,
 * makes the worlds and the update scheduler, registers the script handlers and last of all puts
 * the event handlers into the object handler table. The key from GetEntityModuleTypeKey joins the
 * two halves: the descriptor properties carry it, and the event handlers find the part on an
 * object by it. Shutdown takes down the script side first, then the scheduler, then the worlds.
 */
#include "core/entity/entity_module.h"

#include <atomic>
#include <new>

#include "core/entity/entity.h"
#include "core/entity/entity_classes.h"
#include "core/entity/entity_world.h"
#include "core/entity/update_timer.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "core/objects/typed_descriptor.h"
#include "core/reflection/class_desc.h"
#include "core/startup/module_entry_points.h"
#include "engine/array.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

// Each start-up step with its two fixed texts.
bool Step(bool ok, const char* text) {
  if (!ok) LogFatal("Entity core start-up failed", text);
  return ok;
}

}  // namespace

ClassDesc* GetEntityModuleClassDesc() {
  // Made on the first call and shared by all later ones; it is not deleted here.
  static ClassDesc* desc = new TypeRecordRegistry(EntityModule::Name, NoneTypeName, ModuleClassFolder);
  return desc;
}

bool CheckModuleRecordTag(TaggedBinaryReader& reader) {
  // The tag is read in either case, so the reader moves past it even when no particular tag is
  // expected. With NoRecordTag expected any outcome passes; otherwise the tag must match and the
  // read must not have failed.
  const uint32_t expected = NamedDescriptor::TagCheck();
  uint32_t tag = NoRecordTag;
  reader.ReadTag(&tag);
  return expected == NoRecordTag || (tag == expected && !reader.Failed());
}

TypeKey* GetEntityModuleTypeKey() {
  static TypeKey key;
  return &key;
}

namespace {

// Gives the array an owner that frees its storage when the static is destroyed. The pointers held
// in it are not deleted.
struct ModuleEntries {
  EngineArray items;  // void*
  ~ModuleEntries() { items.Free(); }
};

}  // namespace

EngineArray& EntityModuleEntries() {
  static ModuleEntries entries;
  return entries.items;
}

void* GetEntityModuleEntry(int32_t index) {
  const EngineArray& items = EntityModuleEntries();
  if (index < 0 || index >= items.count) return nullptr;
  return ArrayAt<void*>(items, index);
}

DescriptorBase* CreateModuleDescriptor() { return new NamedDescriptor(); }

// A null pointer or a descriptor of another type on either side fails its cast, so the copy is
// refused with false before CopyFrom sees it.
bool CopyModuleDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<NamedDescriptor*>(to);
  const auto* source = dynamic_cast<const NamedDescriptor*>(from);
  return target != nullptr && source != nullptr && NamedDescriptor::CopyFrom(target, source);
}

// The attach descriptor is applied as the object sets up, and the part
// hears of its owner once the set-up is through: those two events are the
// object model's own set-up kinds, so they run for every object made.
int32_t GetApplyDescriptorEventKind() { return GetObjectSetupMessageKind(); }
int32_t GetPartEventKind() {
  // The static keeps the index drawn on the first call; a new one per call would leave the handler
  // registered under a kind that no later caller gets.
  static const int32_t kind = NewTypeIndex();
  return kind;
}
int32_t GetPartOwnerEventKind() { return GetObjectSecondSetupMessageKind(); }

namespace {

// Null both for a null object and for one without a part under the module's key, so the handlers
// below need a single check.
RefHolderBase* ModulePart(CompositeObject* object) {
  return object != nullptr ? object->FindPart(GetEntityModuleTypeKey()) : nullptr;
}

}  // namespace

namespace {
// Raised on entry by all three handlers, so runs on objects without the module's part count too.
std::atomic<int32_t> g_eventRuns{0};
}  // namespace

int32_t EntityObjectEventRuns() { return g_eventRuns.load(std::memory_order_relaxed); }
bool EntityObjectEventsInstalled() { return GetObjectHandlerTable()->HasClass(GetEntityModuleClassBit()); }

// An object without a transform holder, or a holder without a named descriptor, has nothing to
// apply and counts as success. False comes only from ApplyNamedDescriptor itself.
bool DispatchApplyDescriptor(CompositeObject* object, void*) {
  g_eventRuns.fetch_add(1, std::memory_order_relaxed);
  auto* holder = dynamic_cast<TransformHolder*>(ModulePart(object));
  if (holder == nullptr) return true;
  const auto* descriptor = dynamic_cast<const NamedDescriptor*>(holder->descriptor.Get());
  return descriptor == nullptr || holder->ApplyNamedDescriptor(*descriptor);
}

bool DispatchEventToPart(CompositeObject* object, void* argument) {
  g_eventRuns.fetch_add(1, std::memory_order_relaxed);
  if (RefHolderBase* part = ModulePart(object)) part->OnObjectEvent(argument);
  return true;
}

// Hands the part the object itself; the event's argument is dropped, unlike in
// DispatchEventToPart.
bool DispatchEventToPartWithOwner(CompositeObject* object, void*) {
  g_eventRuns.fetch_add(1, std::memory_order_relaxed);
  if (RefHolderBase* part = ModulePart(object)) part->OnObjectEventWithOwner(object);
  return true;
}

void RegisterObjectEventHandlers(MessageHandlerTable* table) {
  // Nothing is inserted unless MarkClass accepts the module's class bit, the same bit
  // EntityObjectEventsInstalled looks up.
  if (table == nullptr || !table->MarkClass(GetEntityModuleClassBit())) return;
  table->Insert(GetApplyDescriptorEventKind(), 10000, &DispatchApplyDescriptor);
  table->Insert(GetPartEventKind(), 100, &DispatchEventToPart);
  table->Insert(GetPartOwnerEventKind(), 1000000, &DispatchEventToPartWithOwner);
}

namespace {

ComponentTypeInfo ModuleTypeInfo(TypeKey* key) {
  ComponentTypeInfo info;
  info.create = &CreateModuleDescriptor;
  info.copy = &CopyModuleDescriptor;
  // Descriptors of this type can be created and copied, but asking the type for a component yields
  // null.
  info.createComponent = [](const DescriptorBase*) -> void* { return nullptr; };
  info.typeKey = key;
  return info;
}

}  // namespace

PropertyDesc* EntityModule::AddDescriptorProperty(ModuleClassDesc* desc, std::string_view name,
                                                  std::string_view category) {
  return RegisterComponentType(desc, name, category, ModuleTypeInfo(GetEntityModuleTypeKey()));
}

PropertyDesc* EntityModule::AddOwnDescriptorProperty(ModuleClassDesc* desc) {
  return AddDescriptorProperty(desc, Name, Category);
}

PropertyDesc* EntityModule::AddDescriptorPropertyNoKey(ModuleClassDesc* desc) {
  PropertyDesc* property = RegisterComponentType(desc, Name, Category, ModuleTypeInfo(nullptr));
  // The type was registered with a null key, so the property gets the module's key here. One that
  // already carries a key keeps it.
  if (property != nullptr && property->typeKey == nullptr) property->typeKey = GetEntityModuleTypeKey();
  return property;
}

// Makes the property and inserts it directly instead of going through RegisterComponentType. Once
// inserted it is left to the class description; a refused one is still ours and is deleted, so the
// caller gets either an inserted property or null.
PropertyDesc* EntityModule::AddDescriptorPropertyBare(ModuleClassDesc* desc, std::string_view name,
                                                      std::string_view category) {
  if (desc == nullptr) return nullptr;
  PropertyDesc* property = NewComponentProperty(name, category, ModuleTypeInfo(GetEntityModuleTypeKey()));
  if (property == nullptr) return nullptr;
  if (!desc->InsertProperty(property)) {
    delete property;
    return nullptr;
  }
  return property;
}

bool EntityModule::RegisterModuleObject() {
  // A second run finds the handler there already.
  ScriptEnvironment* environment = GetScriptEnvironment();
  // The count check keeps the handler from being registered twice; without a script environment
  // the step is skipped and the descriptor property is still added.
  if (environment != nullptr && environment->HandlerCount(TransformHolderRefClassHash) == 0) {
    RegisterTransformHolderRefHandler(environment);
  }
  AddOwnDescriptorProperty(GetModuleClassDesc());
  return true;
}

bool EntityCoreModule::Init(ServiceRegistry*) {
  // The object module has no start-up of its own yet: its first step runs
  // here.
  if (!Step(EntityModule::RegisterModuleObject(), "The entity module's descriptor type could not be registered.")) {
    return false;
  }
  // Each step runs only if the one before it succeeded: a failed Step logs its text and ends the
  // start-up, so no script handler is registered without worlds and a scheduler.
  if (!Step(CreateEntityWorlds(), "The entity worlds could not be made.")) return false;
  if (!Step(CreateEntityUpdateScheduler(), "The entity update scheduler could not be made.")) return false;
  ScriptEnvironment* environment = GetScriptEnvironment();
  RegisterEntityRefHandlers(environment);
  RegisterMotionHandler(environment);
  RegisterPathFollowerHandler(environment);
  RegisterVelocityTrackerHandler(environment);
  RegisterEntityScriptFunctions(environment);
  // The object events reach the module's parts of every object the object
  // model makes from here on.
  RegisterObjectEventHandlers(GetObjectHandlerTable());
  return true;
}

void EntityCoreModule::Shutdown(ServiceRegistry*) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  UnregisterEntityScriptFunctions(environment);
  // These forms take no environment and do nothing when there is none, so they need no check here.
  UnregisterVelocityTrackerHandler();
  UnregisterMotionHandler();
  UnregisterPathFollowerHandler();
  UnregisterEntityRefHandlers();
  // The object module, which would take it down, has no shutdown yet.
  if (environment != nullptr) UnregisterTransformHolderRefHandler(environment);
  // The scheduler goes before the worlds, the reverse of the order in which Init made them.
  DestroyEntityUpdateScheduler();
  DestroyEntityWorlds();
}

bool InitEntityCoreModule(ServiceRegistry* registry) { return EntityCoreModule::Init(registry); }
void ShutdownEntityCoreModule(ServiceRegistry* registry) { EntityCoreModule::Shutdown(registry); }

}  // namespace engine
