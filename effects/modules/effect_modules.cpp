/*
 * Registers the effect module types, starts and stops the sub-modules behind them, and holds the
 * type keys of both. The start-up registers the plain types, then walks one table in two stretches
 * with the sphere volume set made between them, and ends at the first init that returns false; the
 * shutdown ends the sphere set and walks the same table backwards. The keys are file-level objects
 * reached in two ways: a registration hands over a key's address with its parent, and a getter
 * registers the key under its parent on request. Both ways must name the same parent for a key.
 */
#include "effects/modules/effect_modules.h"

#include <new>

#include "core/reflection/type_key.h"
#include "effects/modules/arc_component.h"
#include "effects/modules/colour_fade.h"
#include "effects/modules/distance_fade.h"
#include "effects/modules/effect_triggers.h"
#include "effects/modules/material_anim.h"
#include "effects/modules/module_script_classes.h"
#include "effects/modules/model_volumes.h"
#include "effects/modules/node_light.h"
#include "effects/modules/sphere_volumes.h"
#include "effects/modules/volume_record.h"
#include "effects/modules/module_settings.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_types.h"
#include "engine/log.h"
#include "engine/weak_ref.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

// These four form a chain in which each key is the parent of the next. Asking for the last one
// registers the three above it first, outermost first, because every getter evaluates its parent's
// getter as an argument.
TypeKey g_effectDescriptorKey;
TypeKey g_effectModuleDescriptorKey;
TypeKey g_derivedModuleDescriptorKey;
TypeKey g_derivedModuleDescriptorKeyB;

// The set test and the registration both run under the registry's lock:
// two threads asking for an unset key at once register it once, and
// neither reads it while the other writes it.
TypeKey* EnsureUnder(TypeKey* key, TypeKey* parent) {
  // Called on every request, not just the first; a key that is already set keeps its registration.
  // The parent's own call has returned by the time this one starts, so nested getters take the
  // registry's lock one after another and not inside each other.
  GetTypeRegistry()->Register(key, parent);
  return key;
}

// One key per module type, shared by its registration and its getter. They have static storage, so
// the addresses handed to RegisterType stay valid for as long as the catalogue may use them.
TypeKey g_distanceFadeKey;
TypeKey g_passThroughKey;
TypeKey g_nodeLightKey;
TypeKey g_colourFadeKey;
TypeKey g_materialAnimKey;
TypeKey g_effectTriggerKey;
TypeKey g_extendedResourceKey;
TypeKey g_volumeRecordKey;
TypeKey g_modelOverrideKey;
TypeKey g_boxVolumeKey;

// A module type whose settings derive from the effect descriptor base.
template <class Settings, class Module>
TypedMemberDesc* RegisterDescriptorModule(const char* name, TypeKey* key) {
  // Settings and Module must belong together: a runtime finds its settings with a dynamic_cast, as
  // MaterialAnimModule::Settings does, and would get null from another module's settings. The
  // parent key is requested while the arguments are built, so it is registered before the type is.
  // The type's own key is passed by address only.
  return RegisterType(GetEffectModuleClassDesc(), name, BaseEffectTypeName,
                      TypeFunctions{&MakeDescriptor<Settings>, &CopyDescriptorAs<Settings>, &MakeInstance<Module>, key,
                                    GetEffectDescriptorTypeKey()});
}


// Step 1 of the start-up: the module types whose runtimes need no sub-module.
void RegisterPlainModuleTypes() {
  TypeCatalogue* catalogue = GetEffectModuleClassDesc();
  // The results of these registrations are not tested, so a type that gets no record here does not
  // stop the start-up.
  RegisterDescriptorModule<ColourFadeSettings, ColourFadeModule>(ColourFadeTypeName, &g_colourFadeKey);
  RegisterDescriptorModule<MaterialAnimSettings, MaterialAnimModule>(MaterialAnimTypeName, &g_materialAnimKey);
  RegisterDescriptorModule<DistanceFadeSettings, DistanceFadeModule>(DistanceFadeTypeName, &g_distanceFadeKey);
  // Spelled out instead of going through RegisterDescriptorModule, which fixes both the base type
  // name and the parent key to the effect descriptor base; this type has a different base and sits
  // one level lower in the key chain.
  RegisterType(catalogue, PassThroughTypeName, TimedEffectTypeName,
               TypeFunctions{&MakeDescriptor<ModuleSettingsPassThrough>, &CopyDescriptorAs<ModuleSettingsPassThrough>,
                             &MakeInstance<ScalarParameterModule>, &g_passThroughKey,
                             GetEffectModuleDescriptorTypeKey()});
}

