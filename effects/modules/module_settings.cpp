#include "effects/modules/module_settings.h"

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

}  // namespace engine::effects
