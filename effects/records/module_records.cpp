#include "effects/records/module_records.h"

#include "effects/runtime/effect_instance.h"
#include "effects/types/effect_types.h"

namespace engine::effects {

EFFECT_RECORD_LEVEL_DEFINITIONS(EntryDescriptorBase, TypedDescriptor, 0u)
EFFECT_RECORD_LEVEL_DEFINITIONS(EntryDescriptor, EntryDescriptorBase, 0x09e8d38cu)
EFFECT_RECORD_LEVEL_DEFINITIONS(EntryTableModuleDescriptor, EffectDescriptorBase, 0xf65affd4u)
EFFECT_RECORD_LEVEL_DEFINITIONS(NamedModuleListDescriptor, EffectDescriptorBase, 0x87b706bfu)
EFFECT_RECORD_LEVEL_DEFINITIONS(CompoundEffectDescriptor, EffectDescriptorBase, 0xa6a8c6bfu)
EFFECT_RECORD_LEVEL_DEFINITIONS(EffectModuleSetDescriptor, TypedDescriptor, 0x32a03147u)

namespace {

TypeKey g_entryTableKey;
TypeKey g_moduleListKey;
TypeKey g_compoundKey;

template <class D>
TypeFunctions ModuleFunctions(TypeKey* key) {
  return TypeFunctions{&MakeDescriptor<D>, &CopyDescriptorAs<D>, &MakeInstance<EffectInstance>, key, &EffectTypeKey()};
}

template <class D>
TypeFunctions EntryFunctions() {
  return TypeFunctions{&MakeDescriptor<D>, &CopyDescriptorAs<D>};
}

}  // namespace

void RegisterModuleRecordTypes() {
  if (TypeCatalogue* entries = GetTableEntryClassDesc()) {
    RegisterTypeFactories(entries, EntryDescriptorBaseTypeName, RootTypeName, EntryFunctions<EntryDescriptorBase>());
    RegisterTypeFactories(entries, EntryDescriptorTypeName, EntryDescriptorBaseTypeName,
                          EntryFunctions<EntryDescriptor>());
  }
  TypeCatalogue* modules = GetEffectModuleClassDesc();
  RegisterType(modules, EntryTableModuleTypeName, BaseEffectTypeName,
               ModuleFunctions<EntryTableModuleDescriptor>(&g_entryTableKey));
  RegisterType(modules, NamedModuleListTypeName, BaseEffectTypeName,
               ModuleFunctions<NamedModuleListDescriptor>(&g_moduleListKey));
  RegisterType(modules, CompoundEffectTypeName, BaseEffectTypeName,
               ModuleFunctions<CompoundEffectDescriptor>(&g_compoundKey));
}

}  // namespace engine::effects
