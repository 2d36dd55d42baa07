#include "effects/types/effect_types.h"

#include <new>

#include "effects/modules/effect_modules.h"

#include "effects/particles/emitter_settings.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/records/module_records.h"
#include "effects/records/particle_state_records.h"
#include "effects/runtime/effect_group_instance.h"
#include "effects/runtime/entry_table_instance.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/runtime/flare_effect_instance.h"
#include "effects/runtime/mesh_effect_instance.h"
#include "effects/types/catalogues.h"
#include "effects/types/track_players.h"

namespace engine {

namespace {

TypedInstance* MakeNoInstance() { return nullptr; }

}  // namespace

// The base and timed effect types are the effect descriptor base and the
// effect module descriptor: one key each, registered by its getter on first
// use after its parent, so a type registered under either before the
// catalogue's own start-up still files under its chain.
TypeKey& EffectTypeKey() { return *GetEffectDescriptorTypeKey(); }
TypeKey& TimedEffectTypeKey() { return *GetEffectModuleDescriptorTypeKey(); }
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
TypeKey& ParticleSystemTypeKey() {
  static TypeKey key;
  return key;
}
TypeKey& GpuParticleEffectTypeKey() {
  static TypeKey key;
  return key;
}

template <class D, class I>
TypeFunctions Functions(TypeKey* key, const TypeKey* parent) {
  return TypeFunctions{&MakeDescriptor<D>, &CopyDescriptorAs<D>, &MakeInstance<I>, key, parent};
}

TypeFunctions BaseEffectType::Functions() {
  return engine::Functions<EffectDescriptorBase, EffectInstance>(&EffectTypeKey(), nullptr);
}
TypeFunctions TimedEffectType::Functions() {
  return engine::Functions<EffectModuleDescriptor, TimedEffectInstance>(&TimedEffectTypeKey(), &EffectTypeKey());
}
TypeFunctions EffectGroupType::Functions() {
  return engine::Functions<EffectGroupDescriptor, EffectGroupInstance>(&EffectGroupTypeKey(), &EffectTypeKey());
}
TypeFunctions ParticleSystemType::Functions() {
  return engine::Functions<ParticleSystemDescriptor, ParticleSystemInstance>(&ParticleSystemTypeKey(),
                                                                            &TimedEffectTypeKey());
}
TypeFunctions MeshEffectType::Functions() {
  return engine::Functions<MeshEffectDescriptor, MeshEffectInstance>(&MeshEffectTypeKey(), &EffectTypeKey());
}
TypeFunctions FlareEffectType::Functions() {
  return engine::Functions<FlareEffectDescriptor, FlareEffectInstance>(&FlareEffectTypeKey(), &EffectTypeKey());
}
TypeFunctions GpuParticleEffectType::Functions() {
  return engine::Functions<GpuParticleEffectDescriptor, GpuParticleEffectInstance>(&GpuParticleEffectTypeKey(),
                                                                                  &EffectTypeKey());
}
TypeFunctions EmitterBaseType::Functions() {
  return TypeFunctions{&MakeDescriptor<EmitterDescriptorBase>, &CopyDescriptorAs<EmitterDescriptorBase>};
}
TypeFunctions CpuEmitterType::Functions() {
  return TypeFunctions{&MakeDescriptor<EmitterSettings>, &CopyDescriptorAs<EmitterSettings>};
}
TypeFunctions GpuEmitterType::Functions() {
  return TypeFunctions{&MakeDescriptor<GpuEmitterDescriptor>, &CopyDescriptorAs<GpuEmitterDescriptor>};
}
TypeFunctions FlareElementRootType::Functions() {
  return TypeFunctions{&MakeDescriptor<FlareElementDescriptorBase>, &CopyDescriptorAs<FlareElementDescriptorBase>,
                       &MakeNoInstance, &FlareElementTypeKey(), nullptr};
}
TypeFunctions FlareElementType::Functions() {
  return TypeFunctions{&MakeDescriptor<FlareElementDescriptor>, &CopyDescriptorAs<FlareElementDescriptor>,
                       &MakeInstance<FlareElementInstance>, nullptr, nullptr};
}

void RegisterObjectEffectTypes() {
  TypeCatalogue* effects = GetEffectModuleClassDesc();
  RegisterNamedType<BaseEffectType>(effects);
  RegisterNamedType<TimedEffectType>(effects);
  RegisterNamedType<EffectGroupType>(effects);
  RegisterNamedType<ParticleSystemType>(effects);
  RegisterNamedType<MeshEffectType>(effects);
  RegisterNamedType<FlareEffectType>(effects);
}

void RegisterEmitterTypes() {
  TypeCatalogue* emitters = GetEmitterClassDesc();
  RegisterNamedMemberType<EmitterBaseType>(emitters);
  RegisterNamedMemberType<CpuEmitterType>(emitters);
  RegisterNamedMemberType<GpuEmitterType>(emitters);
}

void RegisterGpuParticleEffectType() { RegisterNamedType<GpuParticleEffectType>(GetEffectModuleClassDesc()); }

namespace {

TypeKey g_entryTableKey;
TypeKey g_moduleListKey;
TypeKey g_compoundKey;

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
               Functions<EntryTableModuleDescriptor, EntryTableInstance>(&g_entryTableKey, &EffectTypeKey()));
  RegisterType(modules, NamedModuleListTypeName, BaseEffectTypeName,
               Functions<NamedModuleListDescriptor, EffectInstance>(&g_moduleListKey, &EffectTypeKey()));
  RegisterType(modules, CompoundEffectTypeName, BaseEffectTypeName,
               Functions<CompoundEffectDescriptor, EffectInstance>(&g_compoundKey, &EffectTypeKey()));
}

