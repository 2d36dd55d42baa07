#include "effects/types/effect_types.h"

#include <new>

#include "effects/runtime/effect_group_instance.h"
#include "effects/runtime/flare_effect_instance.h"
#include "effects/runtime/mesh_effect_instance.h"
#include "effects/types/catalogues.h"

namespace engine::effects {

namespace {

// Factories: allocation failure gives null without a message.
template <class D>
TypedDescriptor* MakeDescriptor() {
  try {
    return new D();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

template <class I>
TypedInstance* MakeInstance() {
  try {
    return new I();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

TypedInstance* MakeNoInstance() { return nullptr; }

}  // namespace

TypeKey& EffectTypeKey() {
  static TypeKey key;
  return key;
}
TypeKey& TimedEffectTypeKey() {
  static TypeKey key;
  return key;
}
TypeKey& EffectGroupTypeKey() {
  static TypeKey key;
  return key;
}
TypeKey& MeshEffectTypeKey() {
  static TypeKey key;
  return key;
}
TypeKey& FlareEffectTypeKey() {
  static TypeKey key;
  return key;
}
TypeKey& FlareElementTypeKey() {
  static TypeKey key;
  return key;
}

void RegisterObjectEffectTypes() {
  TypeCatalogue* effects = GetEffectModuleClassDesc();
  RegisterType(effects, BaseEffectTypeName, RootTypeName,
               TypeFunctions{&MakeDescriptor<EffectDescriptorBase>, nullptr, &MakeInstance<EffectInstance>,
                             &EffectTypeKey(), nullptr});
  RegisterType(effects, TimedEffectTypeName, BaseEffectTypeName,
               TypeFunctions{&MakeDescriptor<EffectModuleDescriptor>, nullptr, &MakeInstance<TimedEffectInstance>,
                             &TimedEffectTypeKey(), &EffectTypeKey()});
  RegisterType(effects, EffectGroupTypeName, BaseEffectTypeName,
               TypeFunctions{&MakeDescriptor<EffectGroupDescriptor>, nullptr, &MakeInstance<EffectGroupInstance>,
                             &EffectGroupTypeKey(), &EffectTypeKey()});
  RegisterType(effects, MeshEffectTypeName, BaseEffectTypeName,
               TypeFunctions{&MakeDescriptor<MeshEffectDescriptor>, nullptr, &MakeInstance<MeshEffectInstance>,
                             &MeshEffectTypeKey(), &EffectTypeKey()});
  RegisterType(effects, FlareEffectTypeName, BaseEffectTypeName,
               TypeFunctions{&MakeDescriptor<FlareEffectDescriptor>, nullptr, &MakeInstance<FlareEffectInstance>,
                             &FlareEffectTypeKey(), &EffectTypeKey()});
}

void RegisterFlareElementTypes() {
  TypeCatalogue* elements = GetFlareElementClassDesc();
  RegisterType(elements, FlareElementRootTypeName, RootTypeName,
               TypeFunctions{&MakeDescriptor<FlareElementDescriptor>, nullptr, &MakeNoInstance,
                             &FlareElementTypeKey(), nullptr});
  RegisterTypeUnkeyed(elements, FlareElementTypeName, FlareElementRootTypeName,
                      TypeFunctions{&MakeDescriptor<FlareElementDescriptor>, nullptr,
                                    &MakeInstance<FlareElementInstance>, nullptr, nullptr});
}

}  // namespace engine::effects
