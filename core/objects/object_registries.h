#pragma once
// The object model's reflection singletons: its two type registries, the
// class descriptor of the list descriptors, the type keys of its part
// classes (whose last path element is the type index a PartLayout maps),
// the class bits of the part classes and the type-name tests of its
// descriptor classes.
//
// The registry getters make their instance once (0/1/2 state) and are safe
// from any thread; the key getters register on first use during start-up.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/objects/object_types.h"
#include "core/reflection/type_key.h"

namespace engine {

// Null only when the allocation failed.
SingleTypeRegistry* GetSingleTypeRegistry();
ElementTypeRegistry* GetElementTypeRegistry();
TypeRecordRegistry* GetListDescriptorClassDesc();

// The audio module's key, parent of the model object key; defined by the
// audio subsystem (registered on first use under the module type key).
TypeKey* GetAudioModuleTypeKey();

// Registered on first use under their parents (a parent that is not set
// yet gives no parent).
TypeKey* GetModelObjectTypeKey();
TypeKey* GetModelObjectChildTypeKey();
TypeKey* GetModelVariationTypeKey();
inline TypeKey* GetModelObjectTypeKeyAlias() { return GetModelObjectTypeKey(); }
inline TypeKey* GetAudioModuleTypeKeyAlias() { return GetAudioModuleTypeKey(); }
// For a type key of another module that hangs under the audio module's key
// or under the model object's key: registers `key` once, under that parent
// when the parent is set, else with no parent. Nothing for a set key.
void EnsureAudioChildTypeKey(TypeKey* key);
void EnsureModelPartChildTypeKey(TypeKey* key);

// The next bit of the object model's class-bit counter: every class or
// module that marks the object handler table takes its bit from it, so that
// no two share one.
int32_t TakeClassBit();
// Class bits of the part classes' handler registrations, taken once each
// from the module's class-bit counter.
int32_t GetTransformHolderClassBit();
int32_t GetVolumeComponentClassBit();
int32_t GetModelObjectClassBit();
int32_t GetModelVariationPartClassBit();
int32_t GetEntityModuleClassBit();
int32_t GetClusterProxyClassBit();
int32_t GetAnimatedModelClassBit();
int32_t GetEffectListClassBit();

// Type names of the module's descriptor and record classes.
namespace type_names {
inline constexpr const char* DescriptorBase = "Object";
inline constexpr const char* TypedDescriptor = "Typed";
inline constexpr const char* NamedDescriptor = "Named";
inline constexpr const char* ModelDescriptor = "Mesh";
inline constexpr const char* ModelVariationDescriptor = "MeshVariation";
inline constexpr const char* NamedValueListDescriptor = "MeshValues";
inline constexpr const char* TypedRecord = "Record";
inline constexpr const char* TypedRecordList = "RecordList";
inline constexpr const char* EmptyTypedRecord = "EmptyRecord";
}  // namespace type_names

// True when `name` equals one of the chain's names (own first, then the
// bases up to the root), byte for byte.
bool IsNameInChain(std::string_view name, std::initializer_list<const char*> chain);

}  // namespace engine
