/*
 * Loads and saves the physics descriptors in three formats (node tree, member document and tagged
 * binary) and turns shape records into engine shapes. The shared descriptor part handles the
 * framing of each format and passes the rest to the ReadOwn and WriteOwn methods of the concrete
 * descriptor. Wheel lists have free functions for each format, and the text readers merge into the
 * list while the binary reader replaces it. Shapes are created by class name through their own
 * registry, which also finds the builder for a record by its type. RegisterPhysicsDescriptorTypes
 * makes the descriptors available by name and sets up the shape registry first.
 */
#include "physics/physics_descriptors.h"

#include <cmath>

#include "core/objects/descriptor_refs.h"
#include "core/objects/object_registries.h"
#include "core/reflection/class_desc.h"
#include "physics/physics_assets.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

// The fewest bytes one stored wheel takes: an empty name's length word, the
// lead, seven floats, the axle and two bools.
constexpr int64_t MinWheelBytes = 4 + 4 + 7 * 4 + 4 + 2;
constexpr const char* WheelNameKey = "name";

bool NamedIn(std::string_view name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

// The returned reference is good only until the next append, which may move the vector's storage.
WheelEntry& AppendWheel(WheelList& list, const InternedString& name) {
  list.wheels.push_back(WheelEntry{name, WheelParams{}});
  return list.wheels.back();
}

}  // namespace

// ---- wheels ----------------------------------------------------------------------

WheelEntry* WheelList::Find(const InternedString& name) {
  // A linear search that gives the first match. The pointer leads into the vector, so it must not
  // be kept across an append.
  for (WheelEntry& w : wheels) {
    if (w.name == name) return &w;
  }
  return nullptr;
}

// Merges the table into the list: a wheel that is already there is updated in place, a new name is
// appended, and wheels the table does not mention stay as they are. A node that is not a table
// changes nothing.
void ReadNodeField(const DocumentNode& node, WheelList& list) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const DocumentTable entry = table.GetEntry(i);
    // The key is the wheel's name; only an entry without a key is asked for its "name" field.
    InternedString name = table.GetKeyAt(i);
    if (!name.IsSet()) {
      // A wheel is found by its name: an entry that gives none is no wheel.
      const EngineString text = entry.GetString(WheelNameKey);
      if (text.Empty()) continue;
      name = InternedString::FromText(text.View());
    }
    WheelEntry* wheel = list.Find(name);
    if (wheel == nullptr) {
      // The wheel it starts from is named under the key that names an
      // object's type in the node tree.
      const EngineString from = entry.GetString(TypeKeyName);
      // A base is looked up only for a new wheel and has to be in the list already, so it must
      // come earlier in the table or from an earlier read. An unknown base gives the defaults.
      WheelEntry* base = from.Empty() ? nullptr : list.Find(InternedString::FromText(from.View()));
      // Copied by value before the append, because the append may move the storage that base
      // points into.
      const WheelParams start = base != nullptr ? base->params : WheelParams{};
      wheel = &AppendWheel(list, name);
      wheel->params = start;
    }
    // Read over the starting values: a wheel based on another one that gives only a radius keeps
    // the base's other parameters.
    ReadFromNode(table.GetChildAt(i), wheel->params);
  }
}

// Writes each wheel under its name as the key, where the reader looks first. The parameters are
// written in full and the base a wheel started from is not recorded.
void WriteNodeField(const WheelList& list, DocumentNode& out) {
  DocumentTable table;
  for (const WheelEntry& w : list.wheels) {
    DocumentNode params;
    WriteToNode(w.params, params);
    table.SetChild(w.name.View(), static_cast<DocumentNode&&>(params));
  }
  out = table.ToNode();
}

// Merges like the node reader, but the member name is the only source of the wheel's name and
// there is no base wheel. Anything other than an object leaves the list as it was.
void ReadMemberField(const MemberDocument* value, WheelList& list) {
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
    const InternedString name = InternedString::FromText(MemberDocument::GetMemberName(value, i));
    WheelEntry* wheel = list.Find(name);
    if (wheel == nullptr) wheel = &AppendWheel(list, name);
    ReadFromMember(MemberDocument::GetMemberValue(value, i), wheel->params);
  }
}

void WriteMemberField(const WheelList& list, MemberDocument& out) {
  out = MemberDocument::NewObject();
  for (const WheelEntry& w : list.wheels) {
    MemberDocument params;
    WriteToMember(w.params, params);
    MemberDocument::SetMember(&out, w.name.View(), static_cast<MemberDocument&&>(params));
  }
}

