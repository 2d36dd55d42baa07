/*
 * Moves effect module settings to and from three forms, a node tree, a member document and a
 * tagged binary stream, and answers type questions about them. Most records get their codecs from
 * the level macro, which pairs each class with its parent and its own constant. The trigger list
 * and the record without fields spell theirs out because they have no parent fields to pass on to.
 * Boxes and named resources supply the field overloads that those codecs need. The type tests at
 * the end check a leading word in a stream or compare a type name along the parent chain.
 */
#include "effects/modules/module_settings.h"

#include <cstring>
#include <new>

#include "effects/modules/effect_modules.h"
#include "effects/types/effect_types.h"

namespace engine {

// The last argument is the record's own constant, not the word in the stream. The lead is that
// constant XOR the parent's lead: 0x3ef7950b over 0xdddd07e8 gives 0xe32a92e3 for
// ResourceModuleSettings, and 0xf20a6bb1 over that gives 0x1120f952 for its child. Changing a
// constant or a parent therefore changes the lead of every record below it.
EFFECT_SETTINGS_LEVEL_DEFINITIONS(DistanceFadeSettings, EffectDescriptorBase, 0x4193a885u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ModuleSettingsPassThrough, EffectModuleDescriptor, 0u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(NodeLightSettings, EffectDescriptorBase, 0xf03bbd26u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ColourFadeSettings, EffectDescriptorBase, 0x0a29f664u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(MaterialAnimSettings, EffectDescriptorBase, 0x014de3dau)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(VolumeRecordModuleSettings, EffectDescriptorBase, 0x0892857fu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ModelOverrideModuleSettings, EffectDescriptorBase, 0xe1a02081u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(BoxVolumeModuleSettings, EffectDescriptorBase, 0x30af87ffu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ResourceModuleSettings, EffectModuleDescriptor, 0x3ef7950bu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(CurveResourceModuleSettings, ResourceModuleSettings, 0xf20a6bb1u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ExtendedResourceModuleSettings, CurveResourceModuleSettings, 0x8c277934u)

namespace {

constexpr const char* BoxKeys[] = {"origin", "axisX", "axisY", "axisZ", "extent"};

// The one place that fixes the order of the vectors, shared by all six box codecs. The stream
// carries no keys, so reordering these calls changes the stored layout. Box is a template
// parameter so that const and mutable boxes both fit.
template <class Box, class F>
void EachBoxVector(Box& box, F&& f) {
  f(BoxKeys[0], box.origin);
  f(BoxKeys[1], box.axisX);
  f(BoxKeys[2], box.axisY);
  f(BoxKeys[3], box.axisZ);
  f(BoxKeys[4], box.extent);
}

}  // namespace

// A missing node, or a missing key within it, leaves the vectors concerned at their earlier
// values, so a partial table overrides only what it names.
void ReadNodeField(const DocumentNode& node, OrientedBox& field) {
  if (!node.HasValue()) return;
  const DocumentTable table = node.GetTable();
  EachBoxVector(field, [&](const char* key, Float3& v) {
    const DocumentNode child = table.GetChild(std::string_view(key));
    if (child.HasValue()) ReadNodeField(child, v);
  });
}
void WriteNodeField(const OrientedBox& field, DocumentNode& out) {
  DocumentTable table;
  EachBoxVector(field, [&](const char* key, const Float3& v) {
    DocumentNode child;
    WriteNodeField(v, child);
    table.SetChild(std::string_view(key), child);
  });
  out = table.ToNode();
}
void ReadMemberField(const MemberDocument* value, OrientedBox& field) {
  if (!IsPresentMember(value)) return;
  EachBoxVector(field, [&](const char* key, Float3& v) { ReadMemberField(MemberDocument::GetMember(value, key), v); });
}
void WriteMemberField(const OrientedBox& field, MemberDocument& out) {
  EachBoxVector(field, [&](const char* key, const Float3& v) {
    MemberDocument member;
    WriteMemberField(v, member);
    MemberDocument::SetMember(&out, key, static_cast<MemberDocument&&>(member));
  });
}
// The keys are ignored here: five vectors of three floats follow each other, 60 bytes in all.
void WriteTaggedField(const OrientedBox& field, TaggedBinaryWriter& writer) {
  EachBoxVector(field, [&](const char*, const Float3& v) { WriteTaggedField(v, writer); });
}
bool ReadTaggedField(OrientedBox& field, TaggedBinaryReader& reader) {
  bool ok = true;
  // Once one vector fails the short circuit stops further reads, but vectors read before it stay
  // in the field.
  EachBoxVector(field, [&](const char*, Float3& v) { ok = ok && ReadTaggedField(v, reader); });
  return ok;
}

// Chained to nothing, and no base fields in any form: the list alone.
uint32_t EffectTriggerSettings::TypeHash() { return 0x679922bdu; }
void EffectTriggerSettings::ReadDocument(const DocumentTable& table) {
  // The flag is shared and not part of the record, so it is cleared before the read to keep an
  // earlier failure from being taken for this one's.
  DocumentFailureFlag() = false;
  ReadLevelDocument<EffectTriggerSettings>(*this, table);
}
void EffectTriggerSettings::WriteDocument(DocumentTable& table) const {
  WriteLevelDocument<EffectTriggerSettings>(*this, table);
}
void EffectTriggerSettings::ReadMemberFields(const MemberDocument* value) {
  ReadLevelMember<EffectTriggerSettings>(*this, value);
}
void EffectTriggerSettings::WriteMemberFields(MemberDocument& out) const {
  WriteLevelMember<EffectTriggerSettings>(*this, out);
}
bool EffectTriggerSettings::ReadBinaryFields(TaggedBinaryReader& reader) {
  return ReadLevelBinary<EffectTriggerSettings>(*this, reader);
}
void EffectTriggerSettings::WriteBinaryFields(TaggedBinaryWriter& writer) const {
  WriteLevelBinary<EffectTriggerSettings>(*this, writer);
}

// Allocation does not throw; on failure the holder stays empty, which is why each use tests the
// object first.
NamedRefHolder::NamedRefHolder(const char* defaultName) : object_(new (std::nothrow) NamedReferenceObject()) {
  if (object_ != nullptr) object_->name = EngineString(defaultName);
}
// Only the name is copied. The new object starts unresolved, even when the source was already
// resolved.
NamedRefHolder::NamedRefHolder(const NamedRefHolder& other)
    : object_(other.object_ != nullptr ? new (std::nothrow) NamedReferenceObject{other.object_->name} : nullptr) {}
NamedRefHolder& NamedRefHolder::operator=(const NamedRefHolder& other) {
  // Without this test, assigning a holder to itself would discard its resolved state.
  if (this == &other) return *this;
  // A copy names the same resource; resolving it again is its users' part.
  if (other.object_ == nullptr) {
    Reset();
  } else if (object_ != nullptr) {
    *object_ = NamedReferenceObject{other.object_->name};
  } else {
    // If this allocation fails the holder stays empty and the assignment reports nothing.
    object_ = new (std::nothrow) NamedReferenceObject{other.object_->name};
  }
  return *this;
}
NamedRefHolder::~NamedRefHolder() { Reset(); }
void NamedRefHolder::Reset() {
  delete object_;
  // Clearing the pointer makes a second Reset, or the destructor after a Reset, harmless.
  object_ = nullptr;
}

// The name is the only part that travels in any form; the resolved pointer and its flag are
// runtime state.
void ReadNodeField(const DocumentNode& node, NamedRefHolder& field) {
  if (field.Object() != nullptr) ReadNodeField(node, field.Object()->name);
}
void WriteNodeField(const NamedRefHolder& field, DocumentNode& out) {
  if (field.Object() != nullptr) WriteNodeField(field.Object()->name, out);
}
void ReadMemberField(const MemberDocument* value, NamedRefHolder& field) {
  if (field.Object() != nullptr) ReadMemberField(value, field.Object()->name);
}
void WriteMemberField(const NamedRefHolder& field, MemberDocument& out) {
  if (field.Object() != nullptr) WriteMemberField(field.Object()->name, out);
}
void WriteTaggedField(const NamedRefHolder& field, TaggedBinaryWriter& writer) {
  if (field.Object() != nullptr) WriteTaggedField(field.Object()->name, writer);
}
// Without an object this consumes nothing and reports success, mirroring the writer, which then
// emits nothing.
bool ReadTaggedField(NamedRefHolder& field, TaggedBinaryReader& reader) {
  return field.Object() == nullptr || ReadTaggedField(field.Object()->name, reader);
}

// No parent in the lead scheme: its own constant, 0.
uint32_t EmptySettingsRecord::TypeHash() { return 0u; }
void EmptySettingsRecord::ReadDocument(const DocumentTable&) { DocumentFailureFlag() = false; }
void EmptySettingsRecord::WriteDocument(DocumentTable&) const {}
// Unlike the node tree read, an absent value leaves the failure flag as it was.
void EmptySettingsRecord::ReadMemberFields(const MemberDocument* value) {
  if (IsPresentMember(value)) DocumentFailureFlag() = false;
}
void EmptySettingsRecord::WriteMemberFields(MemberDocument&) const {}
bool EmptySettingsRecord::ReadBinaryFields(TaggedBinaryReader&) { return true; }
void EmptySettingsRecord::WriteBinaryFields(TaggedBinaryWriter&) const {}

namespace {

// A null name matches nothing, so every kind test below accepts null and answers false.
bool Same(const char* name, const char* text) { return name != nullptr && std::strcmp(name, text) == 0; }

}  // namespace

bool TestTypeId(TaggedBinaryReader& reader, uint32_t id) {
  uint32_t word = 0xffffffffu;
  // Read before the id is looked at, so the accept-all id also takes its word from the stream.
  reader.ReadTag(&word);
  return id == 0xffffffffu || word == id;
}

bool TestFixedTag(TaggedBinaryReader& reader, uint32_t tag) {
  uint32_t word = 0xffffffffu;
  reader.ReadTag(&word);
  // The failure check matters for a tag of 0xffffffff, which would otherwise equal the preset word
  // when nothing was read.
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
// Stands alone: the effect descriptor names are not accepted here.
bool IsKindOfEmptySettings(const char* name) { return Same(name, EmptySettingsTypeName); }
bool IsKindOfNodeLight(const char* name) { return Same(name, NodeLightTypeName) || IsKindOfEffectDescriptorBase(name); }
bool IsKindOfColourFade(const char* name) {
  return Same(name, ColourFadeTypeName) || IsKindOfEffectDescriptorBase(name);
}
bool IsKindOfVolumeRecord(const char* name) {
  return Same(name, VolumeRecordTypeName) || IsKindOfEffectDescriptorBase(name);
}
bool IsKindOfModelOverride(const char* name) {
  return Same(name, ModelOverrideTypeName) || IsKindOfEffectDescriptorBase(name);
}
bool IsKindOfBoxVolume(const char* name) { return Same(name, BoxVolumeTypeName) || IsKindOfEffectDescriptorBase(name); }
bool IsKindOfResourceModule(const char* name) {
  return Same(name, ResourceModuleTypeName) || IsKindOfEffectModuleDescriptor(name);
}
bool IsKindOfCurveResourceModule(const char* name) {
  return Same(name, CurveResourceModuleTypeName) || IsKindOfResourceModule(name);
}
// Each test tries its own name and then hands over to its parent's. "ResourceModuleSettings"
// passes here on the third comparison, after the extended and curve names fail, whereas
// IsKindOfResourceModule never tries the extended name.
bool IsKindOfExtendedResourceModule(const char* name) {
  return Same(name, ExtendedResourceModuleTypeName) || IsKindOfCurveResourceModule(name);
}
bool IsKindOfMaterialAnim(const char* name) {
  return Same(name, MaterialAnimTypeName) || IsKindOfEffectDescriptorBase(name);
}


}  // namespace engine
