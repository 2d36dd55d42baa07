#pragma once
// The physics components' descriptors in the three data formats: the
// vehicle (named wheels, the chassis part, a torque factor), the physics
// model (an asset by path, resolved through the asset cache), collision
// shape descriptions (sphere, box) made by class through the shape class
// registry, and the rigid body descriptor that holds one shape.
//
// Binary: each record is led by its word; the base part of the descriptors
// has no bytes of its own. Counts and strings read from a stream are
// checked against the bytes left before anything grows.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_types.h"
#include "core/objects/typed_descriptor.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

namespace phx {
class PhysicsAsset;
class Shape;
}  // namespace phx

// ---- wheels ----------------------------------------------------------------------

struct WheelParams {
  static constexpr uint32_t Tag = 0xb8154526u;
  float radius = 0.0f;
  float width = 0.0f;
  float mass = 10.0f;
  float param3 = 0.0f;  // stored, read by nothing
  float param4 = 1.0f;
  float param5 = 1.0f;
  float torqueShare = 0.0f;
  int32_t axle = 0;
  bool handbrake = true;
  bool steers = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("radius", self.radius);
    v("width", self.width);
    v("mass", self.mass);
    v("param3", self.param3);
    v("param4", self.param4);
    v("param5", self.param5);
    v("torqueShare", self.torqueShare);
    v("axle", self.axle);
    v("handbrake", self.handbrake);
    v("steers", self.steers);
  }
};

struct WheelEntry {
  InternedString name;  // the model node of the wheel
  WheelParams params;
};

// The wheels of a vehicle in order; names are expected to be distinct
// (lookups take the first match).
struct WheelList {
  std::vector<WheelEntry> wheels;
  // The first wheel of the name, null when none.
  WheelEntry* Find(const InternedString& name);
};
// Node tree: a table keyed by wheel name (or its `name` child); a new entry
// naming an existing wheel under the type key (TypeKeyName) starts from that
// wheel's values. Member document: an object with one member per wheel.
void ReadNodeField(const DocumentNode& node, WheelList& list);
void WriteNodeField(const WheelList& list, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, WheelList& list);
void WriteMemberField(const WheelList& list, MemberDocument& out);
void WriteTaggedField(const WheelList& list, TaggedBinaryWriter& writer);
// A u32 count (refused when the bytes left cannot hold that many wheels),
// then per wheel its name and its led record; false at a wrong lead (the
// wheels read before keep their values).
bool ReadTaggedField(WheelList& list, TaggedBinaryReader& reader);

// ---- descriptors -------------------------------------------------------------------

// The descriptor part every physics descriptor starts with.
class PhysicsDescriptor : public TypedRecordDescriptor {
 public:
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // The record without its lead.
  bool ReadBinaryBody(TaggedBinaryReader& reader);

 protected:
  virtual uint32_t Lead() const = 0;
  // The own fields over a table, an object or the stream.
  virtual bool ReadOwnNode(const DocumentTable& table) = 0;
  virtual void WriteOwnNode(DocumentTable& table) const = 0;
  virtual bool ReadOwnMember(const MemberDocument* value) = 0;
  virtual void WriteOwnMember(MemberDocument& out) const = 0;
  virtual void WriteOwnBinary(TaggedBinaryWriter& writer) const = 0;
  virtual bool ReadOwnBinary(TaggedBinaryReader& reader) = 0;
};

#define PHYSICS_DESCRIPTOR_OWN_FIELDS                                  \
 protected:                                                           \
  uint32_t Lead() const override { return Tag; }                      \
  bool ReadOwnNode(const DocumentTable& table) override;              \
  void WriteOwnNode(DocumentTable& table) const override;             \
  bool ReadOwnMember(const MemberDocument* value) override;           \
  void WriteOwnMember(MemberDocument& out) const override;            \
  void WriteOwnBinary(TaggedBinaryWriter& writer) const override;     \
  bool ReadOwnBinary(TaggedBinaryReader& reader) override;            \
                                                                      \
 public:

