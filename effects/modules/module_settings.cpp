#include "effects/modules/module_settings.h"

#include <cstring>

#include "effects/modules/effect_modules.h"
#include "effects/types/effect_types.h"

namespace engine::effects {

EFFECT_SETTINGS_LEVEL_DEFINITIONS(DistanceFadeSettings, EffectDescriptorBase, 0x4193a885u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ModuleSettingsPassThrough, EffectModuleDescriptor, 0u)

// No parent in the lead scheme: its own constant, 0.
uint32_t EmptySettingsRecord::TypeHash() { return 0u; }
void EmptySettingsRecord::ReadDocument(const DocumentTable&) { DocumentFailureFlag() = false; }
void EmptySettingsRecord::WriteDocument(DocumentTable&) const {}
void EmptySettingsRecord::ReadMemberFields(const MemberDocument* value) {
  if (IsPresentMember(value)) DocumentFailureFlag() = false;
}
void EmptySettingsRecord::WriteMemberFields(MemberDocument&) const {}
bool EmptySettingsRecord::ReadBinaryFields(TaggedBinaryReader&) { return true; }
void EmptySettingsRecord::WriteBinaryFields(TaggedBinaryWriter&) const {}

namespace {

bool Same(const char* name, const char* text) { return name != nullptr && std::strcmp(name, text) == 0; }

}  // namespace

bool TestTypeId(TaggedBinaryReader& reader, uint32_t id) {
  uint32_t word = 0xffffffffu;
  reader.ReadTag(&word);
  return id == 0xffffffffu || word == id;
}

bool TestFixedTag(TaggedBinaryReader& reader, uint32_t tag) {
  uint32_t word = 0xffffffffu;
  reader.ReadTag(&word);
  return word == tag && !reader.Failed();
}

bool IsKindOfEffectDescriptorBase(const char* name) { return Same(name, BaseEffectTypeName); }
bool IsKindOfEffectModuleDescriptor(const char* name) {
  return Same(name, TimedEffectTypeName) || IsKindOfEffectDescriptorBase(name);
}
bool IsKindOfDistanceFade(const char* name) {
  return Same(name, DistanceFadeTypeName) || IsKindOfEffectDescriptorBase(name);
}
bool IsKindOfPassThrough(const char* name) {
  return Same(name, PassThroughTypeName) || IsKindOfEffectModuleDescriptor(name);
}
bool IsKindOfEmptySettings(const char* name) { return Same(name, EmptySettingsTypeName); }

}  // namespace engine::effects
