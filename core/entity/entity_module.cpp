#include "core/entity/entity_module.h"

#include "core/entity/entity.h"
#include "core/entity/entity_classes.h"
#include "core/entity/entity_world.h"
#include "core/entity/update_timer.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/typed_descriptor.h"
#include "core/reflection/class_desc.h"
#include "core/startup/module_entry_points.h"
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

TypeKey* GetEntityModuleTypeKey() {
  static TypeKey key;
  return &key;
}

DescriptorBase* CreateModuleDescriptor() { return new NamedDescriptor(); }

bool CopyModuleDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<NamedDescriptor*>(to);
  const auto* source = dynamic_cast<const NamedDescriptor*>(from);
  return target != nullptr && source != nullptr && NamedDescriptor::CopyFrom(target, source);
}

bool EntityModule::RegisterModuleObject() {
  // A second run finds the handler there already.
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment != nullptr && environment->HandlerCount(TransformHolderRefClassHash) == 0) {
    RegisterTransformHolderRefHandler(environment);
  }
  ComponentTypeInfo info;
  info.create = &CreateModuleDescriptor;
  info.copy = &CopyModuleDescriptor;
  info.createComponent = [](const DescriptorBase*) -> void* { return nullptr; };
  info.typeKey = GetEntityModuleTypeKey();
  RegisterComponentType(GetModuleClassDesc(), Name, Category, info);
  return true;
}

bool EntityCoreModule::Init(ServiceRegistry*) {
  // The object module has no start-up of its own yet: its first step runs
  // here.
  if (!Step(EntityModule::RegisterModuleObject(), "The entity module's descriptor type could not be registered.")) {
    return false;
  }
  if (!Step(CreateEntityWorlds(), "The entity worlds could not be made.")) return false;
  if (!Step(CreateEntityUpdateScheduler(), "The entity update scheduler could not be made.")) return false;
  ScriptEnvironment* environment = GetScriptEnvironment();
  RegisterEntityRefHandlers(environment);
  RegisterMotionHandler(environment);
  RegisterPathFollowerHandler(environment);
  RegisterVelocityTrackerHandler(environment);
  RegisterEntityScriptFunctions(environment);
  return true;
}

void EntityCoreModule::Shutdown(ServiceRegistry*) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  UnregisterEntityScriptFunctions(environment);
  UnregisterVelocityTrackerHandler();
  UnregisterMotionHandler();
  UnregisterPathFollowerHandler();
  UnregisterEntityRefHandlers();
  // The object module, which would take it down, has no shutdown yet.
  if (environment != nullptr) UnregisterTransformHolderRefHandler(environment);
  DestroyEntityUpdateScheduler();
  DestroyEntityWorlds();
}

bool InitEntityCoreModule(ServiceRegistry* registry) { return EntityCoreModule::Init(registry); }
void ShutdownEntityCoreModule(ServiceRegistry* registry) { EntityCoreModule::Shutdown(registry); }

}  // namespace engine
