#pragma once
// The gameplay module's data records in the three data formats of the
// object model's record scheme (core/objects/record_io.h): the request
// classes (effect definitions), the spawn classes with their spawn slots,
// the default definition, the effect tables and the entry settings.
//
// Every record type describes its own fields once (OwnFields); a derived
// type's fields follow its base's in all three formats. The tagged binary
// form of a type is its tag (its own constant XOR its base's tag), then its
// base's whole form, then its own fields, so the tags run from the most
// derived type down to the root and the fields from the root up.
//
// Records held by reference (RecordRef, RecordMap) are written as their
// type name and fields in the documents and as the type's index in its
// registry followed by the record in the stream. Readers of counts (arrays,
// maps, slots) check the count against the bytes left before anything is
// resized; a type index that names no type fails the read, and so do
// references nested deeper than RecordNestingGuard::MaxDepth.
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/objects/descriptor_refs.h"
#include "core/objects/object_registries.h"
#include "core/objects/record_io.h"
#include "core/objects/typed_descriptor.h"
#include "effects/records/record_format.h"
#include "effects/gameplay/effect_registries.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine::gameplay {

// ---- document keys of references and maps ------------------------------------

// The type name of a record value (the object model's `type`, then `class`).
inline constexpr const char* TypeNameKey = TypeKeyName;
inline constexpr const char* AltTypeNameKey = ClassKeyName;
// Keyed maps in the node tree: the entry's name when its key gives none,
// the entry whose record a new one starts from, and an entry to pass over.
inline constexpr const char* EntryNameKey = "name";
inline constexpr const char* BaseEntryKey = "base";
inline constexpr const char* IgnoredEntryKey = "ignore";

// ---- references -------------------------------------------------------------

// A counted record field resolved in one registry. Traits give the
// registry and the field's name (the type looked up when a node-tree table
// names no type and the field holds no record).
template <class Traits>
struct RecordRef {
  DescriptorRef ref;
  RecordDescriptor* Get() const { return RecordOf(ref); }
};

template <class T>
struct IsRecordRef : std::false_type {};
template <class Traits>
struct IsRecordRef<RecordRef<Traits>> : std::true_type {};

template <class Traits>
void ReadNodeField(const DocumentNode& node, RecordRef<Traits>& field) {
  ReadDescriptorRefThrough(Traits::Registry(), node, Traits::FieldName, field.ref);
}
template <class Traits>
void WriteNodeField(const RecordRef<Traits>& field, DocumentNode& out) {
  WriteDescriptorRefNode(field.ref, out);
}
// A present value makes the record again (the held record the base when it
// has the named type); a null value clears the field.
template <class Traits>
void ReadMemberField(const MemberDocument* value, RecordRef<Traits>& field) {
  field.ref = CreateObjectFromMemberDocument(Traits::Registry(), value, field.Get());
}
template <class Traits>
void WriteMemberField(const RecordRef<Traits>& field, MemberDocument& out) {
  WriteDescriptorRefMember(field.ref, out);
}
template <class Traits>
void WriteTaggedField(const RecordRef<Traits>& field, TaggedBinaryWriter& writer) {
  WriteDescriptorRefBinary(writer, field.ref);
}
template <class Traits>
bool ReadTaggedField(RecordRef<Traits>& field, TaggedBinaryReader& reader) {
  field.ref = ReadDescriptorRefBinary(Traits::Registry(), reader);
  return !reader.Failed();
}

// ---- keyed maps -------------------------------------------------------------

// Counted records by interned key, in insertion order; the readers add and
// replace entries and never remove them.
struct RecordMapEntry {
  InternedString key;
  DescriptorRef record;
};

template <class Traits>
struct RecordMap {
  std::vector<RecordMapEntry> entries;

  RecordMapEntry* Find(InternedString key) {
    for (RecordMapEntry& entry : entries) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }
  RecordMapEntry& FindOrAppend(InternedString key) {
    if (RecordMapEntry* found = Find(key)) return *found;
    entries.push_back(RecordMapEntry{key, {}});
    return entries.back();
  }
};