// A descriptor whose own fields the derived class lists in `Fields`.
template <class Self>
class FieldListDescriptor : public PhysicsDescriptor {
 protected:
  uint32_t Lead() const override { return Self::Tag; }
  bool ReadOwnNode(const DocumentTable& table) override { return ReadFieldsFromTable(self(), table); }
  void WriteOwnNode(DocumentTable& table) const override { WriteFieldsToTable(self(), table); }
  bool ReadOwnMember(const MemberDocument* value) override { return ReadFieldsFromObject(self(), value); }
  void WriteOwnMember(MemberDocument& out) const override { WriteFieldsToObject(self(), out); }
  void WriteOwnBinary(TaggedBinaryWriter& writer) const override { WriteFieldsTagged(self(), writer); }
  bool ReadOwnBinary(TaggedBinaryReader& reader) override { return ReadFieldsTagged(self(), reader); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

inline constexpr const char* VehicleDescTypeName = "VehicleDesc";
inline constexpr const char* PhysicsModelDescTypeName = "PhysicsModelDesc";
inline constexpr const char* RigidBodyDescTypeName = "RigidBodyDesc";
// The category of the physics descriptor types.
inline constexpr const char* PhysicsDescriptorCategory = "physics";

class VehicleDesc final : public FieldListDescriptor<VehicleDesc> {
 public:
  static constexpr uint32_t Tag = 0xff384ce8u;
  const char* GetTypeName() const override { return VehicleDescTypeName; }
  bool IsTypeNamed(std::string_view name) const override;
  static bool CopyFrom(DescriptorBase* to, const DescriptorBase* from);

  WheelList wheels;
  EngineString chassisPartName;
  float engineTorqueScale = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("wheels", self.wheels);
    v("chassisPart", self.chassisPartName);
    v("engineTorqueScale", self.engineTorqueScale);
  }
};
// The physics entry table's name for the vehicle descriptor.
using PhysicsEntryTableDescriptor = VehicleDesc;

// A physics asset by path, resolved on first use through the asset cache
// and kept until Reset.
class PhysicsAssetRef {
 public:
  void Resolve();
  phx::PhysicsAsset* Get() {
    Resolve();
    return resolved_;
  }
  void Reset() {
    resolved_ = nullptr;
    tried_ = false;
  }
  bool IsResolved() const { return tried_; }
  EngineString path;

 private:
  phx::PhysicsAsset* resolved_ = nullptr;  // the cache's
  bool tried_ = false;
};

class PhysicsModelDesc final : public FieldListDescriptor<PhysicsModelDesc> {
 public:
  static constexpr uint32_t Tag = 0xc0f82221u;
  const char* GetTypeName() const override { return PhysicsModelDescTypeName; }
  bool IsTypeNamed(std::string_view name) const override;
  static bool CopyFrom(DescriptorBase* to, const DescriptorBase* from);

  PhysicsAssetRef asset;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("path", self.asset.path);
  }
};
// The named reference descriptor of the physics entries.
using PhysicsNamedRefDescriptor = PhysicsModelDesc;

// ---- shapes ------------------------------------------------------------------------

inline constexpr const char* ShapeDescTypeName = "ShapeDesc";

// A collision shape description: counted, made by class through the shape
// class registry (its type record is the class record: the class id of the
// binary reference and the index of the class's builder).
class ShapeDesc : public RecordDescriptor {
 public:
  static constexpr uint32_t Tag = 0x00000000u;
  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  virtual bool ReadBinaryBody(TaggedBinaryReader&) { return true; }
  // The class record and the copied value (headerIndex) besides the values.
  static bool CopyBase(ShapeDesc* to, const ShapeDesc* from);
};