// The count comes first, then name and parameters for each wheel. The reader relies on exactly
// this order.
void WriteTaggedField(const WheelList& list, TaggedBinaryWriter& writer) {
  writer.WriteUInt(static_cast<uint32_t>(list.wheels.size()));
  for (const WheelEntry& w : list.wheels) {
    WriteTaggedField(w.name, writer);
    WriteTagged(w.params, writer);
  }
}

bool ReadTaggedField(WheelList& list, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadUInt(&count)) return false;
  // Tested before the resize, so a count the remaining data cannot hold fails instead of
  // allocating. At 42 bytes for the smallest wheel, a count of 1000 needs at least 42000 bytes.
  if (!TaggedCountFits(reader, count, MinWheelBytes)) return false;
  // New entries start unnamed with the defaults; the read overwrites each.
  list.wheels.resize(count);
  for (WheelEntry& w : list.wheels) {
    if (!ReadTaggedField(w.name, reader)) return false;
    if (!ReadTagged(w.params, reader)) return false;
  }
  return !reader.Failed();
}

// ---- the descriptor part -------------------------------------------------------------

void PhysicsDescriptor::ReadNode(const DocumentNode& node) {
  TypedRecordDescriptor::ReadNode(node);
  // When the base part fails, the descriptor's own fields are left unread.
  if (TakeDocumentFailure()) return;
  if (IsTableNode(node)) ReadOwnNode(node.GetTable());
}

void PhysicsDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteOwnNode(table);
  out = table.ToNode();
}

void PhysicsDescriptor::ReadMember(const MemberDocument* value) {
  // An absent member leaves the descriptor's present values alone.
  if (!IsPresentMember(value)) return;
  ReadOwnMember(value);
}

void PhysicsDescriptor::WriteMember(MemberDocument& out) const {
  // An object that is already there is kept and added to, so members written earlier survive;
  // anything else is replaced by a new object.
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  WriteOwnMember(out);
}

void PhysicsDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  // The tag, the base part and the own part have to stay in this order, since the read methods
  // below take them back in the same sequence.
  WriteRecordTag(writer, Lead());
  TypedRecordDescriptor::WriteBinary(writer);
  WriteOwnBinary(writer);
}

bool PhysicsDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  // A wrong tag stops the read before any of the body is taken.
  return CheckRecordTag(reader, Lead()) && ReadBinaryBody(reader);
}

// Expects the lead tag to have been read already. The own part is tried only if the base part
// succeeded.
bool PhysicsDescriptor::ReadBinaryBody(TaggedBinaryReader& reader) {
  return TypedRecordDescriptor::ReadBinary(reader) && ReadOwnBinary(reader);
}

// ---- vehicle ---------------------------------------------------------------------------

bool VehicleDesc::IsTypeNamed(std::string_view name) const {
  // Answers to its own name and to the two general descriptor names, so a lookup by a base type
  // accepts it as well. The other two descriptors do the same.
  return NamedIn(name, {VehicleDescTypeName, type_names::TypedDescriptor, type_names::DescriptorBase});
}

// A null pointer or an object of another type fails both casts' test, so false is returned before
// anything has been copied.
bool VehicleDesc::CopyFrom(DescriptorBase* to, const DescriptorBase* from) {
  auto* t = dynamic_cast<VehicleDesc*>(to);
  auto* f = dynamic_cast<const VehicleDesc*>(from);
  if (t == nullptr || f == nullptr) return false;
  if (!TypedRecordDescriptor::CopyFrom(t, f)) return false;
  CopyFields(*t, *f);
  return true;
}

// ---- physics model -------------------------------------------------------------------

void PhysicsAssetRef::Resolve() {
  if (tried_) return;
  // An empty path asks nothing of the cache and stays unresolved.
  if (path.Empty()) {
    resolved_ = nullptr;
    return;
  }
  resolved_ = PhysicsAssetCache::Find(path, nullptr);
  // Set even when the lookup gave null, so a missing asset is searched for only once.
  tried_ = true;
}

bool PhysicsModelDesc::IsTypeNamed(std::string_view name) const {
  return NamedIn(name, {PhysicsModelDescTypeName, type_names::TypedDescriptor, type_names::DescriptorBase});
}

bool PhysicsModelDesc::CopyFrom(DescriptorBase* to, const DescriptorBase* from) {
  auto* t = dynamic_cast<PhysicsModelDesc*>(to);
  auto* f = dynamic_cast<const PhysicsModelDesc*>(from);
  if (t == nullptr || f == nullptr) return false;
  if (!TypedRecordDescriptor::CopyFrom(t, f)) return false;
  if (t != f) t->asset.path = f->asset.path;
  return true;
}

// ---- shapes -----------------------------------------------------------------------------

