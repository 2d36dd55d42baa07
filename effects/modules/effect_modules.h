#pragma once
// The effect module types' start-up: the four chained descriptor type keys,
// the sub-modules started in a fixed order (each with its own fatal message)
// and their mirrored shutdown. Module types register into the effect
// catalogue (GetEffectModuleClassDesc) with RegisterType; their names sort
// by unsigned bytes and a taken name keeps the first record.
#include <cstdint>

#include "core/reflection/type_key.h"
#include "effects/runtime/effect_instance.h"

namespace engine {

// Registered on first request, each under the one before it (the first
// under the root key when that key is set, else with no parent).
TypeKey* GetEffectDescriptorTypeKey();
TypeKey* GetEffectModuleDescriptorTypeKey();
// The same keys by the names the descriptor readers know them by.
inline TypeKey* GetEffectDescriptorBaseTypeKey() { return GetEffectDescriptorTypeKey(); }
TypeKey* GetDerivedModuleDescriptorTypeKey();
TypeKey* GetDerivedModuleDescriptorTypeKeyB();
// The resource settings family's third level, under the second.
TypeKey* GetExtendedResourceModuleSettingsTypeKey();

// For tables that register a key given by address: each registers the key
// under its parent, and does nothing for a key that is set.
void RegisterTypeKeyUnderModuleKey(TypeKey* key);
void RegisterTypeKeyUnderRoot(TypeKey* key);
void RegisterTypeKeyUnderEffectDescriptorBase(TypeKey* key);
void RegisterTypeKeyUnderEffectModuleDescriptor(TypeKey* key);
void RegisterTypeKeyUnderResourceModuleSettings(TypeKey* key);
void RegisterTypeKeyUnderCurveResourceModuleSettings(TypeKey* key);

// One sub-module of the start-up: its init (false stops the start-up after
// the fatal pair is logged) and its shutdown (may be null).
struct EffectSubModule {
  const char* fatalTitle;
  const char* fatalText;
  bool (*init)();
  void (*shutdown)();
};

// Runs the inits in order; the first that fails logs its pair and ends the
// run with false (nothing started before is undone).
bool RunEffectSubModules(const EffectSubModule* modules, int32_t count);
// The start-up's own sub-modules in start-up order (box volume, volume
// record, model override, node light, arc component, effect triggers);
// shutdown runs their shutdowns in the reverse order.
const EffectSubModule* GetEffectSubModules(int32_t* count);

// The script-class handlers of the volume record and arc component modules.
inline constexpr uint32_t VolumeRecordClassHash = 0x802f92b7u;
inline constexpr uint32_t ArcComponentClassHash = 0xbcb476e5u;

// The module types the start-up registers before its sub-modules.
inline constexpr const char* DistanceFadeTypeName = "DistanceFadeSettings";
inline constexpr const char* PassThroughTypeName = "ModuleSettingsPassThrough";
TypeKey& DistanceFadeTypeKey();
TypeKey& PassThroughTypeKey();
// The same keys, each registered on first request under its parent's key
// (with no parent while that is not set).
TypeKey* GetDistanceFadeSettingsTypeKey();
TypeKey* GetModuleSettingsPassThroughTypeKey();
TypeKey* GetNodeLightSettingsTypeKey();
TypeKey* GetColourFadeSettingsTypeKey();
TypeKey* GetMaterialAnimSettingsTypeKey();
// Under the module type key, not the effect descriptors'.
TypeKey* GetEffectTriggerSettingsTypeKey();
// Under the effect descriptor base's key.
TypeKey* GetVolumeRecordModuleSettingsTypeKey();
TypeKey* GetModelOverrideModuleSettingsTypeKey();
TypeKey* GetBoxVolumeModuleSettingsTypeKey();

// The pass-through type's runtime: keeps the float of its settings.
class ScalarParameterModule : public EffectInstance {
 public:
  void AssignDescriptor(CatalogueDescriptorRef settings) override;
  void Reset(CatalogueDescriptorRef settings) override;
  float value = 0.0f;

 private:
  void TakeValue();
};

bool InitEffectModules();
void ShutdownEffectModules();
// Whether the script environment has announced the class of the handler.
bool HasVolumeRecordClass();
bool HasArcComponentClass();

}  // namespace engine