// The node-tree form: a table of record tables under their keys.
void ReadRecordMapNode(TypeRecordRegistry* registry, const DocumentNode& node, std::vector<RecordMapEntry>& entries);
void WriteRecordMapNode(const std::vector<RecordMapEntry>& entries, DocumentNode& out);
// The member form: an object of record values under their keys.
void ReadRecordMapMember(TypeRecordRegistry* registry, const MemberDocument* value,
                         std::vector<RecordMapEntry>& entries);
void WriteRecordMapMember(const std::vector<RecordMapEntry>& entries, MemberDocument& out);
// The stream form: a u32 count, then per entry its key and its reference.
void WriteRecordMapBinary(const std::vector<RecordMapEntry>& entries, TaggedBinaryWriter& writer);
bool ReadRecordMapBinary(TypeRecordRegistry* registry, std::vector<RecordMapEntry>& entries,
                         TaggedBinaryReader& reader);

template <class Traits>
void ReadNodeField(const DocumentNode& node, RecordMap<Traits>& field) {
  ReadRecordMapNode(Traits::Registry(), node, field.entries);
}
template <class Traits>
void WriteNodeField(const RecordMap<Traits>& field, DocumentNode& out) {
  WriteRecordMapNode(field.entries, out);
}
template <class Traits>
void ReadMemberField(const MemberDocument* value, RecordMap<Traits>& field) {
  ReadRecordMapMember(Traits::Registry(), value, field.entries);
}
template <class Traits>
void WriteMemberField(const RecordMap<Traits>& field, MemberDocument& out) {
  WriteRecordMapMember(field.entries, out);
}
template <class Traits>
void WriteTaggedField(const RecordMap<Traits>& field, TaggedBinaryWriter& writer) {
  WriteRecordMapBinary(field.entries, writer);
}
template <class Traits>
bool ReadTaggedField(RecordMap<Traits>& field, TaggedBinaryReader& reader) {
  return ReadRecordMapBinary(Traits::Registry(), field.entries, reader);
}

// ---- embedded structures ------------------------------------------------------

struct FloatPair {
  static constexpr uint32_t Tag = 0xd2665c2fu;
  float first = 0.0f;
  float second = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("first", self.first);
    v("second", self.second);
  }
};

struct VisibilityOption {
  static constexpr uint32_t Tag = 0x94dab5efu;
  bool testVisibility = false;
  float originHeight = 0.5f;
  KeyframeCurveRef visibilityCurve;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("testVisibility", self.testVisibility);
    v("originHeight", self.originHeight);
    v("visibilityCurve", self.visibilityCurve);
  }
};

// Shared by the radius fields of the area request classes and the mark size.
inline constexpr const char* RadiusKey = "radius";
// Shared by the chance of a spawn slot and of a spawn class.
inline constexpr const char* ChanceKey = "chance";

struct FlagRange {
  static constexpr uint32_t Tag = 0x07656114u;
  bool leaveMark = false;
  float markSize = 0.0f;
  float markParameter = 1.0f;
  bool flagB = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("leaveMark", self.leaveMark);
    v(RadiusKey, self.markSize);
    v("markParameter", self.markParameter);
    v("flagB", self.flagB);
  }
};

// The vector a new spawn slot starts with.
inline constexpr Float3 SpawnSlotDefaultVector{1.0f, 1.0f, 1.0f};

struct SpawnSlot {
  static constexpr uint32_t Tag = 0xdccbed05u;
  EngineString asset;
  bool attachToBody = false;
  bool attachToTriangle = false;
  bool attachToBone = false;
  bool staticOnly = false;
  float lifetime = 0.0f;
  float lifetimeJitter = 0.0f;
  float value3 = 0.0f;
  Float3 vector = SpawnSlotDefaultVector;
  float chance = 1.0f;
  float minUp = -1.0f;
  float maxUp = 1.0f;
  // What the slot spawns once resolved (not stored in any format).
  CountedRef instance;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("asset", self.asset);
    v("attachToBody", self.attachToBody);
    v("attachToTriangle", self.attachToTriangle);
    v("attachToBone", self.attachToBone);
    v("staticOnly", self.staticOnly);
    v("lifetime", self.lifetime);
    v("lifetimeJitter", self.lifetimeJitter);
    v("value3", self.value3);
    v("vector", self.vector);
    v(ChanceKey, self.chance);
    v("minUp", self.minUp);
    v("maxUp", self.maxUp);
  }
};

