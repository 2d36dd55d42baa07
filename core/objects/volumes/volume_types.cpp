/*
 * Declares the four volume part types and holds their type keys. RegisterVolumeTypes joins each
 * type's default descriptor, copy and part functions with its key. The key getters register a key
 * on first use and ask for the parent's key first, so that a parent is registered before its
 * children. The name tests work on the text alone and need no registration.
 */
#include "core/objects/volumes/volume_types.h"

#include <new>

#include "core/objects/volumes/volume_component_script.h"

#include "core/objects/volumes/state_volumes.h"
#include "core/objects/volumes/switch_volume.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

// constinit gives the keys their unset state before any dynamic initialiser runs, so a getter may
// be called from one.
constinit TypeKey g_volumeKey;
constinit TypeKey g_parameterVolumeKey;
constinit TypeKey g_stateVolumeKey;
constinit TypeKey g_switchVolumeKey;

// A key that is already set is returned untouched, so the first call decides its parent. A null or
// unset parent registers the key with no parent.
TypeKey* EnsureKey(TypeKey* key, const TypeKey* parent) {
  if (!key->IsSet()) GetTypeRegistry()->Register(key, TypeKey::IsSet(parent) ? parent : nullptr);
  return key;
}

template <class D>
DescriptorBase* CreateDefault() {
  return new D();
}

template <class D>
bool Copy(DescriptorBase* to, const DescriptorBase* from) {
  // Both arguments arrive as base pointers. A descriptor of another type, or a null pointer, casts
  // to null; the result is then false and CopyFrom is not called.
  auto* target = dynamic_cast<D*>(to);
  auto* source = dynamic_cast<const D*>(from);
  return target != nullptr && source != nullptr && D::CopyFrom(target, source);
}

// A failed allocation gives no part (the part list skips it) rather than
// an exception through the object's creation.
template <class P>
RefHolderBase* CreatePart(PartList*, ClassDesc*, PartEntry*) {
  return new (std::nothrow) P();
}

}  // namespace

TypeKey* GetVolumeDescriptorTypeKey() { return EnsureKey(&g_volumeKey, GetModuleTypeKey()); }
TypeKey* GetParameterVolumeTypeKey() { return EnsureKey(&g_parameterVolumeKey, GetVolumeDescriptorTypeKey()); }
TypeKey* GetStateVolumeTypeKey() { return EnsureKey(&g_stateVolumeKey, GetVolumeDescriptorTypeKey()); }
TypeKey* GetSwitchVolumeTypeKey() { return EnsureKey(&g_switchVolumeKey, GetVolumeDescriptorTypeKey()); }

TypeKey* EnsureVolumeTypeKey(TypeKey* key) {
  return key != nullptr ? EnsureKey(key, GetVolumeDescriptorTypeKey()) : nullptr;
}
TypeKey* EnsureRootChildTypeKey(TypeKey* key) { return key != nullptr ? EnsureKey(key, GetRootTypeKey()) : nullptr; }
TypeKey* GetVolumeModuleRootChildKey() {
  static constinit TypeKey key;
  return EnsureRootChildTypeKey(&key);
}

bool IsReservedTypeName(std::string_view name) {
  for (std::string_view reserved : ReservedVolumeTypeNames) {
    if (name == reserved) return true;
  }
  // substr stops at the end of a shorter name, so no length check is needed: "volume.x" gives
  // "volume." and passes, while "volume" stays as it is and fails.
  return name.substr(0, ReservedVolumeTypePrefix.size()) == ReservedVolumeTypePrefix;
}
bool IsVolumeDescriptorTypeName(std::string_view name) { return name == type_names::VolumeDescriptor; }
bool IsParameterVolumeTypeName(std::string_view name) {
  return name == type_names::ParameterVolumeDescriptor || IsReservedTypeName(name);
}
bool IsStateVolumeTypeName(std::string_view name) {
  return name == type_names::ToggleVolumeDescriptor || IsReservedTypeName(name);
}
bool IsSwitchVolumeTypeName(std::string_view name) {
  return name == type_names::SwitchVolumeDescriptor || IsReservedTypeName(name);
}

bool RegisterVolumeTypes() {
  RegisterVolumeComponentScriptClassWith(GetScriptEnvironment());
  // Each result goes into its own variable before they are joined, so that one failed declaration
  // does not keep the following ones from being made.
  const bool volume =
      DeclarePartType(nullptr, type_names::VolumeDescriptor, VolumePartGroup,
                      {&CreateDefault<VolumeDescriptor>, &Copy<VolumeDescriptor>, &CreatePart<VolumeComponent>,
                       GetVolumeDescriptorTypeKey(), GetModuleTypeKey()}) != nullptr;
  const bool parameter =
      DeclarePartType(nullptr, type_names::ParameterVolumeDescriptor, VolumePartGroup,
                      {&CreateDefault<ParameterVolumeDescriptor>, &Copy<ParameterVolumeDescriptor>,
                       &CreatePart<ParameterVolumeComponent>, GetParameterVolumeTypeKey(),
                       GetVolumeDescriptorTypeKey()}) != nullptr;
  const bool state = DeclarePartType(nullptr, type_names::ToggleVolumeDescriptor, VolumePartGroup,
                                     {&CreateDefault<ToggleVolumeDescriptor>, &Copy<ToggleVolumeDescriptor>,
                                      &CreatePart<StateVolumeComponent>, GetStateVolumeTypeKey(),
                                      GetVolumeDescriptorTypeKey()}) != nullptr;
  const bool switches = DeclarePartType(nullptr, type_names::SwitchVolumeDescriptor, VolumePartGroup,
                                        {&CreateDefault<SwitchVolumeDescriptor>, &Copy<SwitchVolumeDescriptor>,
                                         &CreatePart<SwitchVolumeComponent>, GetSwitchVolumeTypeKey(),
                                         GetVolumeDescriptorTypeKey()}) != nullptr;
  return volume && parameter && state && switches && GetVolumeSelectorClassDesc() != nullptr;
}

// typeName becomes a string_view in the FindProperty call, so it must be a zero-terminated text
// and not null. An undeclared name and a missing module descriptor both give null.
const PropertyDesc* FindVolumePartType(const char* typeName) {
  ModuleClassDesc* desc = GetModuleClassDesc();
  return desc != nullptr ? desc->FindProperty(typeName) : nullptr;
}

}  // namespace engine
