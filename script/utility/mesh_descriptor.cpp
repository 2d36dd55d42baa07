#include "script/utility/mesh_descriptor.h"

#include <atomic>
#include <new>

#include "core/reflection/type_key.h"
#include "core/reflection/typed_descriptor.h"
#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
#include "script/utility/mesh_document.h"

namespace script {

using namespace engine;

namespace {

std::atomic<UiClassDescGetter> g_uiClassDesc{nullptr};
std::atomic<EmitterShapeKeyGetter> g_emitterShapeKey{nullptr};

// Element counts of the binary form are bounded as the documents' are.
bool ReadCount(TaggedBinaryReader& reader, int64_t elementSize, uint32_t* count) {
  if (!reader.ReadUInt(count)) return false;
  return *count <= static_cast<uint32_t>(kMaxMeshDocumentElements) && TaggedCountFits(reader, *count, elementSize);
}

template <class T>
void WriteElements(TaggedBinaryWriter& writer, const std::vector<T>& items) {
  writer.WriteUInt(static_cast<uint32_t>(items.size()));
  for (const T& item : items) writer.WriteBytes(&item, sizeof(T));
}

template <class T>
bool ReadElements(TaggedBinaryReader& reader, std::vector<T>* out) {
  uint32_t count = 0;
  if (!ReadCount(reader, sizeof(T), &count)) return false;
  out->resize(count);
  for (T& item : *out)
    if (!reader.ReadBytes(&item, sizeof(T))) return false;
  return true;
}

}  // namespace

const char* MeshDescriptor::GetTypeName() const { return kMeshDescriptorTypeName; }
bool MeshDescriptor::IsTypeNamed(std::string_view name) const { return name == kMeshDescriptorTypeName; }

void MeshDescriptor::ReadNode(const DocumentNode& node) {
  if (!node.HasValue()) return;
  if (!ReadMeshDocument(node.GetTable(), &geometry, &textureName)) RaiseDocumentFailure();
}

void MeshDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteMeshGeometry(geometry, textureName.View(), &table);
  out = table.ToNode();
}

void MeshDescriptor::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  if (!ReadMeshDocument(value, &geometry, &textureName)) RaiseDocumentFailure();
}

void MeshDescriptor::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  WriteMeshGeometry(geometry, textureName.View(), &out);
}

void MeshDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(Tag);
  WriteElements(writer, geometry.vertices);
  WriteElements(writer, geometry.edges);
  WriteElements(writer, geometry.triangles);
  WriteElements(writer, geometry.uvs);
  writer.WriteString(textureName.View());
}

bool MeshDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  if (!CheckRecordTag(reader, Tag)) return false;
  MeshGeometry g;
  EngineString texture;
  if (!ReadElements(reader, &g.vertices) || !ReadElements(reader, &g.edges) || !ReadElements(reader, &g.triangles) ||
      !ReadElements(reader, &g.uvs) || !reader.ReadString(&texture) || reader.Failed() ||
      !MeshGeometryIsConsistent(g))
    return false;
  geometry = std::move(g);
  textureName = std::move(texture);
  return true;
}

MeshDescriptor* CreateMeshDescriptor() { return new MeshDescriptor(); }

bool CopyMeshDescriptor(MeshDescriptor* to, const MeshDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  to->typeRecord = from->typeRecord;
  to->headerIndex = from->headerIndex;
  if (to != from) to->geometry = from->geometry;
  to->textureName = from->textureName;
  return true;
}

RecordDescriptor* CreateMeshDescriptorRecord() { return CreateMeshDescriptor(); }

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
  if (key == nullptr || key->IsSet()) return;
  const EmitterShapeKeyGetter getter = g_emitterShapeKey.load(std::memory_order_acquire);
  EnsureTypeKeyUnder(key, getter != nullptr ? getter() : nullptr);
}

TypeKey* GetMeshDescriptorTypeKey() {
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

void EditableMesh::SetDescriptor(MeshDescriptor* descriptor) {
  descriptor_.Assign(descriptor);
  if (descriptor != nullptr) AssignGeometry(descriptor->geometry);
}

void EditableMesh::HoldDescriptor(MeshDescriptor* descriptor) { descriptor_.Assign(descriptor); }

const MeshDescriptor* EditableMesh::Descriptor() const { return static_cast<const MeshDescriptor*>(descriptor_.Get()); }

}  // namespace script