// A shape class whose values the derived class lists in `Fields`: its own
// word alone leads its binary form (the base's word is not written first);
// the documents hold the values under their keys and the type name.
template <class Self, uint32_t Own, const char* const* Name>
class ValueShapeDesc : public ShapeDesc {
 public:
  static constexpr uint32_t Tag = ChainRecordTag(Own, ShapeDesc::Tag);
  const char* GetTypeName() const override { return *Name; }
  bool IsTypeNamed(std::string_view name) const override {
    return name == *Name || ShapeDesc::IsTypeNamed(name);
  }
  void ReadNode(const DocumentNode& node) override {
    DocumentFailureFlag() = false;
    if (IsTableNode(node)) ReadFieldsFromTable(self(), node.GetTable());
  }
  void WriteNode(DocumentNode& out) const override {
    DocumentTable table;
    WriteFieldsToTable(self(), table);
    WriteRecordTypeNode(*this, table);
    out = table.ToNode();
  }
  void ReadMember(const MemberDocument* value) override {
    if (!IsPresentMember(value)) return;
    DocumentFailureFlag() = false;
    ReadFieldsFromObject(self(), value);
  }
  void WriteMember(MemberDocument& out) const override {
    WriteRecordTypeMember(*this, out);
    WriteFieldsToObject(self(), out);
  }
  void WriteBinary(TaggedBinaryWriter& writer) const override {
    writer.WriteTag(Tag);
    WriteFieldsTagged(self(), writer);
  }
  bool ReadBinary(TaggedBinaryReader& reader) override { return CheckRecordTag(reader, Tag) && ReadBinaryBody(reader); }
  bool ReadBinaryBody(TaggedBinaryReader& reader) override { return ReadFieldsTagged(self(), reader); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

inline constexpr const char* SphereShapeDescTypeName = "SphereShapeDesc";
inline constexpr const char* BoxShapeDescTypeName = "BoxShapeDesc";

class SphereShapeDesc final : public ValueShapeDesc<SphereShapeDesc, 0x153fdcf8u, &SphereShapeDescTypeName> {
 public:
  float radius = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("radius", self.radius);  // the wheel's radius key
  }
};
// The scalar shape of the physics entries.
using ScalarShapeDesc = SphereShapeDesc;

class BoxShapeDesc final : public ValueShapeDesc<BoxShapeDesc, 0xe623422eu, &BoxShapeDescTypeName> {
 public:
  float sizeX = 0.0f;
  float sizeY = 0.0f;
  float sizeZ = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("length", self.sizeX);
    v("width", self.sizeY);  // the wheel's width key
    v("height", self.sizeZ);
  }
};
// The vector shape of the physics entries.
using VectorShapeDesc = BoxShapeDesc;


// Turns a description of its class into a new engine shape (one count for
// the caller) at a per-axis scale; null when it makes none.
class ShapeBuilder : public TypeHandlerBase {
 public:
  virtual phx::Shape* Build(const ShapeDesc& shape, const Vector4& scale) const = 0;
};

// The classes of shape descriptions, sorted by name, with their builders.
class ShapeClassRegistry final : public TypeRecordRegistry {
 public:
  ShapeClassRegistry() : TypeRecordRegistry("ShapeClasses", NoneTypeName) {}
  // Made once, kept for the process.
  static ShapeClassRegistry& Get();
  // A new description of the named class (count 1), null for an unknown one.
  ShapeDesc* Create(std::string_view className) const;
  // The shape of a description made by its class's builder; null without one.
  phx::Shape* Build(const ShapeDesc& shape, const Vector4& scale) const;
};
// The physics class descriptor's name for it.
using PhysicsClassDesc = ShapeClassRegistry;

// Declares a shape class (a listed name keeps its first record; a builder
// given then is deleted unused).
MemberDesc* RegisterShapeType(ShapeClassRegistry& registry, std::string_view name, std::string_view baseName,
                              const RecordTypeInfo& info, ShapeBuilder* builder);

class RigidBodyDesc final : public PhysicsDescriptor {
 public:
  static constexpr uint32_t Tag = 0x3076f8b7u;
  const char* GetTypeName() const override { return RigidBodyDescTypeName; }
  bool IsTypeNamed(std::string_view name) const override;
  static bool CopyFrom(DescriptorBase* to, const DescriptorBase* from);

  ShapeDesc* Shape() const { return shape.GetAs<ShapeDesc>(); }
  // Counted assignment: the new shape's count first.
  void SetShape(ShapeDesc* s) { shape.Assign(s); }

  DescriptorRef shape;
  PHYSICS_DESCRIPTOR_OWN_FIELDS
};
// The shape descriptor of the physics entries.
using PhysicsShapeDescriptor = RigidBodyDesc;

// The descriptor types in the module class descriptor, and the three shape
// classes with their builders. True.
bool RegisterPhysicsDescriptorTypes();

}  // namespace engine
