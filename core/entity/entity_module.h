#pragma once
// The entity core's start-up and shutdown, and what the entity module
// registers with the reflection system.
//
// EntityCoreModule::Init (after the job system, for the worlds' workers,
// and the script environment, for the class handlers): the default and
// suspended worlds, the update scheduler, the handlers of the entity
// reference, motion, path follower and velocity tracker classes, the
// per-frame reset of the frame marks and the room of the global entity
// array. Shutdown takes them down in reverse.
#include <cstdint>
#include <string_view>

namespace engine {

struct ServiceRegistry;
class DescriptorBase;
struct PropertyDesc;
class ModuleClassDesc;
struct TypeKey;

struct EntityCoreModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

struct EntityModule {
  // The name and category of the module's descriptor property.
  static constexpr const char* Name = "EntityModule";
  static constexpr const char* Category = "modules";

  // The module's descriptor type (an attach descriptor) in the module class
  // descriptor, and the module's type key; running it again adds nothing.
  // Always true.
  static bool RegisterModuleObject();

  // The module's descriptor property in a module class descriptor under a
  // name and category (the first of a name wins; the existing one is
  // returned), with the module's type key registered.
  static PropertyDesc* AddDescriptorProperty(ModuleClassDesc* desc, std::string_view name, std::string_view category);
  static PropertyDesc* AddOwnDescriptorProperty(ModuleClassDesc* desc);
  // The same without registering the type key.
  static PropertyDesc* AddDescriptorPropertyNoKey(ModuleClassDesc* desc);
  // Builds and inserts only: null when the name is taken (the new property
  // is freed, never handed out unowned).
  static PropertyDesc* AddDescriptorPropertyBare(ModuleClassDesc* desc, std::string_view name,
                                                 std::string_view category);
};

class ClassDesc;
class TaggedBinaryReader;

// The entity module's own class descriptor, made once (thread-safe) and
// listed in the global class list. It is a type registry (TypeRecordRegistry):
// its name-sorted member list holds the reflected member types that other
// modules declare in it.
ClassDesc* GetEntityModuleClassDesc();
// Reads a record tag and answers whether it is the attach descriptor's
// (every tag passes while the descriptor's tag check is off).
bool CheckModuleRecordTag(TaggedBinaryReader& reader);

// The module's type key, registered under the module type key by
// RegisterModuleObject.
TypeKey* GetEntityModuleTypeKey();

// The module's indexed entries (plain pointers). An index that is negative
// or not below the count reads as null rather than outside the array.
struct EngineArray;
EngineArray& EntityModuleEntries();
void* GetEntityModuleEntry(int32_t index);
class CompositeObject;
class MessageHandlerTable;

// The module's three object events and their handlers, registered once per
// table (EntityCoreModule::Init installs them in the object handler table):
// the attach descriptor applied at priority 10000 of the object's set-up,
// the event handed to the object's part of the module's type at 100 (a kind
// of the module's own), and the owning object handed to that part at
// 1000000 of the second set-up step.
int32_t GetApplyDescriptorEventKind();
int32_t GetPartEventKind();
int32_t GetPartOwnerEventKind();
void RegisterObjectEventHandlers(MessageHandlerTable* table);
bool DispatchApplyDescriptor(CompositeObject* object, void* argument);
// Whether the object handler table has the three, and how often any of them
// ran in the process (for the run's report).
bool EntityObjectEventsInstalled();
int32_t EntityObjectEventRuns();
bool DispatchEventToPart(CompositeObject* object, void* argument);
bool DispatchEventToPartWithOwner(CompositeObject* object, void* argument);

// The descriptor factory and copy of the module's property.
DescriptorBase* CreateModuleDescriptor();
bool CopyModuleDescriptor(DescriptorBase* to, const DescriptorBase* from);

}  // namespace engine
