#pragma once
// The effect types of the effects on objects and the flare element types:
// their names, keys and factories, and the registrations that put them in
// their catalogues (parents before children; registering twice changes
// nothing).
#include "core/reflection/type_key.h"
#include "effects/types/type_catalogue.h"

namespace engine {

inline constexpr const char* BaseEffectTypeName = "Effect";
inline constexpr const char* TimedEffectTypeName = "TimedEffect";
inline constexpr const char* EffectGroupTypeName = "EffectGroup";
inline constexpr const char* MeshEffectTypeName = "MeshEffect";
inline constexpr const char* FlareEffectTypeName = "FlareEffect";
inline constexpr const char* ParticleSystemTypeName = "ParticleSystem";
inline constexpr const char* GpuParticleEffectTypeName = "GpuParticleEffect";
inline constexpr const char* EmitterBaseTypeName = "Emitter";
inline constexpr const char* CpuEmitterTypeName = "CpuEmitter";
inline constexpr const char* GpuEmitterTypeName = "GpuEmitter";
inline constexpr const char* FlareElementRootTypeName = "FlareElementBase";
inline constexpr const char* FlareElementTypeName = "FlareElement";

TypeKey& EffectTypeKey();
TypeKey& TimedEffectTypeKey();
TypeKey& EffectGroupTypeKey();
TypeKey& MeshEffectTypeKey();
TypeKey& FlareEffectTypeKey();
TypeKey& FlareElementTypeKey();
TypeKey& ParticleSystemTypeKey();
TypeKey& GpuParticleEffectTypeKey();

// Each registered type's fixed texts and functions, which the named
// registration variants take (RegisterNamedType, RegisterNamedTypeUnkeyed,
// RegisterNamedMemberType). The start-up registrations go through them, so a
// named registration of a type and its start-up registration give members
// of one name, parent and set of functions.
template <const char* const& TypeName, const char* const& Parent>
struct NamedTypeTexts {
  static constexpr const char* Name = TypeName;
  static constexpr const char* ParentName = Parent;
};
struct BaseEffectType : NamedTypeTexts<BaseEffectTypeName, RootTypeName> {
  static TypeFunctions Functions();
};
struct TimedEffectType : NamedTypeTexts<TimedEffectTypeName, BaseEffectTypeName> {
  static TypeFunctions Functions();
};
struct EffectGroupType : NamedTypeTexts<EffectGroupTypeName, BaseEffectTypeName> {
  static TypeFunctions Functions();
};
struct ParticleSystemType : NamedTypeTexts<ParticleSystemTypeName, TimedEffectTypeName> {
  static TypeFunctions Functions();
};
struct MeshEffectType : NamedTypeTexts<MeshEffectTypeName, BaseEffectTypeName> {
  static TypeFunctions Functions();
};
struct FlareEffectType : NamedTypeTexts<FlareEffectTypeName, BaseEffectTypeName> {
  static TypeFunctions Functions();
};
struct GpuParticleEffectType : NamedTypeTexts<GpuParticleEffectTypeName, BaseEffectTypeName> {
  static TypeFunctions Functions();
};
struct EmitterBaseType : NamedTypeTexts<EmitterBaseTypeName, RootTypeName> {
  static TypeFunctions Functions();
};
struct CpuEmitterType : NamedTypeTexts<CpuEmitterTypeName, EmitterBaseTypeName> {
  static TypeFunctions Functions();
};
struct GpuEmitterType : NamedTypeTexts<GpuEmitterTypeName, EmitterBaseTypeName> {
  static TypeFunctions Functions();
};
struct FlareElementRootType : NamedTypeTexts<FlareElementRootTypeName, RootTypeName> {
  static TypeFunctions Functions();
};
struct FlareElementType : NamedTypeTexts<FlareElementTypeName, FlareElementRootTypeName> {
  static TypeFunctions Functions();
};

// The parameter-track types: "K<kind>R<run>" under "K<kind>" (kinds 1 to
// 6, runs 1 to 3), and the two four-component track types, each under a
// parent of its own.
template <int Kind, int Run>
struct ScalarTrackType {
  static_assert(Kind >= 1 && Kind <= 6 && Run >= 1 && Run <= 3);
  static constexpr char Name[] = {'K', static_cast<char>('0' + Kind), 'R', static_cast<char>('0' + Run), 0};
  static constexpr char ParentName[] = {'K', static_cast<char>('0' + Kind), 0};
  static TypeFunctions Functions();
};
struct FirstFloat4TrackType {
  static constexpr const char* Name = "P1";
  static constexpr const char* ParentName = "P1Kind";
  static TypeFunctions Functions();
};
struct SecondFloat4TrackType {
  static constexpr const char* Name = "P2";
  static constexpr const char* ParentName = "P2Kind";
  static TypeFunctions Functions();
};

// The six effect types, in order (base, timed, group, particle system, mesh,
// flare), into GetEffectModuleClassDesc.
void RegisterObjectEffectTypes();
// The three emitter descriptor types (base, CPU, GPU) into GetEmitterClassDesc.
void RegisterEmitterTypes();
// The GPU particle effect, under the base effect.
void RegisterGpuParticleEffectType();
// The entry registry's two types (root first), and the entry table module,
// the named module list and the compound effect under the base effect
// (module_records.h).
void RegisterModuleRecordTypes();
// The 18 parameter-track types (runs 1 to 3 of kinds K1 to K6) and the two
// four-component track types, without keys (the flare module's start-up
// registers them). Names: "K<kind>R<run>" under "K<kind>", "P1", "P2".
void RegisterTrackTypes();

// The flare element root and the flare element into GetFlareElementClassDesc.
void RegisterFlareElementTypes();

// One initialiser per type the effect system's inits register: it stores
// that type's descriptor factory and copy into a member and touches
// nothing else. In the order the types are defined: the three emitter
// types; the base, timed and flare effects; the track types of run 2
// (kinds 1, 3, 4, 5, 6, 2) and the first four-component track; the second
// four-component track; the flare element root; run 3 and run 1 (each
// kinds 1, 3, 4, 5, 6, 2); the flare element; the effect group, the mesh
// effect and the particle system; the GPU particle effect.
using EffectMemberInitialiser = void (*)(TypedMemberDesc* member);
inline constexpr int32_t EffectMemberInitialiserCount = 32;
const EffectMemberInitialiser* EffectMemberInitialisers();

}  // namespace engine