namespace {

// One player class per track type; the players of one layout differ only
// in their identity.
template <int Kind, int Run>
class PlainScalarPlayer final : public ParameterTrackPlayer {};
template <int Kind, int Run>
class IndirectScalarPlayer final : public IndirectParameterTrackPlayer {};
template <int Kind, int Run>
class TimedScalarPlayer final : public TimedParameterTrackPlayer {};

template <int Kind, int Run>
TypedInstance* MakeScalarPlayer() {
  try {
    if constexpr (Kind == 1) {
      return new PlainScalarPlayer<Kind, Run>();
    } else if constexpr (Kind == 2 || Kind == 3) {
      return new TimedScalarPlayer<Kind, Run>();
    } else {
      return new IndirectScalarPlayer<Kind, Run>();
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// One run: kinds 1 to 6.
template <int Run>
void RegisterRun(TypeCatalogue* catalogue) {
  RegisterNamedTypeUnkeyed<ScalarTrackType<1, Run>>(catalogue);
  RegisterNamedTypeUnkeyed<ScalarTrackType<2, Run>>(catalogue);
  RegisterNamedTypeUnkeyed<ScalarTrackType<3, Run>>(catalogue);
  RegisterNamedTypeUnkeyed<ScalarTrackType<4, Run>>(catalogue);
  RegisterNamedTypeUnkeyed<ScalarTrackType<5, Run>>(catalogue);
  RegisterNamedTypeUnkeyed<ScalarTrackType<6, Run>>(catalogue);
}

class PlainColourPlayer final : public Float4TrackPlayer {};

}  // namespace

template <int Kind, int Run>
TypeFunctions ScalarTrackType<Kind, Run>::Functions() {
  return TypeFunctions{&MakeDescriptor<TrackDescriptorOf<Kind>>, &CopyDescriptorAs<TrackDescriptorOf<Kind>>,
                       &MakeScalarPlayer<Kind, Run>, nullptr, nullptr};
}
template struct ScalarTrackType<1, 1>;
template struct ScalarTrackType<2, 1>;
template struct ScalarTrackType<3, 1>;
template struct ScalarTrackType<4, 1>;
template struct ScalarTrackType<5, 1>;
template struct ScalarTrackType<6, 1>;
template struct ScalarTrackType<1, 2>;
template struct ScalarTrackType<2, 2>;
template struct ScalarTrackType<3, 2>;
template struct ScalarTrackType<4, 2>;
template struct ScalarTrackType<5, 2>;
template struct ScalarTrackType<6, 2>;
template struct ScalarTrackType<1, 3>;
template struct ScalarTrackType<2, 3>;
template struct ScalarTrackType<3, 3>;
template struct ScalarTrackType<4, 3>;
template struct ScalarTrackType<5, 3>;
template struct ScalarTrackType<6, 3>;

TypeFunctions FirstFloat4TrackType::Functions() {
  return TypeFunctions{&MakeDescriptor<TrackDescriptorOf<11>>, &CopyDescriptorAs<TrackDescriptorOf<11>>,
                       &MakeInstance<PlainColourPlayer>, nullptr, nullptr};
}
TypeFunctions SecondFloat4TrackType::Functions() {
  return TypeFunctions{&MakeDescriptor<TrackDescriptorOf<12>>, &CopyDescriptorAs<TrackDescriptorOf<12>>,
                       &MakeInstance<TimedFloat4TrackPlayer>, nullptr, nullptr};
}

void RegisterTrackTypes() {
  TypeCatalogue* scalars = GetParameterTrackClassDesc();
  RegisterRun<1>(scalars);
  RegisterRun<2>(scalars);
  RegisterRun<3>(scalars);
  TypeCatalogue* colours = GetFloat4TrackClassDesc();
  RegisterNamedTypeUnkeyed<FirstFloat4TrackType>(colours);
  RegisterNamedTypeUnkeyed<SecondFloat4TrackType>(colours);
}

namespace {

template <class D>
void InitialiseMember(TypedMemberDesc* member) {
  if (member == nullptr) return;
  member->createDescriptor = &MakeDescriptor<D>;
  member->copyDescriptor = &CopyDescriptorAs<D>;
}

constexpr EffectMemberInitialiser g_memberInitialisers[EffectMemberInitialiserCount] = {
    &InitialiseMember<EmitterDescriptorBase>,
    &InitialiseMember<EmitterSettings>,
    &InitialiseMember<GpuEmitterDescriptor>,
    &InitialiseMember<EffectDescriptorBase>,
    &InitialiseMember<EffectModuleDescriptor>,
    &InitialiseMember<FlareEffectDescriptor>,
    // run 2 (its types of one kind share one layout with the other runs)
    &InitialiseMember<TrackDescriptorOf<1>>,
    &InitialiseMember<TrackDescriptorOf<3>>,
    &InitialiseMember<TrackDescriptorOf<4>>,
    &InitialiseMember<TrackDescriptorOf<5>>,
    &InitialiseMember<TrackDescriptorOf<6>>,
    &InitialiseMember<TrackDescriptorOf<2>>,
    // the two four-component tracks, the flare element root
    &InitialiseMember<TrackDescriptorOf<11>>,
    &InitialiseMember<TrackDescriptorOf<12>>,
    &InitialiseMember<FlareElementDescriptorBase>,
    // run 3
    &InitialiseMember<TrackDescriptorOf<1>>,
    &InitialiseMember<TrackDescriptorOf<3>>,
    &InitialiseMember<TrackDescriptorOf<4>>,
    &InitialiseMember<TrackDescriptorOf<5>>,
    &InitialiseMember<TrackDescriptorOf<6>>,
    &InitialiseMember<TrackDescriptorOf<2>>,
    // run 1
    &InitialiseMember<TrackDescriptorOf<1>>,
    &InitialiseMember<TrackDescriptorOf<3>>,
    &InitialiseMember<TrackDescriptorOf<4>>,
    &InitialiseMember<TrackDescriptorOf<5>>,
    &InitialiseMember<TrackDescriptorOf<6>>,
    &InitialiseMember<TrackDescriptorOf<2>>,
    &InitialiseMember<FlareElementDescriptor>,
    &InitialiseMember<EffectGroupDescriptor>,
    &InitialiseMember<MeshEffectDescriptor>,
    &InitialiseMember<ParticleSystemDescriptor>,
    &InitialiseMember<GpuParticleEffectDescriptor>,
};

}  // namespace

const EffectMemberInitialiser* EffectMemberInitialisers() { return g_memberInitialisers; }

void RegisterFlareElementTypes() {
  TypeCatalogue* elements = GetFlareElementClassDesc();
  RegisterNamedType<FlareElementRootType>(elements);
  RegisterNamedTypeUnkeyed<FlareElementType>(elements);
}

}  // namespace engine
