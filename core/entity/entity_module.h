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

namespace engine {

class ServiceRegistry;
class DescriptorBase;
struct PropertyDesc;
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
};

// The module's type key, registered under the module type key by
// RegisterModuleObject.
TypeKey* GetEntityModuleTypeKey();
// The descriptor factory and copy of the module's property.
DescriptorBase* CreateModuleDescriptor();
bool CopyModuleDescriptor(DescriptorBase* to, const DescriptorBase* from);

}  // namespace engine
