/*
 * Creates the shared class descriptor for object types once, and adds component types to whichever
 * class descriptor the caller passes. AddComponentProperty lists the property first and registers
 * its type key afterwards.
 */
#include "core/reflection/object_type_registry.h"

#include <new>

#include "core/reflection/type_key.h"
#include "engine/atomics.h"
#include "engine/memory.h"

namespace engine {

namespace {
int32_t g_navDescState = 0;
ModuleClassDesc* g_navDesc = nullptr;
}  // namespace

ModuleClassDesc* GetNavClassDesc() {
  RunOnce(&g_navDescState, [] {
    void* block = EngineAlloc(sizeof(ModuleClassDesc), alignof(ModuleClassDesc));
    if (block == nullptr) return;
    ModuleClassDesc* desc = ::new (block) ModuleClassDesc("ObjectTypes", "types/");
    // The release store pairs with the acquire load below, so a thread that sees the pointer also
    // sees the constructed object. If the allocation failed, the pointer stays null and the getter
    // returns null.
    __atomic_store_n(&g_navDesc, desc, __ATOMIC_RELEASE);
  });
  return __atomic_load_n(&g_navDesc, __ATOMIC_ACQUIRE);
}

PropertyDesc* AddComponentProperty(ModuleClassDesc* desc, std::string_view name, std::string_view category,
                                   const ComponentPropertyRow& row) {
  if (desc == nullptr) return nullptr;
  ComponentTypeInfo withoutKey = row.info;
  withoutKey.typeKey = nullptr;  // registered below, under the row's parent
  PropertyDesc* property = RegisterComponentType(desc, name, category, withoutKey);
  if (property == nullptr) return nullptr;
  if (property->createComponent == nullptr) property->createComponent = row.info.createComponent;
  // Gives back the key withheld from RegisterComponentType above, unless the listed property
  // already has one.
  if (property->typeKey == nullptr) property->typeKey = row.info.typeKey;
  if (row.info.typeKey != nullptr && !row.info.typeKey->IsSet()) {
    desc->Types()->Register(row.info.typeKey, row.parentKey != nullptr ? row.parentKey : GetModuleTypeKey());
  }
  return row.returnsProperty ? property : nullptr;
}

}  // namespace engine
