/*
 * Carries mesh geometry and a texture name between a descriptor record and the node tree, the
 * member document and the tagged stream, then on into a mesh. Readers and writers share the field
 * list of the stored form, laid over the descriptor's own members; the two document readers first
 * turn aside for the older layout. Stored data is not index-checked while it is read, so the mesh
 * setters check it before copying arrays. Two getters kept in atomics link to code above this
 * folder, and the emitter-shape one must be installed before the descriptor's type key is first
 * asked for.
 */
#include "script/utility/mesh_descriptor.h"

#include <atomic>
#include <new>

#include "core/reflection/type_key.h"
#include "core/reflection/typed_descriptor.h"
#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
#include "engine/log.h"
#include "script/utility/mesh_document.h"

namespace script {

using namespace engine;

namespace {

// Null until the UI side installs a getter; GetMeshUiClassDesc then answers null, and its callers
// have to expect that.
std::atomic<UiClassDescGetter> g_uiClassDesc{nullptr};
std::atomic<EmitterShapeKeyGetter> g_emitterShapeKey{nullptr};

// The form holds plain pointers because the same field list both fills and reads the members. The
// const writers may pass through the cast only because writing leaves the members alone. The form
// owns nothing and must not outlive `d`.
MeshStoredForm FormOf(const MeshDescriptor& d) {
  auto& self = const_cast<MeshDescriptor&>(d);
  return MeshStoredForm{&self.geometry, &self.textureName};
}

constinit LogSite g_inconsistentGeometry(4, "mesh", "mesh '{}' keeps its geometry: the descriptor's indices lie outside its arrays");

}  // namespace

const char* MeshDescriptor::GetTypeName() const { return kMeshDescriptorTypeName; }
bool MeshDescriptor::IsTypeNamed(std::string_view name) const { return name == kMeshDescriptorTypeName; }

// A node without a value leaves the descriptor as it was.
void MeshDescriptor::ReadNode(const DocumentNode& node) {
  if (!node.HasValue()) return;
  const DocumentTable table = node.GetTable();
  // This test has to come first: the stored form looks for "faces" and "reference", so it would
  // miss an older document's "triangles" and "texture".
  if (IsOlderMeshDocument(table)) {
    if (!ReadMeshDocument(table, &geometry, &textureName)) RaiseDocumentFailure();
    return;
  }
  MeshStoredForm form = FormOf(*this);
  ReadFieldsFromTable(form, table);
}

void MeshDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  // Writes the stored layout only, so an older document that is read and written again changes
  // layout.
  WriteMeshGeometry(geometry, textureName.View(), &table);
  out = table.ToNode();
}

void MeshDescriptor::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  if (IsOlderMeshDocument(value)) {
    if (!ReadMeshDocument(value, &geometry, &textureName)) RaiseDocumentFailure();
    return;
  }
  MeshStoredForm form = FormOf(*this);
  ReadFieldsFromObject(form, value);
}

void MeshDescriptor::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  WriteMeshGeometry(geometry, textureName.View(), &out);
}

void MeshDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  // The tag leads the fields because ReadBinary checks it before it reads any of them.
  writer.WriteTag(Tag);
  WriteFieldsTagged(FormOf(*this), writer);
}

bool MeshDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  if (!CheckRecordTag(reader, Tag)) return false;
  MeshStoredForm form = FormOf(*this);
  return ReadFieldsTagged(form, reader);
}

bool MeshDescriptor::HasBinaryType(TaggedBinaryReader& reader) { return CheckRecordTag(reader, Tag); }