const char* ShapeDesc::GetTypeName() const { return ShapeDescTypeName; }
bool ShapeDesc::IsTypeNamed(std::string_view name) const { return name == ShapeDescTypeName; }
// There are no fields to read. Clearing the flag keeps a caller that checks it afterwards from
// taking an older failure for this record's.
void ShapeDesc::ReadNode(const DocumentNode&) { DocumentFailureFlag() = false; }
void ShapeDesc::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  out = table.ToNode();
}
void ShapeDesc::ReadMember(const MemberDocument*) { DocumentFailureFlag() = false; }
void ShapeDesc::WriteMember(MemberDocument& out) const { WriteRecordTypeMember(*this, out); }
void ShapeDesc::WriteBinary(TaggedBinaryWriter& writer) const { writer.WriteTag(Tag); }
bool ShapeDesc::ReadBinary(TaggedBinaryReader& reader) { return CheckRecordTag(reader, Tag); }

bool ShapeDesc::CopyBase(ShapeDesc* to, const ShapeDesc* from) {
  if (to == nullptr || from == nullptr) return false;
  // The type record has to come along, because Build finds the shape's builder through it.
  to->typeRecord = from->typeRecord;
  to->headerIndex = from->headerIndex;
  return true;
}

namespace {

// Sizes are full lengths; boxes keep a small rounding radius of the engine.
// A size that is not finite (a file's, or one a scale carries beyond every
// number) makes no shape: the body is made without one rather than poison
// the world's sweeps and bounds.
constexpr float HalfExtentFactor = 0.5f;

// Uses the radius as it is, without the half factor, and scales it by x alone: radius 0.5 with
// scale (2, 3, 4) gives 1. The caller owns the new shape.
class SphereShapeBuilder final : public ShapeBuilder {
 public:
  phx::Shape* Build(const ShapeDesc& shape, const Vector4& scale) const override {
    const auto* sphere = dynamic_cast<const SphereShapeDesc*>(&shape);
    if (sphere == nullptr) return nullptr;
    const float radius = sphere->radius * scale.x;
    return std::isfinite(radius) ? new phx::SphereShape(radius) : nullptr;
  }
};

class BoxShapeBuilder final : public ShapeBuilder {
 public:
  phx::Shape* Build(const ShapeDesc& shape, const Vector4& scale) const override {
    const auto* box = dynamic_cast<const BoxShapeDesc*>(&shape);
    if (box == nullptr) return nullptr;
    // The axes are rotated: the engine's x takes sizeZ, y takes sizeX and z takes sizeY, while the
    // scale is already in the engine's order. Sizes X 2, Y 4, Z 6 at scale 1 give the half extents
    // (3, 1, 2).
    const Vector4 half{box->sizeZ * scale.x * HalfExtentFactor, box->sizeX * scale.y * HalfExtentFactor,
                       box->sizeY * scale.z * HalfExtentFactor, 0};
    return IsFinite(Float3{half.x, half.y, half.z}) ? new phx::BoxShape(half) : nullptr;
  }
};

// Gives the registry a plain function pointer for creating one shape class.
template <class S>
RecordDescriptor* NewShape() {
  return new S();
}

// Copies the common part and then the fields of S. The plain ShapeDesc has none of its own, so the
// field copy is not even compiled for it. A null or an object of another class gives false with
// nothing changed.
template <class S>
bool CopyShape(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* t = dynamic_cast<S*>(to);
  auto* f = dynamic_cast<const S*>(from);
  if (t == nullptr || f == nullptr) return false;
  ShapeDesc::CopyBase(t, f);
  if constexpr (!std::is_same_v<S, ShapeDesc>) CopyFields(*t, *f);
  return true;
}

template <class D>
DescriptorBase* NewDescriptor() {
  return new D();
}

}  // namespace

ShapeClassRegistry& ShapeClassRegistry::Get() {
  // Built once, on first use, and never deleted, so it stays valid while other statics are
  // destroyed at exit. The plain shape is registered first because the sphere and the box name it
  // as their base.
  static ShapeClassRegistry* registry = [] {
    auto* r = new ShapeClassRegistry();
    RegisterShapeType(*r, ShapeDescTypeName, NoneTypeName, {&NewShape<ShapeDesc>, &CopyShape<ShapeDesc>}, nullptr);
    RegisterShapeType(*r, SphereShapeDescTypeName, ShapeDescTypeName,
                      {&NewShape<SphereShapeDesc>, &CopyShape<SphereShapeDesc>}, new SphereShapeBuilder());
    RegisterShapeType(*r, BoxShapeDescTypeName, ShapeDescTypeName,
                      {&NewShape<BoxShapeDesc>, &CopyShape<BoxShapeDesc>}, new BoxShapeBuilder());
    return r;
  }();
  return *registry;
}