// The slots of a spawn class. Node tree: an array of slot tables, or a
// table whose entries are appended as slots (each slot's asset from inside
// its value, the key unused); written as the array. Member document: an
// array of objects. Stream: a u32 count, then each slot with its tag.
struct SpawnSlotArray {
  std::vector<SpawnSlot> items;
};

void ReadNodeField(const DocumentNode& node, SpawnSlotArray& field);
void WriteNodeField(const SpawnSlotArray& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, SpawnSlotArray& field);
void WriteMemberField(const SpawnSlotArray& field, MemberDocument& out);
void WriteTaggedField(const SpawnSlotArray& field, TaggedBinaryWriter& writer);
// False at the first slot whose tag differs (the slots before it are kept).
bool ReadTaggedField(SpawnSlotArray& field, TaggedBinaryReader& reader);

// ---- the record levels ----------------------------------------------------------

// The root below every record class of the module: no tag, no fields.
class RecordRoot : public RecordDescriptor {
 public:
  static uint32_t Tag() { return NoRecordTag; }
  template <class Self, class V>
  static void Fields(Self&, V&) {}
  const char* GetTypeName() const override { return NoneTypeName; }
  bool IsTypeNamed(std::string_view) const override { return false; }
  void ReadNode(const DocumentNode&) override {}
  void WriteNode(DocumentNode&) const override {}
  void ReadMember(const MemberDocument*) override {}
  void WriteMember(MemberDocument&) const override {}
  void WriteBinary(TaggedBinaryWriter&) const override {}
  bool ReadBinary(TaggedBinaryReader&) override { return true; }
};

namespace detail {

// The member-document walk of the module's records: like the scheme's, but
// a reference whose member is absent is cleared.
template <class R>
void ReadFieldsFromObjectClearingRefs(R& record, const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  if (TakeDocumentFailure()) return;
  bool stopped = false;
  auto visit = [&](const char* key, auto& field) {
    if (stopped) return;
    const MemberDocument* member = MemberDocument::GetMember(value, key);
    if (IsPresentMember(member)) {
      ReadMemberAny(member, field);
    } else if constexpr (IsRecordRef<std::remove_cvref_t<decltype(field)>>::value) {
      field.ref.Reset();
    }
    if (TakeDocumentFailure()) stopped = true;
  };
  R::Fields(record, visit);
  DocumentFailureFlag() = false;
}

}  // namespace detail

// One level of a record class: Derived's own fields over Base's. Derived
// gives TypeName, OwnTag and OwnFields.
template <class Derived, class Base>
class RecordLevel : public Base {
 public:
  static uint32_t Tag() {
    static const uint32_t tag = ChainRecordTag(Derived::OwnTag, Base::Tag());
    return tag;
  }
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    Base::Fields(self, v);
    Derived::OwnFields(self, v);
  }

  const char* GetTypeName() const override { return Derived::TypeName; }
  bool IsTypeNamed(std::string_view name) const override {
    return name == Derived::TypeName || Base::IsTypeNamed(name);
  }
  void ReadNode(const DocumentNode& node) override {
    // A raised failure is lowered also when the node holds nothing to read.
    if (TakeDocumentFailure() || !node.HasValue()) return;
    ReadFieldsFromTable(self(), node.GetTable());
  }
  void WriteNode(DocumentNode& out) const override {
    DocumentTable table;
    WriteRecordTypeNode(*this, table);
    WriteFieldsToTable(self(), table);
    out = table.ToNode();
  }
  void ReadMember(const MemberDocument* value) override { detail::ReadFieldsFromObjectClearingRefs(self(), value); }
  void WriteMember(MemberDocument& out) const override {
    WriteRecordTypeMember(*this, out);
    WriteFieldsToObject(self(), out);
  }
  void WriteBinary(TaggedBinaryWriter& writer) const override {
    WriteRecordTag(writer, Tag());
    Base::WriteBinary(writer);
    auto visit = [&](const char*, const auto& field) { WriteTaggedAny(field, writer); };
    Derived::OwnFields(self(), visit);
  }
  bool ReadBinary(TaggedBinaryReader& reader) override {
    if (!CheckRecordTag(reader, Tag()) || !Base::ReadBinary(reader)) return false;
    bool ok = true;
    auto visit = [&](const char*, auto& field) {
      if (ok && (!ReadTaggedAny(field, reader) || reader.Failed())) ok = false;
    };
    Derived::OwnFields(self(), visit);
    return ok && !reader.Failed();
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// Copies every field its field list names (and the header) from one record
// of the class onto another; false unless both are of the class.
template <class T>
bool CopyRecordFields(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* target = dynamic_cast<T*>(to);
  auto* source = dynamic_cast<const T*>(from);
  if (target == nullptr || source == nullptr) return false;
  target->typeRecord = source->typeRecord;
  target->headerIndex = source->headerIndex;
  CopyFields(*target, *source);
  return true;
}

template <class T>
RecordDescriptor* NewRecord() {
  return new T();
}

template <class T>
RecordTypeInfo RecordInfoOf() {
  return RecordTypeInfo{&NewRecord<T>, &CopyRecordFields<T>};
}

// ---- request classes (effect definitions) -------------------------------------------

struct EventDefinitionRefTraits {
  static TypeRecordRegistry* Registry() { return GetEffectDefinitionClassDesc(); }
  static constexpr const char* FieldName = "eventDefinition";
};
using EventDefinitionRef = RecordRef<EventDefinitionRefTraits>;

class BaseRequestDefinition : public RecordLevel<BaseRequestDefinition, RecordRoot> {
 public:
  static constexpr const char* TypeName = "BaseRequestDefinition";
  static constexpr uint32_t OwnTag = 0xb76ce22cu;
  EventDefinitionRef eventDefinition;
  float baseThreshold = 0.0f;
  float baseScore = 0.0f;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v(EventDefinitionRefTraits::FieldName, self.eventDefinition);
    v("baseThreshold", self.baseThreshold);
    v("baseScore", self.baseScore);
  }
};