// Each sub-module registers its module type first; only the model
// override's start-up fails, when its record cannot be made.
bool InitBoxVolumeModule() {
  RegisterDescriptorModule<BoxVolumeModuleSettings, BoxVolumeModule>(BoxVolumeTypeName, &g_boxVolumeKey);
  return true;
}
bool InitVolumeRecordModule() {
  RegisterDescriptorModule<VolumeRecordModuleSettings, VolumeRecordModule>(VolumeRecordTypeName, &g_volumeRecordKey);
  RegisterVolumeRecordHandleClassHandler(GetScriptEnvironment());
  return true;
}
bool InitModelOverrideModule() {
  // A null record becomes false here, which ends the start-up with this entry's fatal message and
  // leaves the node light, the arcs, the sphere volume set and the triggers unstarted.
  return RegisterDescriptorModule<ModelOverrideModuleSettings, ModelOverrideModule>(ModelOverrideTypeName,
                                                                                    &g_modelOverrideKey) != nullptr;
}
bool InitNodeLightModule() {
  RegisterDescriptorModule<NodeLightSettings, NodeLightModule>(NodeLightTypeName, &g_nodeLightKey);
  return true;
}
// The arcs draw through the renderer's draw-callback list while the module
// runs (nothing is added while no renderer installed the list's hooks).
bool InitArcComponentModule() {
  RegisterArcComponentClassHandler(GetScriptEnvironment());
  InstallArcDrawCallback();
  return true;
}
// Without a script environment the handlers and the classes stay as they are.
void ShutdownVolumeRecordModule() { UnregisterVolumeRecordHandleClassHandler(); }
void ShutdownArcComponentModule() {
  // Undoes the init in reverse: the draw callback was installed last and is removed before the
  // script class handler goes.
  RemoveArcDrawCallback();
  UnregisterArcComponentClassHandler();
}

// The order is the start-up order, and InitEffectModules splits the table by position, so an entry
// put in front of the triggers also needs SubModulesBeforeSphereSet raised. A null shutdown means
// there is nothing to undo.
constexpr EffectSubModule SubModules[] = {
    {"Effect modules", "The box volume module could not start.", &InitBoxVolumeModule, nullptr},
    {"Effect modules", "The volume record module could not start.", &InitVolumeRecordModule,
     &ShutdownVolumeRecordModule},
    {"Effect modules", "The model override module could not start.", &InitModelOverrideModule, nullptr},
    {"Effect modules", "The node light module could not start.", &InitNodeLightModule, nullptr},
    {"Effect modules", "The arc component module could not start.", &InitArcComponentModule,
     &ShutdownArcComponentModule},
    {"Effect modules", "The effect trigger module could not start.", &InitEffectTriggerModule, nullptr},
};
constexpr int32_t SubModuleCount = static_cast<int32_t>(sizeof(SubModules) / sizeof(SubModules[0]));

}  // namespace

TypeKey* GetEffectDescriptorTypeKey() { return EnsureUnder(&g_effectDescriptorKey, GetRootTypeKey()); }
TypeKey* GetEffectModuleDescriptorTypeKey() {
  return EnsureUnder(&g_effectModuleDescriptorKey, GetEffectDescriptorTypeKey());
}
TypeKey* GetDerivedModuleDescriptorTypeKey() {
  return EnsureUnder(&g_derivedModuleDescriptorKey, GetEffectModuleDescriptorTypeKey());
}
TypeKey* GetDerivedModuleDescriptorTypeKeyB() {
  return EnsureUnder(&g_derivedModuleDescriptorKeyB, GetDerivedModuleDescriptorTypeKey());
}

// The count is optional. The table is static and stays owned by this file.
const EffectSubModule* GetEffectSubModules(int32_t* count) {
  if (count != nullptr) *count = SubModuleCount;
  return SubModules;
}

// A null table, or a count of zero or less, is an empty run and succeeds; an entry without an init
// counts as started.
bool RunEffectSubModules(const EffectSubModule* modules, int32_t count) {
  for (int32_t i = 0; modules != nullptr && i < count; ++i) {
    if (modules[i].init != nullptr && !modules[i].init()) {
      LogFatal(modules[i].fatalTitle, modules[i].fatalText);
      return false;
    }
  }
  return true;
}

// The sphere volume set is made between the arc component and the
// triggers; its creation cannot stop the start-up.
constexpr int32_t SubModulesBeforeSphereSet = 5;

bool InitEffectModules() {
  RegisterPlainModuleTypes();
  // Runs entries 0 to 4, box volume to arc component. The second run begins at entry 5 and covers
  // 6 - 5 = 1 entry, the triggers. When this first run fails, the sphere volume set is never made.
  if (!RunEffectSubModules(SubModules, SubModulesBeforeSphereSet)) return false;
  InitSphereVolumeSet();
  return RunEffectSubModules(SubModules + SubModulesBeforeSphereSet, SubModuleCount - SubModulesBeforeSphereSet);
}