ShapeDesc* ShapeClassRegistry::Create(std::string_view className) const {
  return dynamic_cast<ShapeDesc*>(CreateRecord(FindType(className)));
}

// Null when the record has no type, its type has no builder (as with the plain shape), or the
// builder refuses the record or its size. Callers have to handle a body without a shape.
phx::Shape* ShapeClassRegistry::Build(const ShapeDesc& shape, const Vector4& scale) const {
  const MemberDesc* type = shape.typeRecord;
  if (type == nullptr || type->handlerIndex < 0) return nullptr;
  const auto* builder = dynamic_cast<const ShapeBuilder*>(HandlerAt(type->handlerIndex));
  return builder != nullptr ? builder->Build(shape, scale) : nullptr;
}

MemberDesc* RegisterShapeType(ShapeClassRegistry& registry, std::string_view name, std::string_view baseName,
                              const RecordTypeInfo& info, ShapeBuilder* builder) {
  return DeclareDescriptorType(&registry, name, baseName, info, builder);
}

// ---- rigid body -----------------------------------------------------------------------

namespace {
constexpr const char* ShapeKey = "shape";
}

bool RigidBodyDesc::IsTypeNamed(std::string_view name) const {
  return NamedIn(name, {RigidBodyDescTypeName, type_names::TypedDescriptor, type_names::DescriptorBase});
}

bool RigidBodyDesc::ReadOwnNode(const DocumentTable& table) {
  ReadDescriptorRefThrough(&ShapeClassRegistry::Get(), table.GetChild(ShapeKey), ShapeKey, shape);
  return !TakeDocumentFailure();
}

void RigidBodyDesc::WriteOwnNode(DocumentTable& table) const {
  DocumentNode node;
  WriteDescriptorRefNode(shape, node);
  table.SetChild(std::string_view(ShapeKey), static_cast<DocumentNode&&>(node));
}

bool RigidBodyDesc::ReadOwnMember(const MemberDocument* value) {
  const MemberDocument* member = MemberDocument::GetMember(value, ShapeKey);
  // A document without the key leaves the current shape in place. One that has it replaces the
  // shape with whatever could be made from it.
  if (IsPresentMember(member)) {
    DescriptorRef made = CreateObjectFromMemberDocument(&ShapeClassRegistry::Get(), member, Shape());
    shape.Assign(&made);
  }
  return !TakeDocumentFailure();
}

void RigidBodyDesc::WriteOwnMember(MemberDocument& out) const {
  MemberDocument value;
  // Without a shape the key is still written, with an empty value.
  if (shape) WriteDescriptorRefMember(shape, value);
  MemberDocument::SetMember(&out, ShapeKey, static_cast<MemberDocument&&>(value));
}

void RigidBodyDesc::WriteOwnBinary(TaggedBinaryWriter& writer) const {
  const DescriptorRef held = shape;  // kept alive while written
  WriteDescriptorRefBinary(writer, held);
}

bool RigidBodyDesc::ReadOwnBinary(TaggedBinaryReader& reader) {
  DescriptorRef read = ReadDescriptorRefBinary(&ShapeClassRegistry::Get(), reader);
  shape.Assign(&read);
  // A shape that could not be read leaves none; the record itself stands.
  return true;
}

bool RigidBodyDesc::CopyFrom(DescriptorBase* to, const DescriptorBase* from) {
  auto* t = dynamic_cast<RigidBodyDesc*>(to);
  auto* f = dynamic_cast<const RigidBodyDesc*>(from);
  if (t == nullptr || f == nullptr) return false;
  if (!TypedRecordDescriptor::CopyFrom(t, f)) return false;
  t->shape.Assign(&f->shape);
  return true;
}

// ---- registrations ------------------------------------------------------------------------

bool RegisterPhysicsDescriptorTypes() {
  // Called for its effect: it creates the registry, so the shape classes exist before a rigid body
  // can be made and read by name.
  ShapeClassRegistry::Get();
  // Each descriptor is registered with the function that creates it and the one that copies it;
  // the last two slots stay empty.
  RegisterComponentType(nullptr, RigidBodyDescTypeName, PhysicsDescriptorCategory,
                        {&NewDescriptor<RigidBodyDesc>, &RigidBodyDesc::CopyFrom, nullptr, nullptr});
  RegisterComponentType(nullptr, PhysicsModelDescTypeName, PhysicsDescriptorCategory,
                        {&NewDescriptor<PhysicsModelDesc>, &PhysicsModelDesc::CopyFrom, nullptr, nullptr});
  RegisterComponentType(nullptr, VehicleDescTypeName, PhysicsDescriptorCategory,
                        {&NewDescriptor<VehicleDesc>, &VehicleDesc::CopyFrom, nullptr, nullptr});
  return true;
}

}  // namespace engine