class PlainRequestDefinition final : public RecordLevel<PlainRequestDefinition, BaseRequestDefinition> {
 public:
  static constexpr const char* TypeName = "PlainRequestDefinition";
  static constexpr uint32_t OwnTag = 0;
  template <class Self, class V>
  static void OwnFields(Self&, V&) {}
};

class TargetedRequestDefinition : public RecordLevel<TargetedRequestDefinition, BaseRequestDefinition> {
 public:
  static constexpr const char* TypeName = "TargetedRequestDefinition";
  static constexpr uint32_t OwnTag = 0xea4d9dddu;
  KeyframeCurveRef scoreCurve;
  KeyframeCurveRef thresholdCurve;
  bool attenuateByDistance = true;
  bool secondFlag = false;
  FloatPair pair;
  bool excludeLinked = false;
  bool excludeFlagA = false;
  bool requireFlagC = false;
  bool excludeOwner = false;
  bool altQueryGroup = false;
  bool excludeFlagB = false;
  VisibilityOption visibility;
  int32_t maxTargets = 100;
  bool queryModelWithoutNode = true;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v("scoreCurve", self.scoreCurve);
    v("thresholdCurve", self.thresholdCurve);
    v("attenuateByDistance", self.attenuateByDistance);
    v("secondFlag", self.secondFlag);
    v("pair", self.pair);
    v("excludeLinked", self.excludeLinked);
    v("excludeFlagA", self.excludeFlagA);
    v("requireFlagC", self.requireFlagC);
    v("excludeOwner", self.excludeOwner);
    v("altQueryGroup", self.altQueryGroup);
    v("excludeFlagB", self.excludeFlagB);
    v("visibility", self.visibility);
    v("maxTargets", self.maxTargets);
    v("queryModelWithoutNode", self.queryModelWithoutNode);
  }
};

class DirectedAreaDefinition : public RecordLevel<DirectedAreaDefinition, TargetedRequestDefinition> {
 public:
  static constexpr const char* TypeName = "DirectedAreaDefinition";
  static constexpr uint32_t OwnTag = 0xab431943u;
  float radius = 0.0f;
  float length = -1.0f;
  bool directionFromOwner = true;
  bool flattenDirection = false;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v(RadiusKey, self.radius);
    v("length", self.length);
    v("directionFromOwner", self.directionFromOwner);
    v("flattenDirection", self.flattenDirection);
  }
};

class DirectedAreaDefinitionB final : public RecordLevel<DirectedAreaDefinitionB, DirectedAreaDefinition> {
 public:
  static constexpr const char* TypeName = "DirectedAreaDefinitionB";
  static constexpr uint32_t OwnTag = 0;
  template <class Self, class V>
  static void OwnFields(Self&, V&) {}
};