// Gives the key as it is, without registering it, so a caller may see an unset key; the getter
// below registers it first.
TypeKey& DistanceFadeTypeKey() { return g_distanceFadeKey; }
TypeKey* GetDistanceFadeSettingsTypeKey() { return EnsureUnder(&g_distanceFadeKey, GetEffectDescriptorTypeKey()); }

TypeKey* GetExtendedResourceModuleSettingsTypeKey() {
  return EnsureUnder(&g_extendedResourceKey, GetDerivedModuleDescriptorTypeKeyB());
}
TypeKey* GetVolumeRecordModuleSettingsTypeKey() {
  return EnsureUnder(&g_volumeRecordKey, GetEffectDescriptorTypeKey());
}
TypeKey* GetModelOverrideModuleSettingsTypeKey() {
  return EnsureUnder(&g_modelOverrideKey, GetEffectDescriptorTypeKey());
}
TypeKey* GetBoxVolumeModuleSettingsTypeKey() { return EnsureUnder(&g_boxVolumeKey, GetEffectDescriptorTypeKey()); }

// Each asks for the parent first, so a child never registers before it.
void RegisterTypeKeyUnderModuleKey(TypeKey* key) {
  // A null key is ignored altogether: the parent is not requested either. The same holds for the
  // five functions that follow.
  if (key != nullptr) EnsureUnder(key, GetModuleTypeKey());
}
void RegisterTypeKeyUnderRoot(TypeKey* key) {
  if (key != nullptr) EnsureUnder(key, GetRootTypeKey());
}
void RegisterTypeKeyUnderEffectDescriptorBase(TypeKey* key) {
  if (key != nullptr) EnsureUnder(key, GetEffectDescriptorTypeKey());
}
void RegisterTypeKeyUnderEffectModuleDescriptor(TypeKey* key) {
  if (key != nullptr) EnsureUnder(key, GetEffectModuleDescriptorTypeKey());
}
void RegisterTypeKeyUnderResourceModuleSettings(TypeKey* key) {
  if (key != nullptr) EnsureUnder(key, GetDerivedModuleDescriptorTypeKey());
}
void RegisterTypeKeyUnderCurveResourceModuleSettings(TypeKey* key) {
  // The deepest of these parents: on a first call the effect descriptor, effect module descriptor
  // and the two derived keys are registered in that order, and the given key becomes the fifth
  // level.
  if (key != nullptr) EnsureUnder(key, GetDerivedModuleDescriptorTypeKeyB());
}

TypeKey* GetNodeLightSettingsTypeKey() { return EnsureUnder(&g_nodeLightKey, GetEffectDescriptorTypeKey()); }
TypeKey* GetColourFadeSettingsTypeKey() { return EnsureUnder(&g_colourFadeKey, GetEffectDescriptorTypeKey()); }
TypeKey* GetMaterialAnimSettingsTypeKey() { return EnsureUnder(&g_materialAnimKey, GetEffectDescriptorTypeKey()); }
// The same parent that InitEffectTriggerModule declares the part type with. With another one here,
// the key's place would depend on which of the two calls came first.
TypeKey* GetEffectTriggerSettingsTypeKey() { return EnsureUnder(&g_effectTriggerKey, GetModuleTypeKey()); }
TypeKey* GetModuleSettingsPassThroughTypeKey() {
  return EnsureUnder(&g_passThroughKey, GetEffectModuleDescriptorTypeKey());
}
TypeKey& PassThroughTypeKey() { return g_passThroughKey; }

void ScalarParameterModule::AssignDescriptor(CatalogueDescriptorRef settings) {
  // The base goes first because TakeValue reads the `descriptor` member and not the argument,
  // which is given away by this call.
  EffectInstance::AssignDescriptor(static_cast<CatalogueDescriptorRef&&>(settings));
  TakeValue();
}

void ScalarParameterModule::Reset(CatalogueDescriptorRef settings) {
  EffectInstance::Reset(static_cast<CatalogueDescriptorRef&&>(settings));
  TakeValue();
}

void ScalarParameterModule::TakeValue() {
  // A null descriptor or one of another type leaves `value` as it was: 0 at the start, or the last
  // duration taken.
  if (const auto* settings = dynamic_cast<const EffectModuleDescriptor*>(descriptor.Get())) value = settings->duration;
}

// The mirror of the start-up: the arc component before the volume record.
void ShutdownEffectModules() {
  // Made after the arc component, so it goes before it; the triggers started later have no
  // shutdown that would have to run earlier.
  ShutdownSphereVolumeSet();
  // Walks the whole table even when the start-up stopped part way, so each shutdown must cope with
  // a sub-module that never started.
  for (int32_t i = SubModuleCount - 1; i >= 0; --i) {
    if (SubModules[i].shutdown != nullptr) SubModules[i].shutdown();
  }
}

bool HasVolumeRecordClass() { return IsVolumeRecordHandleClassKnown(); }
bool HasArcComponentClass() { return IsArcComponentClassKnown(); }

}  // namespace engine