MeshDescriptor* CreateMeshDescriptor() {
  // Counted objects throw when the engine allocator has no memory; the
  // member's create callable answers null instead, which its callers test.
  try {
    return new MeshDescriptor();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool CopyMeshDescriptor(MeshDescriptor* to, const MeshDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  to->typeRecord = from->typeRecord;
  to->headerIndex = from->headerIndex;
  if (to != from) to->geometry = from->geometry;
  to->textureName = from->textureName;
  return true;
}

RecordDescriptor* CreateMeshDescriptorRecord() { return CreateMeshDescriptor(); }

// A null or a record of another type comes out of the cast as null, which CopyMeshDescriptor
// answers with false.
bool CopyMeshDescriptorRecord(RecordDescriptor* to, const RecordDescriptor* from) {
  return CopyMeshDescriptor(dynamic_cast<MeshDescriptor*>(to), dynamic_cast<const MeshDescriptor*>(from));
}

void SetMeshDescriptorCallables(MemberDesc* member) {
  if (member == nullptr) return;
  member->create = &CreateMeshDescriptorRecord;
  member->copy = &CopyMeshDescriptorRecord;
}

MemberDesc* AddMeshDescriptorMember(TypeRecordRegistry* registry, std::string_view name, std::string_view category) {
  if (registry == nullptr) return nullptr;
  // An equal name makes nothing, so nothing is left over.
  if (MemberDesc* listed = registry->FindType(name)) return listed;
  auto* member = new (std::nothrow) MemberDesc();
  if (member == nullptr) return nullptr;
  member->name = name;
  SetMeshDescriptorCallables(member);
  member->flags[0] = 1;
  member->category = category;
  member->flags[2] = 0;
  // The registry keeps the record only if the insert succeeds; until then it belongs to this
  // function, which deletes it on refusal. The second lookup returns whatever is listed under the
  // name by then, possibly null.
  if (!registry->InsertType(member)) {
    delete member;
    return registry->FindType(name);
  }
  return member;
}

MemberDesc* AddDefaultMeshDescriptorMember(TypeRecordRegistry* registry) {
  return AddMeshDescriptorMember(registry, kMeshDescriptorTypeName, kMeshDescriptorCategory);
}

void EnsureTypeKeyUnderEmitterShapes(TypeKey* key) {
  // A key that is set keeps its place: one registered without a parent is not moved when a getter
  // is installed later.
  if (key == nullptr || key->IsSet()) return;
  const EmitterShapeKeyGetter getter = g_emitterShapeKey.load(std::memory_order_acquire);
  EnsureTypeKeyUnder(key, getter != nullptr ? getter() : nullptr);
}

TypeKey* GetMeshDescriptorTypeKey() {
  // One key for the whole process, at the same address on each call; after the first registration
  // the call below returns at once.
  static TypeKey key;
  EnsureTypeKeyUnderEmitterShapes(&key);
  return &key;
}

void SetUiClassDescGetter(UiClassDescGetter getter) { g_uiClassDesc.store(getter, std::memory_order_release); }
TypeRecordRegistry* GetMeshUiClassDesc() {
  const UiClassDescGetter getter = g_uiClassDesc.load(std::memory_order_acquire);
  return getter != nullptr ? getter() : nullptr;
}
void SetEmitterShapeKeyGetter(EmitterShapeKeyGetter getter) {
  g_emitterShapeKey.store(getter, std::memory_order_release);
}

// The descriptor is held even when its geometry is refused, so the mesh can name the new
// descriptor while it keeps its former arrays. Null drops the descriptor and leaves the geometry
// alone.
void EditableMesh::SetDescriptor(MeshDescriptor* descriptor) {
  descriptor_.Assign(descriptor);
  if (descriptor == nullptr) return;
  // Stored forms read partly on failure and check no index: only geometry
  // whose indices stay inside their arrays reaches the mesh.
  if (MeshGeometryIsConsistent(descriptor->geometry)) {
    AssignGeometry(descriptor->geometry);
  } else {
    g_inconsistentGeometry.Log({name_});
  }
}

// Takes the same index check as SetDescriptor, but copies the arrays straight into the mesh under
// its lock instead of going through AssignGeometry.
void EditableMesh::AssignDescriptorArrays(MeshDescriptor* descriptor) {
  descriptor_.Assign(descriptor);
  if (descriptor == nullptr) return;
  if (!MeshGeometryIsConsistent(descriptor->geometry)) {
    g_inconsistentGeometry.Log({name_});
    return;
  }
  engine::MutexLock guard(lock_);
  if (&descriptor->geometry != &geometry_) geometry_ = descriptor->geometry;
}

// Changes the held descriptor only: its geometry is neither checked nor copied.
void EditableMesh::HoldDescriptor(MeshDescriptor* descriptor) { descriptor_.Assign(descriptor); }

// The cast is unchecked and relies on the setters taking nothing but MeshDescriptor pointers. The
// caller gets no count of its own.
const MeshDescriptor* EditableMesh::Descriptor() const { return static_cast<const MeshDescriptor*>(descriptor_.Get()); }

}  // namespace script