class WideAreaDefinition final : public RecordLevel<WideAreaDefinition, TargetedRequestDefinition> {
 public:
  static constexpr const char* TypeName = "WideAreaDefinition";
  static constexpr uint32_t OwnTag = 0xae617f45u;
  float radiusB = 15.0f;
  float lengthB = 1.0f;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v("wideRadius", self.radiusB);
    v("wideLength", self.lengthB);
  }
};

class AreaDefinition final : public RecordLevel<AreaDefinition, TargetedRequestDefinition> {
 public:
  static constexpr const char* TypeName = "AreaDefinition";
  static constexpr uint32_t OwnTag = 0x61874e61u;
  float radius = 0.0f;
  float lengthC = 0.0f;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v(RadiusKey, self.radius);
    v("areaLength", self.lengthC);
  }
};

// ---- the particle runtime's record ------------------------------------------------

// The particle effect a spawn plays: the effect type, by the name the effect
// types are registered under. Its type is registered in the particle record
// registry when the particle runtime starts.
class ParticleEffectRecord final : public RecordLevel<ParticleEffectRecord, RecordRoot> {
 public:
  static constexpr const char* TypeName = "ParticleEffectRecord";
  static constexpr uint32_t OwnTag = 0x3e8d52a1u;
  EngineString effect;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v("effect", self.effect);
  }
};

// ---- spawn classes -------------------------------------------------------------

struct ParticleEffectRefTraits {
  static TypeRecordRegistry* Registry() { return GetParticleRecordClassDesc(); }
  static constexpr const char* FieldName = "particleEffect";
};
using ParticleEffectRef = RecordRef<ParticleEffectRefTraits>;

class SurfaceSpawnDefinition : public RecordLevel<SurfaceSpawnDefinition, RecordRoot> {
 public:
  static constexpr const char* TypeName = "SurfaceSpawnDefinition";
  static constexpr uint32_t OwnTag = 0x9fd05983u;
  SpawnSlotArray slots;
  ParticleEffectRef particleEffect;
  bool alignToNormal = true;
  bool useDirection = false;
  bool reflectDirection = false;
  bool useNodePosition = false;
  bool gated = false;
  float nearDistance = 0.0f;
  float farDistance = 0.0f;
  float viewRadius = 0.0f;
  float chance = 1.0f;
  float densityRadius = 0.0f;
  float densityWindow = 0.0f;
  int32_t densityMax = 0;
  bool flag6 = false;
  float value7 = 0.0f;
  FlagRange range;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v("slots", self.slots);
    v(ParticleEffectRefTraits::FieldName, self.particleEffect);
    v("alignToNormal", self.alignToNormal);
    v("useDirection", self.useDirection);
    v("reflectDirection", self.reflectDirection);
    v("useNodePosition", self.useNodePosition);
    v("gated", self.gated);
    v("nearDistance", self.nearDistance);
    v("farDistance", self.farDistance);
    v("viewRadius", self.viewRadius);
    v(ChanceKey, self.chance);
    v("densityRadius", self.densityRadius);
    v("densityWindow", self.densityWindow);
    v("densityMax", self.densityMax);
    v("flag6", self.flag6);
    v("value7", self.value7);
    v("range", self.range);
  }
};

class SurfaceSpawnDefinitionB final : public RecordLevel<SurfaceSpawnDefinitionB, SurfaceSpawnDefinition> {
 public:
  static constexpr const char* TypeName = "SurfaceSpawnDefinitionB";
  static constexpr uint32_t OwnTag = 0;
  template <class Self, class V>
  static void OwnFields(Self&, V&) {}
};

// ---- the default definition ------------------------------------------------------

class DefaultDefinitionRecord final : public RecordLevel<DefaultDefinitionRecord, RecordRoot> {
 public:
  static constexpr const char* TypeName = "DefaultDefinitionRecord";
  static constexpr uint32_t OwnTag = 0xe1b950d3u;
  int32_t value = 0;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v("value", self.value);
  }
};

// ---- effect tables ----------------------------------------------------------------

struct RequestClassMapTraits {
  static TypeRecordRegistry* Registry() { return GetEffectRequestClassDesc(); }
};
struct SpawnClassMapTraits {
  static TypeRecordRegistry* Registry() { return GetEffectSpawnClassDesc(); }
};
using RequestClassMap = RecordMap<RequestClassMapTraits>;
using SpawnClassMap = RecordMap<SpawnClassMapTraits>;

// Shared by the surfaces of both tables.
inline constexpr const char* SurfacesKey = "surfaces";

class ImpactEffectSet final : public RecordLevel<ImpactEffectSet, RecordRoot> {
 public:
  static constexpr const char* TypeName = "ImpactEffectSet";
  static constexpr uint32_t OwnTag = 0x735d9e79u;
  RequestClassMap requests;
  SpawnClassMap surfaces;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v("requests", self.requests);
    v(SurfacesKey, self.surfaces);
  }
};

class SurfaceEffectTable final : public RecordLevel<SurfaceEffectTable, RecordRoot> {
 public:
  static constexpr const char* TypeName = "SurfaceEffectTable";
  static constexpr uint32_t OwnTag = 0x63816d90u;
  SpawnClassMap surfaces;
  template <class Self, class V>
  static void OwnFields(Self& self, V& v) {
    v(SurfacesKey, self.surfaces);
  }
};

// ---- entry settings (typed descriptors) ------------------------------------------------

// The settings of the module's entries: the key-carrying descriptor, then
// their own fields, led by their tag in the stream (0 is a real tag).
template <class Derived>
class EntrySettings : public TypedRecordDescriptor {
 public:
  const char* GetTypeName() const override { return Derived::TypeName; }
  bool IsTypeNamed(std::string_view name) const override {
    return name == Derived::TypeName || TypedRecordDescriptor::IsTypeNamed(name);
  }
  void ReadNode(const DocumentNode& node) override {
    TypedRecordDescriptor::ReadNode(node);
    if (TakeDocumentFailure() || !node.HasValue()) return;
    ReadFieldsFromTable(self(), node.GetTable());
  }
  void WriteNode(DocumentNode& out) const override {
    DocumentTable table;
    WriteRecordTypeNode(*this, table);
    WriteFieldsToTable(self(), table);
    out = table.ToNode();
  }
  void ReadMember(const MemberDocument* value) override {
    if (!IsPresentMember(value)) return;
    TypedRecordDescriptor::ReadMember(value);
    // A failure an earlier reader left raised: lowered, and no field read.
    if (TakeDocumentFailure()) return;
    ReadFieldsFromObject(self(), value);
  }
  void WriteMember(MemberDocument& out) const override {
    WriteRecordTypeMember(*this, out);
    WriteFieldsToObject(self(), out);
  }
  void WriteBinary(TaggedBinaryWriter& writer) const override {
    WriteRecordTag(writer, Derived::Tag);
    TypedRecordDescriptor::WriteBinary(writer);
    WriteFieldsTagged(self(), writer);
  }
  bool ReadBinary(TaggedBinaryReader& reader) override {
    return CheckRecordTag(reader, Derived::Tag) && TypedRecordDescriptor::ReadBinary(reader) &&
           ReadFieldsTagged(self(), reader);
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

class HitTargetSettings final : public EntrySettings<HitTargetSettings> {
 public:
  static constexpr const char* TypeName = "HitTargetSettings";
  static constexpr uint32_t Tag = 0x29786171u;
  EngineString text;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("text", self.text);
  }
  static bool CopyFrom(HitTargetSettings* to, const HitTargetSettings* from);
};

class EffectTargetComponentSettings final : public EntrySettings<EffectTargetComponentSettings> {
 public:
  static constexpr const char* TypeName = "EffectTargetComponentSettings";
  static constexpr uint32_t Tag = 0;
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};

class ExposureComponentSettings final : public EntrySettings<ExposureComponentSettings> {
 public:
  static constexpr const char* TypeName = "ExposureComponentSettings";
  static constexpr uint32_t Tag = 0;
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};

// The settings descriptors' factories and copies (false unless both are of
// the class).
DescriptorBase* NewHitTargetSettings();
DescriptorBase* NewEffectTargetComponentSettings();
DescriptorBase* NewExposureComponentSettings();
bool CopyHitTargetSettings(DescriptorBase* to, const DescriptorBase* from);
bool CopyEntrySettings(DescriptorBase* to, const DescriptorBase* from);

}  // namespace engine::gameplay
